#pragma once

#include <QString>

namespace corvane {

// What agents are told about delivering files to the user: printed by `corvane memory usage`, shown by
// /memory usage, and put into every prompt that has a delivery context. One text, so the three never drift.
QString appUsageInstructions();

} // namespace corvane
