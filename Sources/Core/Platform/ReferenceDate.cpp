#include "Platform/ReferenceDate.h"

#include <QTimeZone>
#include <cmath>

namespace corvane {

namespace {
// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978307200000LL;
} // namespace

double secondsSinceReferenceDate(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds) {
    if (!std::isfinite(seconds))
        return {};
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(seconds * 1000.0)),
                                          Qt::UTC);
}

} // namespace corvane
