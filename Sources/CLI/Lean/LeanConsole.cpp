#include "Lean/LeanConsole.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace corvane {

namespace {

void writeLine(FILE* stream, std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\n');
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

} // namespace

std::string readStandardInput() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, std::size_t(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return bytes;
}

LeanConsole LeanConsole::standard() {
    return LeanConsole{
        [](std::string_view text) { writeLine(stdout, text); },
        [](std::string_view text) { writeLine(stderr, text); },
        [] { return ::isatty(STDIN_FILENO) == 1; },
        readStandardInput,
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
    };
}

} // namespace corvane
