#pragma once

#include "Console.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* stream) {
    *stream << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* stream) {
    *stream << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

namespace corvane::test {

// What a run of the built program left behind.
struct CLIRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the built CorvaneCLI with the test's environment (its own HOME and XDG folders). Standard input is
// `input` when given, else /dev/null. `whileRunning` is called every few milliseconds until it ends.
// `inChild` runs in the child before the program starts (calls safe after fork only, such as setrlimit).
CLIRun runCLI(const QStringList& arguments, const QString& workingDirectory = {},
              const QByteArray* input = nullptr, const std::function<void()>& whileRunning = {},
              const std::function<void()>& inChild = {});

// A console that records what would be printed and serves a fixed standard input.
struct RecordingConsole {
    QStringList out;
    QStringList err;
    bool terminal = true;
    QByteArray input;
    Console console;

    RecordingConsole();
    RecordingConsole(const RecordingConsole&) = delete;
    RecordingConsole& operator=(const RecordingConsole&) = delete;
    QString outText() const { return out.join(QLatin1Char('\n')); }
};

} // namespace corvane::test
