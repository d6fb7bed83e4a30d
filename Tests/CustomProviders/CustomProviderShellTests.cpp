/*
 * Runs real shell commands through the executor and checks the text, exit codes and cancellation
 * that come back. The fixture builds one executor per test, and its shell() helper waits for a
 * run's task and unwraps the answer. The last test calls runShell itself, because it needs a run
 * still going while others start and end.
 */
#include "CustomProviders/CustomProviderExecutor.h"
#include "CustomProviders/KnownAdapterTemplates.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoroTimer>
#include <QTest>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using ShellResult = CustomProviderExecutor::ShellResult;

class CustomProviderShellTest : public IsolatedTest {
protected:
    CustomProviderShellTest() {
        CustomProviderExecutor::Options options;
        options.templates = &templates;
        options.launch.environment = [] { return currentProcessEnvironment(); };
        executor = std::make_unique<CustomProviderExecutor>(options);
    }

    CustomProviderShellOutput shell(CustomProviderShellRequest request,
                                    std::shared_ptr<CustomProviderProcessSlot> slot = nullptr) {
        auto result = awaitTask(executor->runShell(std::move(request), std::move(slot)));
        // Two layers can be empty: the outer one when no answer came in the wait, the inner one
        // when the run ended in an executor error. A non-zero exit is neither, so `exit 3` still
        // comes back as output.
        if (!result || !*result) {
            ADD_FAILURE() << (result ? result->error().description().toStdString() : "no answer");
            return {};
        }
        return **result;
    }

    // Declared before the executor, which holds a pointer to it: members are destroyed in reverse
    // order, so the templates outlive their user.
    KnownAdapterTemplates templates;
    std::unique_ptr<CustomProviderExecutor> executor;
};

TEST_F(CustomProviderShellTest, LinesReachASlowHandlerWholeInOrderBeforeTheRunReturns) {
    QStringList handled;
    CustomProviderShellRequest request;
    // The raw string leaves the escapes to the shell's printf. "hal" and "f" arrive 0.2 s apart
    // and must join into one line; \377 is not valid UTF-8 and becomes U+FFFD; "last" has no
    // newline but still counts as a line.
    request.commandLine = R"(printf 'a\n\nhal'; sleep 0.2; printf 'f\r\n\377ok\nlast')";
    request.stdoutHandler = [&handled](QString line) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(30ms);
        handled.append(line);
    };
    const auto output = shell(request);
    EXPECT_EQ(handled, (QStringList{"a", "", "half", QString(QChar(0xFFFD)) + "ok", "last"}));
    EXPECT_EQ(output.standardOutput, QString("a\n\nhalf\r\n") + QChar(0xFFFD) + "ok\nlast");
    EXPECT_EQ(output.exitCode, 0);
}

TEST_F(CustomProviderShellTest, InputFolderAndExitCode) {
    CustomProviderShellRequest request;
    request.commandLine = "wc -c; pwd; echo oops >&2; exit 3";
    request.workingDirectory = "  ";
    auto output = shell(request);
    EXPECT_EQ(output.standardOutput, "0\n" + env.home() + "\n")
        << "no input reads /dev/null; blanks mean home";
    EXPECT_EQ(output.standardError, "oops\n");
    EXPECT_EQ(output.exitCode, 3);

    request.standardInput = "";
    EXPECT_EQ(shell(request).standardOutput.section('\n', 0, 0), "0") << "an empty input is closed at once";

    // A shell ended by a signal reports the signal's number, not the shells' 128 + N.
    CustomProviderShellRequest killed;
    // $$ is the shell's own process id, so the shell itself dies of SIGKILL, signal 9.
    killed.commandLine = "kill -KILL $$";
    EXPECT_EQ(shell(killed).exitCode, 9);

    // More than a pipe holds, written while the child reads.
    request.standardInput = QString(1 << 20, QChar('x'));
    request.workingDirectory = env.root();
    output = shell(request);
    EXPECT_EQ(output.standardOutput, QString::number(1 << 20) + "\n" + env.root() + "\n");
}

TEST_F(CustomProviderShellTest, AProbeKeepsItsOwnSlotAndALateEndClearsOnlyItsOwnChild) {
    CustomProviderShellRequest sleeper;
    sleeper.commandLine = "sleep 20";
    // Not awaited here: the task is kept so that its end can be looked at after a newer run has
    // taken the slot.
    auto first = executor->runShell(sleeper);
    ASSERT_TRUE(QTest::qWaitFor([&] { return executor->isRunning(); }, otherProcessWait));

    CustomProviderShellRequest probe;
    probe.commandLine = "echo probed";
    EXPECT_EQ(shell(probe, executor->probeProcess()).standardOutput, "probed\n");
    EXPECT_TRUE(executor->isRunning()) << "the probe's end leaves the run's slot alone";

    executor->cancel();
    EXPECT_FALSE(executor->isRunning());
    auto second = executor->runShell(sleeper);
    ASSERT_TRUE(QTest::qWaitFor([&] { return executor->isRunning(); }, otherProcessWait));
    // Five seconds is well under the sleeper's twenty, so an answer in time means the cancel ended
    // it.
    const auto firstEnd = awaitTask(std::move(first), 5s);
    ASSERT_TRUE(firstEnd && !*firstEnd);
    EXPECT_EQ(firstEnd->error().kind, CustomProviderExecutorError::Kind::cancelled) << "stopped, not failed";
    EXPECT_TRUE(executor->isRunning()) << "the cancelled run's end must not free the newer run's slot";
    executor->cancel();
    EXPECT_TRUE(awaitTask(std::move(second), 5s).has_value());
}

} // namespace
} // namespace corvane::test
