#pragma once

#include "Projects/RemoteProject.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QString>
#include <optional>

namespace corvane {

class RemoteProjectStore;

inline constexpr qsizetype projectPanelPageSize = 8;
// The panels reach only this many of the most recently selected projects; a typed query reaches them all.
inline constexpr qsizetype projectPanelListLimit = 80;

// The paged projects panel; a page out of range shows the nearest page.
BridgeSurfaceMessage projectsPanelMessage(const RemoteProjectStore& store, qint64 page);
BridgeSurfaceMessage projectsRemovalPanelMessage(const RemoteProjectStore& store);

// The store's selected project, found by its id.
std::optional<RemoteProject> currentlySelectedProject(const RemoteProjectStore& store);

// "Project selection [<source>]: <previous> -> <new>", each side "<name> [<uuid>]" or "none".
QString projectSelectionLogLine(const QString& source, const std::optional<RemoteProject>& previous,
                                const std::optional<RemoteProject>& selected);

QString projectSelectedText(const RemoteProject& project);

} // namespace corvane
