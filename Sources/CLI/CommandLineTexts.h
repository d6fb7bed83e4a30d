#pragma once

#include <QString>

namespace corvane {

// The fixed texts the command-line program prints: its synopsis, the built-in usage (which the bridge
// also puts at the head of its delivery instructions) and the memory help.
namespace CommandLineTexts {

QString synopsis();
// Sixteen lines, no line end after the last.
QString applicationUsage();
// Twenty-six lines, no line end after the last.
QString memoryHelp();

// The usage lines of the commands answered here, as shown in an error.
inline constexpr auto importUsage = "Usage: CorvaneCLI memory import <file>";
inline constexpr auto deliverUsage = "Usage: corvane deliver <file-path> --context <delivery-context>";

} // namespace CommandLineTexts

} // namespace corvane
