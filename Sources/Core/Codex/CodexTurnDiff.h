#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The turn's diff as the app-server reports it, whole or in pieces, kept across notifications.
struct CodexTurnDiffAccumulator {
    QString bufferedDiff{};

    // The summaries of every file changed so far in the turn.
    QList<BridgeFileChangeSummary> ingest(const QJsonObject& params);
};

std::optional<QString> turnDiffText(const QJsonObject& params);
std::optional<QString> turnDiffDeltaText(const QJsonObject& params);

// One summary per file block with a path and a non-blank diff, in diff order.
QList<BridgeFileChangeSummary> fileChangeSummaries(const QString& diff, const QString& homeDirectory);
QList<BridgeFileChangeSummary> fileChangeSummaries(const QString& diff);
// Those of them with at least one added or removed line.
QList<BridgeFileChangeSummary> changedFileSummaries(const QString& diff);

QList<QStringList> splitUnifiedDiffByFile(const QString& diff);
std::optional<QString> diffBlockPath(const QStringList& block);
// Trimmed, unquoted (with git's escapes decoded) and without its "a/" or "b/" side prefix.
QString cleanDiffPath(const QString& token);

// The home folder as "~" when it leads the path; long deep paths keep their last four components.
QString abbreviatedDisplayPath(const QString& path, const QString& homeDirectory);
QString abbreviatedDisplayPath(const QString& path);

} // namespace corvane
