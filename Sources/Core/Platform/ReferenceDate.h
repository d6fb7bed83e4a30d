#pragma once

#include <QDateTime>

namespace corvane {

// Data files count time in seconds since 2001-01-01 00:00:00 UTC; every conversion goes through here.
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

} // namespace corvane
