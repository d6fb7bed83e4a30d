#pragma once

#include <QStringList>
#include <functional>

namespace corvane {

struct Console;

// The entry of the command-line program: picks the mode from the first argument (the program path is
// not part of `arguments`) and returns the exit status. `cancelled` reports whether a signal asked a
// waiting delivery to give up. `startInteractive` runs the interactive mode and gives the exit status;
// without it, asking for that mode fails.
int runCommandLine(const QStringList& arguments, Console& console,
                   const std::function<bool()>& cancelled = {},
                   const std::function<int()>& startInteractive = {});

} // namespace corvane
