#pragma once

#include <QDateTime>
#include <optional>

namespace corvane {

// Data files count time in seconds since 2001-01-01 00:00:00 UTC; every conversion goes through here.
double secondsSinceReferenceDate(const QDateTime& date);
// Nothing for a count that names no date: not finite, or beyond about 270,000 years either side of 1970
// (where millisecond arithmetic would overflow). A decoder treats that as a value it cannot read.
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);

} // namespace corvane
