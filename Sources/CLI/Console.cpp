#include "Console.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace corvane {

namespace {

void writeLine(FILE* stream, const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QByteArray readStandardInput() {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return bytes;
}

} // namespace

Console Console::standard() {
    return Console{
        [](const QString& text) { writeLine(stdout, text); },
        [](const QString& text) { writeLine(stderr, text); },
        [] { return ::isatty(STDIN_FILENO) == 1; },
        readStandardInput,
    };
}

} // namespace corvane
