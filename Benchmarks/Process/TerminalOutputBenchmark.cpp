// Measures normalizeTerminalOutput on large inputs, to show that it stays linear.
// Run by hand: build-<name>/bin/TerminalOutputBenchmark
#include "Process/TerminalOutput.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

using namespace corvane;

namespace {

// Coloured log lines, as a build tool writes them.
QString colouredOutput(qsizetype bytes) {
    const QString line =
        QStringLiteral("\x1b[1;32m[ok]\x1b[0m compiled \x1b[36msrc/module_%1.cpp\x1b[0m in 12 ms\r\n");
    QString text;
    text.reserve(bytes + 100);
    for (int i = 0; text.size() < bytes; ++i)
        text += line.arg(i % 1000);
    return text;
}

// Every character followed by a backspace, the worst case for character removal; a few wide and
// combined characters mixed in so the grapheme path is taken too.
QString backspaceOutput(qsizetype characters) {
    const QString pieces[] = {QStringLiteral("a"), QString::fromUtf16(u"\uD55C"),
                              QString::fromUtf16(u"e\u0301"), QStringLiteral("z")};
    QString text;
    text.reserve(characters * 3);
    for (qsizetype i = 0; i < characters; ++i) {
        text += pieces[i % 4];
        text += QChar(0x08);
    }
    return text;
}

void measure(const char* name, const QString& input) {
    QElapsedTimer timer;
    timer.start();
    const QString output = normalizeTerminalOutput(input);
    const double ms = timer.nsecsElapsed() / 1e6;
    const double mb = input.size() / 1e6;
    std::printf("%-40s %8.1f M code units  %9.1f ms  %8.1f M units/s  (output %lld)\n", name, mb, ms,
                mb / (ms / 1000.0), static_cast<long long>(output.size()));
}

} // namespace

int main() {
    for (const qsizetype scale : {1, 10}) {
        const QString coloured = colouredOutput(scale * 1000 * 1000);
        measure(scale == 1 ? "coloured output, 1 MB" : "coloured output, 10 MB", coloured);
    }
    for (const qsizetype scale : {1, 10}) {
        const QString backspaces = backspaceOutput(scale * 100 * 1000 / 2);
        measure(scale == 1 ? "backspace after every character, 0.1 MB"
                           : "backspace after every character, 1 MB",
                backspaces);
    }
    return 0;
}
