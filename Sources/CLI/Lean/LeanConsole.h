#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// The program's standard streams for the Qt-free memory commands. Texts are UTF-8. The real one writes
// to the process's descriptors; tests swap in their own to capture what would be printed and to feed
// standard input.
struct LeanConsole {
    // Each call writes the text followed by one line end.
    std::function<void(std::string_view)> printLine;
    std::function<void(std::string_view)> printErrorLine;
    std::function<bool()> inputIsTerminal;
    // Standard input to its end.
    std::function<std::string()> readAllInput;
    // Writes the bytes as they are: a long listing comes out piece by piece, its line end last.
    std::function<void(std::string_view)> write;

    static LeanConsole standard();
};

// The process's standard input to its end; both programs' consoles read it this way.
std::string readStandardInput();

} // namespace corvane
