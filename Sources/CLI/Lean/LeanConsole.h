#pragma once

#include <functional>
#include <optional>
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
    // Standard input to its end, or to one byte past the longest text the memory takes
    // (memorycore::longestValue), where the real one stops reading: more is refused whatever it holds.
    // Called once, by `input()`.
    std::function<std::string()> readAllInput;
    // Writes the bytes as they are: a long listing comes out piece by piece, its line end last.
    std::function<void(std::string_view)> write;
    // Whether standard output lost something written to it: 0 while it took everything, else the error
    // number of the write that failed. With `flush`, what `write` still holds is sent on first, as at the
    // end of a command. A console whose output cannot fail leaves it empty.
    std::function<int(bool flush)> outputFailure;
    // What `readAllInput` gave, once it was asked: the bytes are gone from the descriptor, so a run the
    // lean code gives up on is tried again, or handed over, with these.
    std::optional<std::string> consumedInput;

    // Standard input, read at the first call and kept: the one copy of a large text that the commands
    // read from.
    const std::string& input();
    // The bytes `input` read, given up for good to a command that keeps them as they are in what it
    // writes: held there, they are not held here as well. Nothing can be handed over afterwards, so a
    // command takes them only once the memory was found to be one this code writes.
    std::string takeInput();

    static LeanConsole standard();
};

// What standard output lost, as `outputFailure` tells it (0 for a console that cannot lose any).
int lostOutput(const LeanConsole& console, bool flush);

// The end of a command whose output was lost: says so on standard error after `prefix`, unless the
// reader closed the pipe (as `head` does once it has its lines), which ends the command quietly. Gives
// the exit status.
int endAfterLostOutput(const std::function<void(std::string_view)>& printErrorLine, int error,
                       std::string_view prefix = {});

// The process's standard input to its end, or to one byte past the longest text the memory takes; both
// programs' consoles read it this way.
std::string readStandardInput();

} // namespace corvane
