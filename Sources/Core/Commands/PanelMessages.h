#pragma once

#include "Vocabulary/BridgeProjectOption.h"
#include "Vocabulary/BridgeScriptOption.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// The four panels through which a chat or the window picks and removes projects and scripts. Each
// message carries its plain text and keyboard, which Telegram and the terminal show as they are, and a
// localisable text (key, arguments, the plain text as English fallback) through which the window shows
// the same panel in the user's language; the standard buttons carry their keys too. Every keyboard ends
// with a Cancel row ("ui:cancel"). An option's number is the index offset plus its place on the page,
// counted from 1.

// A page of projects: "Add" (and "Remove" when a remove action is given and an option of the page is
// stored), one select button per project, then "◀ Prev" / "Refresh" / "Next ▶" as given.
BridgeSurfaceMessage localizedProjectsPanelMessage(const QList<BridgeProjectOption>& options,
                                                   qint64 pageIndex, qint64 pageCount, qint64 indexOffset,
                                                   const QString& addAction,
                                                   const std::optional<QString>& removeAction,
                                                   const std::optional<QString>& previousAction,
                                                   const QString& refreshAction,
                                                   const std::optional<QString>& nextAction);

// One destructive button per stored project of the page, then "← Back".
BridgeSurfaceMessage localizedProjectRemovalPanelMessage(const QList<BridgeProjectOption>& options,
                                                         qint64 indexOffset, const QString& backAction);

// A page of a project's scripts: "Add" / "Remove", one run button per script ("cmd:run:<place in the whole
// list>"), then the paging row. An empty page offers "Refresh" of the first page whatever refresh action
// is given.
BridgeSurfaceMessage localizedScriptsPanelMessage(const QString& projectName, const QString& projectPath,
                                                  const QList<BridgeScriptOption>& scripts, qint64 pageIndex,
                                                  qint64 pageCount, qint64 indexOffset,
                                                  const QString& addAction, const QString& removeAction,
                                                  const std::optional<QString>& previousAction,
                                                  const QString& refreshAction,
                                                  const std::optional<QString>& nextAction);

// All removable scripts (not paged), one destructive button each, then "Back to scripts". `projectName`
// names where they are removed from.
BridgeSurfaceMessage localizedScriptRemovalPanelMessage(const QString& projectName,
                                                        const QList<BridgeScriptOption>& scripts,
                                                        const QString& backAction);

} // namespace corvane
