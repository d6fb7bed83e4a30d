#include "Platform/ReferenceDate.h"

#include <QTimeZone>
#include <cmath>

namespace corvane {

namespace {
// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978307200000LL;
// 100,000,000 days either side of the Unix epoch, in milliseconds: far inside both qint64 and the dates
// QDateTime can hold, and exact as a double.
constexpr double largestEpochMs = 8.64e15;
} // namespace

double secondsSinceReferenceDate(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds) {
    // Checked in floating point before any integer conversion, so no hostile count reaches an overflow.
    // The negated comparison also turns away NaN.
    const double milliseconds = std::round(seconds * 1000.0);
    if (!(std::abs(milliseconds + double(referenceEpochMs)) <= largestEpochMs))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(milliseconds), Qt::UTC);
}

} // namespace corvane
