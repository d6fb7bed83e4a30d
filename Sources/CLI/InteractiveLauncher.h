#pragma once

#include <QString>

namespace corvane {

struct Console;

inline constexpr auto interactiveProgramName = "CorvaneCLIInteractive";

// The interactive program beside the running one (the build folder, or an installed bin folder), else
// in the install prefix's lib/corvane folder; empty when neither exists.
QString interactiveProgramPath();

// Replaces this process with the interactive program, which keeps its standard streams, its process id
// and so its place in the terminal. Returns only when that fails, with the status to end with.
int startInteractiveMode(Console& console);

} // namespace corvane
