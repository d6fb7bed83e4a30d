#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

// Dates in the memory database and the export file: ISO 8601 in UTC with whole seconds
// ("2026-01-02T03:04:05Z"); fractions of a second are dropped on writing.
QString memoryDateText(const QDateTime& date);
// Strict ISO 8601 internet date-time: date, "T", time to the second, then "Z" or a numeric offset.
std::optional<QDateTime> parseMemoryISODate(const QString& text);
// What the database may hold: the ISO form, else SQLite's CURRENT_TIMESTAMP form "yyyy-MM-dd HH:mm:ss" (UTC).
std::optional<QDateTime> memoryDateFromText(const QString& text);
// The current time, in UTC.
QDateTime memoryNow();

} // namespace corvane
