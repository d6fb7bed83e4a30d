#include "Console.h"

#include "Lean/LeanConsole.h"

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

} // namespace

Console Console::standard() {
    return Console{
        [](const QString& text) { writeLine(stdout, text); },
        [](const QString& text) { writeLine(stderr, text); },
        [] { return ::isatty(STDIN_FILENO) == 1; },
        [] { return QByteArray::fromStdString(readStandardInput()); },
    };
}

} // namespace corvane
