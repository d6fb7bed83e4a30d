#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace corvane {

// The program's standard streams. The real one writes UTF-8 to the process's descriptors; tests swap in
// their own to capture what would be printed and to feed standard input.
struct Console {
    // Each call writes the text followed by one line end.
    std::function<void(const QString&)> printLine;
    std::function<void(const QString&)> printErrorLine;
    std::function<bool()> inputIsTerminal;
    // Standard input to its end.
    std::function<QByteArray()> readAllInput;
    // As the lean console's: 0 while standard output took everything written to it, else the error
    // number of the write that failed; `flush` sends on what is held back first. Empty where output
    // cannot fail.
    std::function<int(bool flush)> outputFailure;

    static Console standard();
};

// The status a command ends with once its output is sent on: `status`, or 1 when standard output lost
// what a command that succeeded printed, which is said on standard error after `prefix` (a reader that
// closed the pipe ends it quietly). A command that failed has said why already.
int endOfOutput(Console& console, int status, const QString& prefix = {});

} // namespace corvane
