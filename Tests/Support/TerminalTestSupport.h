#pragma once

#include "Process/BridgeTerminalSession.h"
#include "Process/ProcessTable.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>

// Failures show texts as text rather than as code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {

// A login zsh in an isolated HOME would start its first-run configuration dialogue; a start-up file
// of its own keeps it quiet, with a plain prompt.
inline void prepareZshHome(const QString& home) {
    QDir().mkpath(home);
    QFile file(QDir(home).filePath(QStringLiteral(".zshrc")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("PROMPT='zsh> '\nunsetopt BEEP\n");
}

// Everything a session told its observers, in order: "chunk", "running", "ended".
struct TerminalRecorder {
    explicit TerminalRecorder(BridgeTerminalSession& session) {
        QObject::connect(&session, &BridgeTerminalSession::outputChunk, &context,
                         [this](const QString& chunk) {
                             chunks << chunk;
                             events << QStringLiteral("chunk");
                         });
        QObject::connect(&session, &BridgeTerminalSession::isRunningChanged, &context, [this](bool running) {
            events << (running ? QStringLiteral("running") : QStringLiteral("ended"));
        });
    }

    QString text() const { return chunks.join(QString()); }
    bool waitForText(const QString& needle, int milliseconds = otherProcessWait) {
        return QTest::qWaitFor([&] { return text().contains(needle); }, milliseconds);
    }

    QObject context;
    QStringList chunks;
    QStringList events;
};

// The process has ended and left no zombie of ours. A zombie still answers the null signal; one whose
// parent is another process (an orphaned job, waiting for the machine's init to collect it) is not ours.
inline bool processIsGone(qint64 pid) {
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    const auto status = processStatus(pid);
    return !status || (status->state == "Z" && status->parent != QCoreApplication::applicationPid());
}

} // namespace corvane::test
