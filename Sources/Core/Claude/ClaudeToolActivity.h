#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <utility>

namespace corvane {

// The readable side of Claude's tool calls: what the chat and the window show while Claude works. All
// pure; a key of the wrong JSON type counts as absent.

// One line naming the call ("$ ls", "Edit /path", "Calling X").
QString formatToolActivity(const QString& toolName, const QJsonObject& input);
// A detail block under the title: a diff fence for edits, the command with its description, a task.
std::optional<QString> formatToolDetail(const QString& toolName, const QJsonObject& input);
// The file change an Edit, NotebookEdit or Write call makes, dated now.
std::optional<BridgeFileChangeSummary>
toolFileChangeSummary(const QString& toolName, const QJsonObject& input, const QString& homeDirectory);
std::optional<BridgeFileChangeSummary> toolFileChangeSummary(const QString& toolName,
                                                             const QJsonObject& input);
// A clipped preview of the tools whose output is worth a glance; nothing for the others.
std::optional<QString> formatToolResult(const std::optional<QString>& toolName, const QJsonValue& content);
// The text of a result's content, clipped to 5 lines and 600 characters; empty when it has none.
QString toolResultText(const QJsonValue& content);
QString clipToolText(const QString& text, int maximumLines, int maximumCharacters);
std::optional<QString> editDiffLines(const std::optional<QString>& oldText,
                                     const std::optional<QString>& newText);
std::optional<QString> prefixedLines(const std::optional<QString>& text, const QString& prefix,
                                     int maximumLines);
// (additions, deletions)
std::pair<qint64, qint64> countToolDiffLines(const QString& diff);

} // namespace corvane
