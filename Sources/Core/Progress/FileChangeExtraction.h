#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QStringList>
#include <optional>
#include <utility>

namespace corvane {

// Reads a changed file back out of a free-text report: a line naming the file, an optional "+A / -D"
// counter and an optional fenced diff. The chat text of a file change reads back to its own summary.
std::optional<BridgeFileChangeSummary> extractFileChangeSummary(const QString& text);

// The first line that can name a file, bullets and a trailing counter removed.
std::optional<QString> changedFilePathLine(const QStringList& lines);
// (additions, deletions) of the first line with a counter that parses.
std::optional<std::pair<qint64, qint64>> changeCountsFromLines(const QStringList& lines);
// The text before the first fence, trimmed.
QString codeFenceBody(const QString& text);

} // namespace corvane
