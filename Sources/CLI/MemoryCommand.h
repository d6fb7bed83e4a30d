#pragma once

#include <QStringList>

namespace corvane {

struct Console;

// `corvane memory ...`: resolves the project, takes the options out of `arguments` (the words after
// "memory"), runs one command against the project's memory and prints its result. A failure prints one
// line "Memory command failed: <reason>" on standard error. Returns the exit status.
int runMemoryCommand(QStringList arguments, Console& console);

} // namespace corvane
