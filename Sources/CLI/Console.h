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

    static Console standard();
};

} // namespace corvane
