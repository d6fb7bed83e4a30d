/*
 * Ties the memory commands to the process's standard streams and remembers whether standard output
 * took everything. Output goes through stdio, and the first error is kept in one process-wide
 * variable, which lostOutput reports and endAfterLostOutput turns into an exit status. Input is
 * read from the descriptor once and stays in the console until takeInput gives it away.
 */
#include "Lean/LeanConsole.h"

#include "MemoryCore/ValueLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

// The first write standard output refused, for the whole process: both programs' consoles write through
// the one stream.
int standardOutputFailure = 0;

void noteStandardOutput(bool tookAll) {
    if (!tookAll && standardOutputFailure == 0)
        standardOutputFailure = errno != 0 ? errno : EIO;
}

bool writeLine(FILE* stream, std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\n');
    // The flush below runs even after a short write, and both must succeed.
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fflush(stream) == 0 && wrote;
}

int standardOutputLoss(bool flush) {
    // Cleared so that an error left by an unrelated call is not recorded as the cause; a failure
    // that sets no errno becomes EIO.
    errno = 0;
    if (flush)
        noteStandardOutput(std::fflush(stdout) == 0);
    // A failure the stream met on its own, while it emptied a full buffer.
    noteStandardOutput(std::ferror(stdout) == 0);
    return standardOutputFailure;
}

void printStandardLine(std::string_view text) {
    errno = 0;
    noteStandardOutput(writeLine(stdout, text));
}

} // namespace

int lostOutput(const LeanConsole& console, bool flush) {
    return console.outputFailure ? console.outputFailure(flush) : 0;
}

int endAfterLostOutput(const std::function<void(std::string_view)>& printErrorLine, int error,
                       std::string_view prefix) {
    // A closed pipe silences only the message; the status is still 1.
    if (error != EPIPE)
        printErrorLine(std::string(prefix) + "Could not write to standard output: " + std::strerror(error));
    return 1;
}

const std::string& LeanConsole::input() {
    if (!consumedInput)
        consumedInput = readAllInput();
    return *consumedInput;
}

std::string LeanConsole::takeInput() {
    (void)input();
    std::string bytes = std::move(*consumedInput);
    // An empty string, not an empty optional: input() would otherwise read the descriptor again.
    consumedInput.emplace();
    return bytes;
}

std::string readStandardInput() {
    std::string bytes;
    char buffer[65536];
    constexpr std::size_t most = memorycore::longestValue + 1;
    while (bytes.size() < most) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, std::min(sizeof buffer, most - bytes.size()));
        if (count > 0) {
            bytes.append(buffer, std::size_t(count));
        } else if (count < 0 && errno == EINTR) {
            // A signal came before any byte did; stopping here would cut the text short.
            continue;
        } else {
            break;
        }
    }
    return bytes;
}

LeanConsole LeanConsole::standard() {
    return LeanConsole{
        printStandardLine,
        [](std::string_view text) { (void)writeLine(stderr, text); },
        [] { return ::isatty(STDIN_FILENO) == 1; },
        readStandardInput,
        [](std::string_view text) {
            // Nothing is flushed here, so a loss may show only at a later write or flush.
            errno = 0;
            noteStandardOutput(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
        },
        standardOutputLoss,
        {},
    };
}

} // namespace corvane
