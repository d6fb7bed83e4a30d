/*
 * Tests how the Antigravity executor builds its command line, finds the CLI, and turns a child
 * process's output and exit status into an answer or an error. Most runs start a fake `agy`: what
 * a test puts in `variables` reaches it through the environment, and the folder and arguments it
 * was started with come back through a record file. The fixture gathers progress updates and raw
 * log entries during a run, and the tests compare them once the run is over. The cancel tests stop
 * a run at two moments: before the child starts and while it sleeps.
 */
#include "Endpoints/AntigravityExecutableLookup.h"
#include "Endpoints/AntigravityExecutor.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/TUIRawCaptureSession.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace corvane::test {
namespace {

using Result = std::expected<CodexExecutionResult, AntigravityExecutorError>;

// Runs the fake `agy` of the fixtures folder with the answer each test sets in its environment.
class AntigravityExecutorTest : public IsolatedTest {
protected:
    // The record path goes into the fake's environment as well as into `recordFile`, so the fake
    // and recorded() agree on one file under the test's own root.
    AntigravityExecutorTest() {
        recordFile = QDir(env.root()).filePath("agy-record");
        variables.insert("FAKE_AGY_RECORD", recordFile);
    }

    // Both options are lambdas, asked when a run needs them. This function is called while the
    // fixture is still being built, and tests change `variables` later, so the map must be read at
    // run time and not copied here.
    AntigravityExecutor::Options options() {
        return {[] { return std::optional<QString>(testSourcePath(QStringLiteral("Fixtures/agy"))); },
                [this] {
                    EnvironmentMap map = currentProcessEnvironment();
                    // The test's values go in last, so they win over the same names inherited from
                    // the process.
                    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
                        map.insert(it.key(), it.value());
                    return map;
                }};
    }

    // Replaces any progress handler the caller set, so a test that needs its own handler must call
    // the executor directly. An outer value that is empty fails the expectation, and the
    // notInstalled error then merely gives the caller a Result to go on with.
    Result run(AntigravityRunRequest request) {
        request.progressHandler = [this](ProviderProgressUpdate update) -> QCoro::Task<void> {
            progress.append(update);
            co_return;
        };
        auto result = awaitTask(executor.runClosingRawLog(std::move(request)));
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::unexpected(AntigravityExecutorError::notInstalled()));
    }

    // The working folder, then the arguments the fake was started with.
    QStringList recorded() const {
        // No record file gives an empty list, which is how a test can tell that the CLI was never
        // started.
        QFile file(recordFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The parts are expected to end with a NUL each, so the split leaves one empty string at
        // the end to drop: "dir\0--print\0hi\0" splits into four parts and three are kept.
        QStringList parts = QString::fromUtf8(file.readAll()).split(QChar(0));
        parts.removeLast();
        return parts;
    }

    QString recordFile;
    QMap<QString, QString> variables;
    // Declared after `variables`, so it is destroyed first, while the map its environment callback
    // reads still exists.
    AntigravityExecutor executor{options()};
    QList<ProviderProgressUpdate> progress;
    QList<TUIRawLogEntry> entries;
};

// The prompt is passed last and keeps its spaces, while model and conversation are trimmed. A
// value that is blank after trimming drops its flag too, so no flag is left without a value.
TEST(AntigravityArguments, TrimmedOptionalPartsAndThePromptAsTyped) {
    AntigravityRunRequest plain{QStringLiteral(" fix it ")};
    EXPECT_EQ(antigravityArguments(plain), (QStringList{"--print-timeout", "10m", "--print", " fix it "}));
    // The members in order are prompt, working folder, model, conversation and the switch that
    // adds --dangerously-skip-permissions.
    AntigravityRunRequest full{QStringLiteral("p"), std::nullopt, QStringLiteral(" gemini-3 "),
                               QStringLiteral(" c-1 "), true};
    EXPECT_EQ(antigravityArguments(full),
              (QStringList{"--print-timeout", "10m", "--dangerously-skip-permissions", "--model", "gemini-3",
                           "--conversation", "c-1", "--print", "p"}));
    AntigravityRunRequest blanks{QStringLiteral("p"), std::nullopt, QStringLiteral("  "),
                                 QStringLiteral("  ")};
    EXPECT_EQ(antigravityArguments(blanks), (QStringList{"--print-timeout", "10m", "--print", "p"}));
}

// With only `antigravity` in the folder the lookup falls back to that name; once `agy` lies beside
// it, `agy` wins.
TEST_F(AntigravityExecutorTest, LookupFindsEitherNameOnTheSearchPathAgyFirst) {
    const QDir bin(env.root());
    ASSERT_TRUE(bin.mkpath("bin"));
    const QString fixture = testSourcePath(QStringLiteral("Fixtures/agy"));
    ASSERT_TRUE(QFile::copy(fixture, bin.filePath("bin/antigravity")));
    env.setVariable("PATH", bin.filePath("bin").toUtf8() + ":/usr/bin:/bin");
    EXPECT_EQ(whichAntigravityExecutable(), bin.filePath("bin/antigravity"));
    ASSERT_TRUE(QFile::copy(fixture, bin.filePath("bin/agy")));
    EXPECT_EQ(whichAntigravityExecutable(), bin.filePath("bin/agy"));
    EXPECT_EQ(locateAntigravityExecutable(), bin.filePath("bin/agy"));
}

TEST_F(AntigravityExecutorTest, StreamsTheOutputAndAnswersWithIt) {
    // The spaces, the newline and the multi-byte text tell the two results apart: stdoutText keeps
    // the output as it was, while message is trimmed.
    variables.insert("FAKE_AGY_STDOUT", QStringLiteral("  Done: 안녕하세요  \n"));
    TUIRawCaptureSession rawLog(
        TUIRawCaptureMetadata::forAgent(AgentProvider::antigravity, {"agy"}),
        [this](const TUIRawLogEntry& entry) { entries.append(entry); },
        [] -> QCoro::Task<void> { co_return; });
    // The conversation is given with spaces and expected without them, both in the arguments and
    // as the result's threadID.
    AntigravityRunRequest request{QStringLiteral("hi"), env.root(), std::nullopt, QStringLiteral(" conv ")};
    request.rawLog = &rawLog;
    const Result result = run(request);
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    EXPECT_EQ(result->message, QStringLiteral("Done: 안녕하세요"));
    EXPECT_EQ(result->stdoutText, QStringLiteral("  Done: 안녕하세요  \n"));
    EXPECT_EQ(result->threadID, QStringLiteral("conv"));
    EXPECT_EQ(result->usage, std::nullopt);
    // The canonical path is compared because the root may be reached through a symbolic link,
    // while the child reports the resolved folder.
    EXPECT_EQ(recorded().value(0), QDir(env.root()).canonicalPath());
    EXPECT_EQ(recorded().mid(1),
              (QStringList{"--print-timeout", "10m", "--conversation", "conv", "--print", "hi"}));

    // Four is the least a run with output can give: the working status, one streamed reply, the
    // final response and the closing empty status.
    ASSERT_GE(progress.size(), 4);
    EXPECT_EQ(progress.first(),
              (ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{"Antigravity is working..."}}));
    EXPECT_EQ(progress[progress.size() - 2],
              (ProviderProgressUpdate{ProviderProgressUpdate::FinalResponse{result->message}}));
    EXPECT_EQ(progress.last(), (ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{QString()}}));
    // Every streamed reply is the whole output so far, growing, and the last equals the answer.
    QString previous;
    // Index 0 and the last two updates were checked above, so only streamed replies may lie
    // between. With four updates the loop looks at index 1 alone.
    for (qsizetype index = 1; index + 2 < progress.size(); ++index) {
        const auto* streamed = std::get_if<ProviderProgressUpdate::StreamingResponse>(&progress[index].value);
        ASSERT_NE(streamed, nullptr);
        EXPECT_TRUE(streamed->text.startsWith(previous));
        previous = streamed->text;
    }
    EXPECT_EQ(previous, result->message);

    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().event, TUIRawLogEventKind::sessionStart);
    EXPECT_EQ(entries.last().event, TUIRawLogEventKind::sessionEnd);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const auto& e) { return e.note == QStringLiteral("final"); }));
}

// With exit status 0, stderr serves as the message when stdout is empty, and no output at all is
// still a success. With another status the run fails whatever stdout held; trimmed stderr text is
// quoted if there is some, otherwise only the code is named.
TEST_F(AntigravityExecutorTest, ExitStatusDecidesBetweenAnswerAndFailure) {
    struct Case {
        const char* stdoutText;
        const char* stderrText;
        const char* exit;
        const char* expected; // the message, or the error's description
        bool succeeds;
    };
    const Case cases[] = {
        {"", "done", "0", "done", true},
        {"", "", "0", "", true},
        {"partial", "", "2", "Antigravity command failed with exit code 2.", false},
        {"", "  quota exceeded\n", "1", "Antigravity command failed (1): quota exceeded", false},
    };
    for (const Case& c : cases) {
        // All three variables are set again for each case, so nothing carries over from the case
        // before. The same executor serves all of them, which also shows that it can be used again
        // after a failure.
        variables.insert("FAKE_AGY_STDOUT", c.stdoutText);
        variables.insert("FAKE_AGY_STDERR", c.stderrText);
        variables.insert("FAKE_AGY_EXIT", c.exit);
        progress.clear();
        const Result result = run({QStringLiteral("p")});
        EXPECT_EQ(result.has_value(), c.succeeds) << c.expected;
        EXPECT_EQ(result ? result->message : result.error().description(), QString::fromUtf8(c.expected));
        // The closing empty status is expected after a failure too, so that the working status
        // does not stay behind.
        EXPECT_EQ(progress.last(), (ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{QString()}}));
        EXPECT_FALSE(executor.isRunning());
    }
}

// Covers three ways to end without an answer: no executable found, a file that cannot be started,
// and a cancel while the child runs.
TEST_F(AntigravityExecutorTest, MissingOrUnstartableCliAndCancel) {
    AntigravityExecutor missing({[] { return std::optional<QString>(); }, {}});
    auto notInstalled = awaitTask(missing.run({QStringLiteral("p")}));
    ASSERT_TRUE(notInstalled && !notInstalled->has_value());
    EXPECT_EQ(notInstalled->error().description(),
              "Antigravity CLI was not found. Install Antigravity CLI and try again.");

    const QString notExecutable = QDir(env.root()).filePath("agy-not-executable");
    // The temporary QFile creates an empty file and closes it at the end of the statement. It gets
    // no execute permission, so the lookup succeeds but the start fails.
    QFile(notExecutable).open(QIODevice::WriteOnly);
    AntigravityExecutor broken({[=] { return std::optional<QString>(notExecutable); }, {}});
    auto launchFailed = awaitTask(broken.run({QStringLiteral("p")}));
    ASSERT_TRUE(launchFailed && !launchFailed->has_value());
    EXPECT_TRUE(launchFailed->error().description().startsWith("Failed to start Antigravity: "));
    EXPECT_FALSE(broken.isRunning());

    executor.cancel(); // idle: nothing happens
    variables.insert("FAKE_AGY_SLEEP", "30");
    // A QCoro task starts at the call, so the run is already under way when the timer is set. The
    // timer then fires from the event loop that awaitTask keeps turning.
    auto task = executor.run({QStringLiteral("p")});
    QTimer::singleShot(300, &executor, [this] {
        EXPECT_TRUE(executor.isRunning());
        executor.cancel();
    });
    auto cancelled = awaitTask(std::move(task), std::chrono::milliseconds(otherProcessWait));
    ASSERT_TRUE(cancelled && !cancelled->has_value());
    EXPECT_EQ(cancelled->error().kind, AntigravityExecutorError::Kind::cancelled);
    EXPECT_FALSE(executor.isRunning());
}

// A cancel while the working status is on its way, before any child: the run starts none and is
// cancelled.
TEST_F(AntigravityExecutorTest, ACancelBeforeTheChildStartsStartsNoneAndSaysCancelled) {
    AntigravityRunRequest request{QStringLiteral("p")};
    request.progressHandler = [this](ProviderProgressUpdate) -> QCoro::Task<void> {
        executor.cancel();
        co_return;
    };
    // Calls the executor directly because the fixture's run() would replace the cancelling
    // handler.
    const auto result = awaitTask(executor.run(std::move(request)));
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().kind, AntigravityExecutorError::Kind::cancelled);
    EXPECT_TRUE(recorded().isEmpty()) << "the CLI was started after the cancel";
    EXPECT_FALSE(executor.isRunning());
}

} // namespace
} // namespace corvane::test
