#include "Process/BridgeTerminalSession.h"
#include "Support/TerminalTestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::processIsGone;
using corvane::test::TerminalRecorder;

class BridgeTerminalSessionTest : public test::IsolatedTest {
protected:
    void SetUp() override {
        test::prepareZshHome(env.home());
        project = env.root() + "/project";
        QDir().mkpath(project);
    }

    // Runs `command` and waits until its output has ended.
    bool runToEnd(BridgeTerminalSession& session, const QString& command,
                  int milliseconds = corvane::test::otherProcessWait, const QString& directory = {}) {
        session.startTerminalProcess(directory.isEmpty() ? project : directory, command);
        return QTest::qWaitFor([&] { return !session.isRunning(); }, milliseconds);
    }

    QString project;
};

TEST_F(BridgeTerminalSessionTest, RunsTheCommandInALoginZshWithTheTerminalsEnvironment) {
    env.setVariable("TERM", "dumb");
    env.setVariable("SHELL", "/bin/sh");
    env.setVariable("BASH_ENV", "/nonexistent/bashrc");
    env.setVariable("CORVANE_BRIDGE", "1");
    env.setVariable("KEPT", "kept value");
    const QString report =
        "print -r -- \"$0|$TERM|$SHELL|${BASH_ENV-unset}|${CORVANE_BRIDGE-unset}|$KEPT|$options[login]|"
        "$PWD|$(stty size)\"";
    struct Case {
        QString directory;
        QString expectedDirectory;
    };
    // A directory that cannot be entered leaves the shell where the bridge is.
    for (const Case& c : {Case{project, project}, Case{env.root() + "/missing", QDir::currentPath()}}) {
        BridgeTerminalSession session;
        TerminalRecorder recorder(session);
        ASSERT_TRUE(runToEnd(session, report, 10000, c.directory));
        EXPECT_EQ(recorder.text(), "zsh|xterm-256color|/bin/zsh|unset|unset|kept value|on|" +
                                       c.expectedDirectory + "|30 100\r\n");
        EXPECT_EQ(session.workingDirectory(), c.directory);
    }
}

TEST_F(BridgeTerminalSessionTest, ACharacterSplitAcrossTwoReadsArrivesWhole) {
    BridgeTerminalSession session;
    TerminalRecorder recorder(session);
    ASSERT_TRUE(runToEnd(session, "printf 'ab\\xe2\\x82'; sleep 0.1; printf '\\xac\\n'"));
    EXPECT_EQ(recorder.chunks, QStringList({"ab", QString::fromUtf8("\xe2\x82\xac\r\n")}));
    EXPECT_FALSE(recorder.text().contains(QChar::ReplacementCharacter));
}

TEST_F(BridgeTerminalSessionTest, ABurstIsOneChunkAndTheLastOutputComesBeforeTheEnd) {
    BridgeTerminalSession session;
    TerminalRecorder recorder(session);
    session.startTerminalProcess(project,
                                 "printf one; printf two; printf three; sleep 0.2; printf last; exit 3");
    const qint64 pid = session.childPid();
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(session.startedAt().isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isRunning(); }, corvane::test::otherProcessWait));
    EXPECT_EQ(recorder.chunks, QStringList({"onetwothree", "last"}));
    EXPECT_EQ(recorder.events, QStringList({"running", "chunk", "chunk", "ended"}));
    EXPECT_EQ(session.replayBuffer(), "onetwothreelast");
    EXPECT_FALSE(session.startedAt().isValid());
    EXPECT_FALSE(session.hasOpenTerminal());
    EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(pid); }, corvane::test::otherProcessWait))
        << "the ended shell was not reaped";
}

TEST_F(BridgeTerminalSessionTest, TheReplayBufferHoldsExactlyTheLast500000Characters) {
    BridgeTerminalSession session;
    // 60,000 numbered pieces of ten characters, with no line end for the terminal to widen.
    ASSERT_TRUE(runToEnd(session, "printf '%09dx' {0..59999}", 30000));
    QString expected;
    for (int i = 0; i < 60000; ++i)
        expected += QStringLiteral("%1x").arg(i, 9, 10, QLatin1Char('0'));
    ASSERT_EQ(expected.size(), 600000);
    EXPECT_EQ(session.replayBuffer(), expected.right(500000));
}

TEST_F(BridgeTerminalSessionTest, ResizeClampsTheSizeAndTheRunningShellSeesIt) {
    BridgeTerminalSession session;
    struct Case {
        qint64 columns, rows;
        int storedColumns, storedRows;
    };
    for (const Case& c : {Case{0, 0, 2, 1}, Case{70000, 70000, 65535, 65535}, Case{-4, 12, 2, 12}}) {
        session.resize(c.columns, c.rows);
        EXPECT_EQ(session.terminalColumns(), c.storedColumns);
        EXPECT_EQ(session.terminalRows(), c.storedRows);
    }
    // Stored while idle: the next shell starts with it.
    session.resize(90, 20);
    TerminalRecorder recorder(session);
    session.startTerminalProcess(project, "stty size; read -r _; stty size");
    ASSERT_TRUE(recorder.waitForText("20 90\r\n"));
    session.resize(120, 40);
    session.sendInput("\n");
    EXPECT_TRUE(recorder.waitForText("40 120\r\n"));
}

// The view's first size comes once its page has laid itself out: what the shell draws first is laid out
// to that size, not to the one the session was made with.
TEST_F(BridgeTerminalSessionTest, AShellForAViewStartsAtTheSizeTheViewDrawsItAt) {
    BridgeTerminalSession session;
    TerminalRecorder recorder(session);
    session.awaitDrawnSize();
    session.startTerminalProcess(project, "stty size");
    EXPECT_FALSE(session.isRunning());
    session.resize(57, 19);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.events.contains("ended"); }, test::otherProcessWait));
    EXPECT_EQ(recorder.text(), "19 57\r\n");
    // Sized once, a session starts at once: a restart, another project.
    session.awaitDrawnSize();
    session.startTerminalProcess(project, "stty size");
    EXPECT_TRUE(session.isRunning());

    // A start stopped while it waits is gone: the size that comes later starts nothing.
    BridgeTerminalSession stopped;
    stopped.awaitDrawnSize();
    stopped.startTerminalProcess(project);
    stopped.stop();
    stopped.resize(40, 10);
    EXPECT_FALSE(stopped.isRunning());
}

// zsh opens its first-run menu for a user with none of its start-up files (a user whose login shell is
// bash); the terminal's shell reads a file of ours then, and the user's own wherever they have one.
TEST_F(BridgeTerminalSessionTest, AShellReadsTheUsersZshStartUpFilesOrOursWhenTheyHaveNone) {
    const QString ownFolder = env.root() + "/zdot";
    QDir().mkpath(ownFolder);
    QFile own(ownFolder + "/.zshrc");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("PROMPT='dot> '\n");
    own.close();
    const QString rootPrompt = QStringLiteral(" project %1 ").arg(::geteuid() == 0 ? '#' : '%');
    struct Case {
        const char* name;
        bool homeFile;
        QString zdotdir;
        QString prompt;
        QString reportedZdotdir;
    };
    for (const Case& c :
         {Case{"none", false, {}, rootPrompt, "unset"}, Case{"the home's", true, {}, "zsh> ", "unset"},
          Case{"ZDOTDIR's", false, ownFolder, "dot> ", ownFolder}}) {
        SCOPED_TRACE(c.name);
        if (c.homeFile)
            test::prepareZshHome(env.home());
        else
            QFile::remove(env.home() + "/.zshrc");
        if (c.zdotdir.isEmpty())
            env.unsetVariable("ZDOTDIR");
        else
            env.setVariable("ZDOTDIR", c.zdotdir.toLocal8Bit());
        BridgeTerminalSession session;
        TerminalRecorder recorder(session);
        session.startTerminalProcess(project);
        ASSERT_TRUE(recorder.waitForText(c.prompt)) << recorder.text().toStdString();
        session.sendInput("print -r -- zd=${ZDOTDIR-unset}; exit\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isRunning(); }, test::otherProcessWait));
        EXPECT_TRUE(recorder.text().contains("zd=" + c.reportedZdotdir + "\r\n"))
            << recorder.text().toStdString();
    }
}

// Stopping the session hangs up every job of the shell's session, in the foreground or not: each counts as
// a command that stopping would end; an idle prompt does not.
TEST_F(BridgeTerminalSessionTest, ACommandRunsWhileAnyJobOfTheShellLivesInTheForegroundOrNot) {
    struct Case {
        const char* job;
        const char* end;
    };
    for (const Case& c : {Case{"sleep 120 &", "kill %1"}, Case{"sleep 120", "\x03"}}) {
        SCOPED_TRACE(c.job);
        BridgeTerminalSession session;
        TerminalRecorder recorder(session);
        session.startTerminalProcess(project);
        ASSERT_TRUE(recorder.waitForText("zsh> "));
        EXPECT_FALSE(session.runsACommand());
        session.sendInput(QByteArray(c.job) + "\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.runsACommand(); }, test::otherProcessWait));
        session.sendInput(QByteArray(c.end) + "\r");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !session.runsACommand(); }, test::otherProcessWait));
        EXPECT_TRUE(session.isRunning());
    }
}

TEST_F(BridgeTerminalSessionTest, InputReachesTheShellEvenWhenLargerThanTheTerminalTakesAtOnce) {
    BridgeTerminalSession session;
    TerminalRecorder recorder(session);
    session.startTerminalProcess(project, "read -r line; print -r -- \"got:$line\"; stty -icanon -echo; "
                                          "print ready; head -c 300000 | wc -c");
    session.sendInput("hello \"there\"\n");
    ASSERT_TRUE(recorder.waitForText("got:hello \"there\"\r\nready\r\n"));
    session.sendInput(QByteArray(300000, 'x'));
    EXPECT_TRUE(recorder.waitForText("300000"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.isRunning(); }, corvane::test::otherProcessWait));
    // Nothing is open any more: input is dropped quietly.
    session.sendInput("late\n");
    EXPECT_FALSE(session.hasOpenTerminal());
}

TEST_F(BridgeTerminalSessionTest, HeldOutputStaysInTheTerminalUntilEveryHoldIsReleased) {
    BridgeTerminalSession session;
    TerminalRecorder recorder(session);
    session.holdOutput();
    session.startTerminalProcess(project, "print -r -- held");
    session.holdOutput();
    const qint64 shell = session.childPid();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto status = processStatus(shell);
            return !status || !status->living();
        },
        corvane::test::otherProcessWait));
    corvane::test::holdStill([&] { return recorder.chunks.size(); }, std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder.chunks.isEmpty());
    // The shell has printed and ended, but its end is read with its output: the session still runs.
    EXPECT_TRUE(session.isRunning());
    session.releaseOutput();
    corvane::test::holdStill([&] { return recorder.chunks.size(); }, std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder.chunks.isEmpty());
    session.releaseOutput();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.isRunning(); }, corvane::test::otherProcessWait));
    EXPECT_EQ(recorder.text(), "held\r\n");
}

TEST_F(BridgeTerminalSessionTest, StartingTheSameDirectoryAgainKeepsTheShellAndACommandReplacesIt) {
    BridgeTerminalSession session;
    session.startTerminalProcess(QString());
    EXPECT_FALSE(session.isRunning());

    session.startTerminalProcess(project);
    ASSERT_TRUE(session.isRunning());
    const qint64 shell = session.childPid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.replayBuffer().contains("zsh> "); },
                                corvane::test::otherProcessWait));
    TerminalRecorder recorder(session);
    session.startTerminalProcess(project);
    EXPECT_EQ(session.childPid(), shell);
    EXPECT_TRUE(recorder.events.isEmpty());

    session.startTerminalProcess(project, "print -r -- ran $0 $PWD");
    EXPECT_NE(session.childPid(), shell);
    EXPECT_TRUE(recorder.waitForText("ran zsh " + project));
    EXPECT_EQ(recorder.events.mid(0, 2), QStringList({"ended", "running"}));
    EXPECT_FALSE(session.replayBuffer().contains("zsh> ")) << "the replay buffer was not emptied";
    EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(shell); }, corvane::test::otherProcessWait));
}

// How soon they end is Benchmarks/Process/TerminalStopBenchmark's figure; a clock here would only measure
// the machine's load.
TEST_F(BridgeTerminalSessionTest, StopEndsTheShellEvenWhenItIgnoresTheHangUp) {
    const QString jobPidFile = env.root() + "/job.pid";
    struct Case {
        const char* name;
        std::optional<QString> command;
        QByteArray typed;
    };
    const Case cases[] = {
        // Typed lines are echoed; rea\dy becomes "ready" only when the shell runs it.
        {"interactive shell", std::nullopt, "print -r -- rea\\dy\n"},
        {"command ignoring SIGHUP", "trap '' HUP; print -r -- ready; sleep 30; print never", {}},
        // A job in the foreground of an interactive shell has a process group of its own.
        {"foreground job ignoring SIGHUP", std::nullopt,
         "trap '' HUP; sh -c 'echo $$ > " + jobPidFile.toUtf8() + "; echo rea\\dy; exec sleep 30'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(jobPidFile);
        BridgeTerminalSession session;
        TerminalRecorder recorder(session);
        session.startTerminalProcess(project, c.command);
        session.sendInput(c.typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.replayBuffer().contains("ready\r\n"); },
                                    corvane::test::otherProcessWait));
        const qint64 shell = session.childPid();
        qint64 job = -1;
        if (QFile file(jobPidFile); file.open(QIODevice::ReadOnly))
            job = file.readAll().trimmed().toLongLong();

        session.stop();
        EXPECT_FALSE(session.isRunning());
        EXPECT_FALSE(session.hasOpenTerminal());
        EXPECT_EQ(session.childPid(), -1);
        EXPECT_EQ(recorder.events.last(), "ended");
        const QString replay = session.replayBuffer();
        // Both ignore the hang-up and would sleep for thirty seconds: ten is ample for the kill.
        EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(shell); }, corvane::test::otherProcessWait))
            << "the shell outlived its stop or was left a zombie";
        if (c.typed.contains("sh -c")) {
            ASSERT_GT(job, 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(job); }, corvane::test::otherProcessWait))
                << "the foreground job outlived the stop";
        }
        // The output so far stays for a view; nothing is published after the stop.
        const qsizetype published = recorder.chunks.size();
        corvane::test::holdStill([&] { return recorder.chunks.size(); }, std::chrono::milliseconds(100));
        EXPECT_EQ(recorder.chunks.size(), published);
        EXPECT_EQ(session.replayBuffer(), replay);
    }
}

TEST_F(BridgeTerminalSessionTest, AFailedStartPublishesOneLineThatTheReplayBufferDoesNotKeep) {
    BridgeTerminalSession session;
    TerminalRecorder recorder(session);
    // No descriptor can be opened: the pseudo-terminal cannot be created.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    session.startTerminalProcess(project);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(recorder.chunks, QStringList({"Failed to start terminal.\r\n"}));
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.replayBuffer(), QString());
    EXPECT_EQ(session.workingDirectory(), project);
}
