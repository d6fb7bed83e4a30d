/*
 * Runs real child processes through one command runner and checks the result, the error and the
 * busy state it leaves behind. Each call returns a task that awaitTask drives to its end; the
 * outer layer of what comes back tells whether the wait produced anything, and the inner one
 * whether the command ran or was refused or failed to launch. The runner holds one command at a
 * time, so the order of starting, cancelling and awaiting matters in the tests that overlap two
 * runs. The last test also passes a capture session along and compares its log with the output.
 */
#include "Process/ShellCommandRunner.h"
#include "Process/TUIRawCaptureSession.h"
#include "ProcessTestSupport.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::awaitTask;
using corvane::test::IsolatedTest;
using namespace std::chrono_literals;

class ShellCommandRunnerTest : public IsolatedTest {
protected:
    ShellCommandRunner runner;
};

TEST_F(ShellCommandRunnerTest, ReturnsStatusAndBothStreamsAsAResult) {
    const auto outcome = awaitTask(runner.run("echo out; echo err >&2; exit 3"));
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ(**outcome, (ShellCommandResult{3, "out\n", "err\n", false}));
    EXPECT_FALSE(runner.isBusy());
}

TEST_F(ShellCommandRunnerTest, WorkingDirectoryAndEnvironment) {
    const QString work = env.root() + "/work";
    QDir().mkpath(work);
    // The map replaces the inherited environment instead of adding to it: ONLY prints as "[me]",
    // while HOME, which the map lacks, prints as "[]".
    auto outcome = awaitTask(runner.runExecutable(
        "/bin/sh", {"-c", "pwd; echo \"[$ONLY]\"; echo \"[$HOME]\""}, work, EnvironmentMap{{"ONLY", "me"}}));
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ((*outcome)->stdout, work + "\n[me]\n[]\n");

    // A directory of nothing but spaces counts as none given, so the child starts in the test
    // process's own current directory.
    outcome = awaitTask(runner.runExecutable("/bin/sh", {"-c", "pwd"}, "   "));
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ((*outcome)->stdout, QDir::currentPath() + "\n");
}

TEST_F(ShellCommandRunnerTest, RefusesASecondCommandWhileOneRuns) {
    // The command starts when run is called, not when its task is awaited: the runner is already
    // busy on the next line.
    auto first = runner.run("sleep 0.3; echo first");
    EXPECT_TRUE(runner.isBusy());
    // A second command is not queued. Its task ends with an error while the first still sleeps,
    // and the first must then finish with its output intact.
    const auto second = awaitTask(runner.run("echo second"));
    ASSERT_TRUE(second && !second->has_value());
    EXPECT_EQ(second->error().description(), "Another shell command is already running.");
    const auto firstOutcome = awaitTask(std::move(first));
    ASSERT_TRUE(firstOutcome && firstOutcome->has_value());
    EXPECT_EQ((*firstOutcome)->stdout, "first\n");
    EXPECT_FALSE(runner.isBusy());
}

TEST_F(ShellCommandRunnerTest, TimeOutStopsAChildThatTrapsTerm) {
    // An ignored TERM is inherited by both sleeps, so TERM alone ends nothing here. The background
    // sleep also holds the output pipe open, so waiting for the end of the pipe could hang after
    // the script itself is gone.
    const QString script = test::writeScript(env.root(), "stubborn",
                                             "trap '' TERM\necho before\nsleep 30 &\nsleep 30\necho after\n");
    QElapsedTimer timer;
    timer.start();
    // The command's own limit is 2; the 40s bounds the test's wait, and is longer than the sleeps
    // so that a late finish shows up as a failed check below.
    const auto outcome = awaitTask(runner.runExecutable(script, {}, {}, std::nullopt, 2), 40s);
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_TRUE((*outcome)->timedOut);
    // Output printed before the stop is kept, and the missing "after" shows that the script did
    // not run on.
    EXPECT_EQ((*outcome)->stdout, "before\n");
    EXPECT_NE((*outcome)->exitCode, 0);
    // The bound in milliseconds lies below the 30-second sleeps, so a run that merely waited for
    // them to end would fail.
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(ShellCommandRunnerTest, LaunchFailureLeavesTheRunnerIdle) {
    const auto failed = awaitTask(runner.runExecutable(env.root() + "/missing", {}));
    ASSERT_TRUE(failed && !failed->has_value());
    EXPECT_EQ(failed->error().kind, ShellCommandRunnerError::Kind::launchFailed);
    EXPECT_TRUE(failed->error().description().startsWith("Failed to launch shell command: "));
    // The description must go on past the fixed prefix, so that the reason for the failure reaches
    // the reader.
    EXPECT_GT(failed->error().description().size(), QString("Failed to launch shell command: ").size());
    EXPECT_FALSE(runner.isBusy());
    const auto next = awaitTask(runner.run("exit 0"));
    ASSERT_TRUE(next && next->has_value());
}

TEST_F(ShellCommandRunnerTest, CancelFreesTheRunnerAndALateCompletionLeavesTheNewerRunBusy) {
    // Two runs overlap on purpose: the cancelled one completes while the newer one sleeps for 3
    // seconds, which is when a stale completion could clear the wrong busy state.
    auto cancelled = runner.run("sleep 30");
    runner.cancel();
    EXPECT_FALSE(runner.isBusy());
    auto newer = runner.run("sleep 3; echo newer");
    EXPECT_TRUE(runner.isBusy());

    // A cancelled run still ends with a result, not an error, and is not marked as timed out. The
    // 10s wait is shorter than the child's sleep, so the cancel must cut the run short.
    const auto cancelledOutcome = awaitTask(std::move(cancelled), 10s);
    ASSERT_TRUE(cancelledOutcome && cancelledOutcome->has_value());
    EXPECT_FALSE((*cancelledOutcome)->timedOut);
    EXPECT_TRUE(runner.isBusy()) << "the earlier run's completion must not free the newer run";

    const auto newerOutcome = awaitTask(std::move(newer), 10s);
    ASSERT_TRUE(newerOutcome && newerOutcome->has_value());
    EXPECT_EQ((*newerOutcome)->stdout, "newer\n");
    EXPECT_FALSE(runner.isBusy());
}

TEST_F(ShellCommandRunnerTest, SplitCharactersStayWholeAndCaptureEntriesAreNumbered) {
    // The session's callback writes here by reference, so the vector is declared first and
    // outlives the session.
    std::vector<TUIRawLogEntry> entries;
    auto session = std::make_shared<TUIRawCaptureSession>(
        TUIRawCaptureMetadata::forShellCommand("fixture"),
        [&](const TUIRawLogEntry& entry) { entries.push_back(entry); },
        TUIRawCaptureSession::writerQueueFlush());
    // "한" is ED 95 9C; the last byte arrives in a later write. The error stream ends in an invalid byte.
    const QString script = test::writeScript(
        env.root(), "split",
        "printf '\\355\\225'\nsleep 0.3\nprintf '\\234\\n'\nprintf 'bad\\377' >&2\nexit 4\n");
    // A limit of 0 does not cut the script off: it gets past its pause and reaches exit 4.
    const auto outcome = awaitTask(runner.runExecutable(script, {}, {}, std::nullopt, 0, session));
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ((*outcome)->stdout, QString::fromUtf16(u"\uD55C\n"));
    EXPECT_EQ((*outcome)->stderr, QString::fromUtf16(u"bad\uFFFD"));

    // At least a start, one chunk from each stream and an end. The count is a lower bound because
    // the number of chunks depends on how the reads fall.
    ASSERT_GE(entries.size(), 4u);
    QString recordedOut;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].sequence, static_cast<int>(i + 1));
        // Chunks are joined before comparing, so the check holds wherever the output was split, as
        // long as no half character was recorded.
        if (entries[i].stream == TUIRawLogStream::stdout)
            recordedOut += *entries[i].raw;
    }
    EXPECT_EQ(entries.front().event, TUIRawLogEventKind::sessionStart);
    EXPECT_EQ(entries.back().event, TUIRawLogEventKind::sessionEnd);
    EXPECT_EQ(entries.back().exitCode, 4);
    EXPECT_EQ(recordedOut, QString::fromUtf16(u"\uD55C\n"));
    EXPECT_TRUE(session->hasEnded());
}
