#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

namespace corvane {

// Agents report exhausted quotas only as free text, in English or Korean, often with the reset time.
bool isUsageLimitMessage(const QString& text);
// The moment the limit ends, from a clock time within 36 hours or a month date within 14 days.
std::optional<QDateTime> parseRateLimitResetDate(const QString& text, const QDateTime& reference);
// The same for a text already known to tell a limit (its agent reported it), whatever its words.
std::optional<QDateTime> limitResetDate(const QString& text, const QDateTime& reference);
// (matched, date): whether any month date was found at all, and the earliest usable one.
std::pair<bool, std::optional<QDateTime>> parseMonthNameResetDate(const QString& text,
                                                                  const QDateTime& reference);
std::optional<int> monthNumberForName(const QString& name);
// "HH:mm" on the reference day, "MM-dd HH:mm" otherwise, in the local time zone.
QString formatRateLimitResetTime(const QDateTime& date, const QDateTime& reference);

} // namespace corvane
