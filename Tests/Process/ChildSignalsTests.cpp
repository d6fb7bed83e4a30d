#include "Process/BridgeTerminalSession.h"
#include "Process/ChildProcess.h"
#include "Process/ChildRun.h"
#include "Process/SynchronousProcess.h"
#include "ProcessTestSupport.h"
#include "Support/AwaitTask.h"
#include "Support/SignalDispositions.h"
#include "Support/TerminalTestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

std::string capturedRun(const QString&) {
    const auto output =
        runProcessCapturingOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kPrintShellSignals}, 10s);
    return output ? signalMasksIn(output->standardOutput.toUtf8()) : output.error().toStdString();
}

std::string runReadingADescriptor(const QString&) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return "no pipe";
    ChildCommand command;
    command.executable = QStringLiteral("/bin/sh");
    command.arguments = {QStringLiteral("-c"), kPrintShellSignals};
    command.standardInputFd = input[0];
    auto child = ChildRun::create(command);
    QByteArray output;
    child->onStandardOutput([&output](const QByteArray& chunk) { output += chunk; });
    child->onFinish([&output, raw = child.get()] { output += raw->process().readAllStandardOutput(); });
    child->start();
    ::close(input[0]);
    ::close(input[1]);
    if (!awaitVoidTask(child->finished(), 10s))
        return "did not finish";
    return signalMasksIn(output);
}

std::string detachedStart(const QString& folder) {
    const QString report = folder + QStringLiteral("/detached");
    const QString script = kPrintShellSignals + QStringLiteral(" > \"$1.part\" && mv \"$1.part\" \"$1\"");
    if (!startDetachedChild(QStringLiteral("sh"),
                            {QStringLiteral("-c"), script, QStringLiteral("sh"), report}, folder))
        return "not started";
    QFile file(report);
    if (!QTest::qWaitFor([&] { return file.exists(); }, otherProcessWait) || !file.open(QIODevice::ReadOnly))
        return "no report";
    return signalMasksIn(file.readAll());
}

std::string terminalShell(const QString& folder) {
    BridgeTerminalSession session;
    TerminalRecorder recorder(session);
    session.startTerminalProcess(folder, kPrintSignalsInPlace);
    if (!QTest::qWaitFor([&] { return !session.isRunning(); }, otherProcessWait))
        return "did not finish";
    return signalMasksIn(recorder.text().toUtf8());
}

// What a program that ignores and blocks signals of its own reads from the lifeline's watchdog, which
// starts with the program's first child: run in a process of its own, as this one's watchdog may have
// started long ago (or been killed by another test).
std::string lifelineWatchdog(const QString&) {
    const auto output =
        runProcessCapturingOutput(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--gtest_filter=SignalsChildWriter.*")}, 30s);
    if (!output)
        return output.error().toStdString();
    static const QRegularExpression line(QStringLiteral("^watchdog: (.*)$"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(output->standardOutput);
    return (match.hasMatch() ? match.captured(1) : output->standardOutput).toStdString();
}

} // namespace

// Not a test of its own: a program with the signals as ours set them starts its first child.
TEST(SignalsChildWriter, StartAChildAndPrintTheWatchdogsSignals) {
    if (qEnvironmentVariableIsEmpty("CORVANE_SIGNALS_WRITER"))
        GTEST_SKIP() << "runs only as a child process";
    const ProgramSignalSettings settings;
    ASSERT_TRUE(runProcessCapturingOutput(QStringLiteral("/bin/true"), {}, 10s));
    // Looked for until seen: a scan of the process table can pass an entry that changes under it.
    pid_t watchdog = -1;
    (void)QTest::qWaitFor([&] { return (watchdog = watchdogOfThisProcess()) > 0; }, otherProcessWait);
    ASSERT_GT(watchdog, 0);
    std::printf("watchdog: %s\n", signalMasksOfProcess(watchdog).c_str());
    std::fflush(stdout);
}

class ChildSignalsTest : public IsolatedTest {
protected:
    void SetUp() override {
        prepareZshHome(env.home());
        env.setVariable("CORVANE_SIGNALS_WRITER", "1");
    }
};

// Our programs ignore SIGPIPE and SIGXFSZ, may have been left SIGQUIT ignored by whoever started them,
// and block signals on some threads; none of it may reach a child, however it is started.
TEST_F(ChildSignalsTest, EveryKindOfStartGivesTheChildDefaultSignalsAndAnEmptyMask) {
    const struct {
        const char* name;
        std::function<std::string(const QString& folder)> start;
    } starts[] = {
        {"a run with its output captured", capturedRun},
        {"a run that reads a descriptor of ours", runReadingADescriptor},
        {"a detached start", detachedStart},
        {"the terminal's shell", terminalShell},
        {"the lifeline's watchdog", lifelineWatchdog},
    };
    const ProgramSignalSettings settings;
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        EXPECT_EQ(start.start(env.root()), kDefaultSignals);
    }
}

TEST_F(ChildSignalsTest, ADetachedStartThatCannotRunSaysSo) {
    const struct {
        const char* name;
        QString program;
        QString folder;
    } failures[] = {
        {"a program not on PATH", QStringLiteral("corvane-no-such-program"), env.root()},
        {"a path that is no program", env.root() + QStringLiteral("/missing"), env.root()},
        {"a folder that does not exist", QStringLiteral("/bin/true"),
         env.root() + QStringLiteral("/missing")},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        EXPECT_FALSE(startDetachedChild(failure.program, {}, failure.folder));
    }
}
