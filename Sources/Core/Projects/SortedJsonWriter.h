#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace corvane {

// Pretty JSON with the keys of every object in ascending order, two-space indentation, " : " between
// a key and its value and "/" left unescaped: the layout of the export file and of the stored
// custom-provider definitions.
QByteArray sortedPrettyJson(const QJsonValue& value);

// Pieces for writers that stream a large document in the same layout without building it in memory.
void appendJsonString(QByteArray& out, const QString& text);
// `depth` is the nesting level of `value` (0 at the top).
void appendSortedPrettyJson(QByteArray& out, const QJsonValue& value, int depth);

} // namespace corvane
