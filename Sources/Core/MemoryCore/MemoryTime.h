#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::memorycore {

// A moment in UTC to the millisecond, as QDateTime holds it on the Qt side.
using Time = std::chrono::sys_time<std::chrono::milliseconds>;

// Dates in the memory database and the export file: ISO 8601 in UTC with whole seconds
// ("2026-01-02T03:04:05Z"); fractions of a second are dropped on writing.
std::string memoryDateText(Time time);
// Strict ISO 8601 internet date-time: date, "T", time to the second (no fraction), then "Z" or a
// numeric offset (+hh:mm or +hhmm).
std::optional<Time> parseMemoryISODate(std::string_view text);
// What the database may hold: the ISO form, else SQLite's CURRENT_TIMESTAMP form "yyyy-MM-dd HH:mm:ss" (UTC).
std::optional<Time> memoryDateFromText(std::string_view text);
// The current time, to the millisecond.
Time memoryNow();

} // namespace corvane::memorycore
