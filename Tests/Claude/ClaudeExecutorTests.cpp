/*
 * Runs ClaudeExecutor against a shell script that plays Claude, and checks the launches,
 * approvals, cancels and clean-up around a run. The test class picks the script's scenario through
 * environment variables; the script records each launch in a log, which launches() reads back. A
 * run's progress and questions arrive through handlers that store them in the test class, and
 * `decision` is the answer they give. Later tests check the command line, environment and
 * diagnostic text on their own, and feed stream events to ClaudeBackgroundWork to see when a call
 * is held in its hook.
 */
#include "AgentRun/OllamaLaunch.h"
#include "Claude/ClaudeBackgroundWork.h"
#include "Claude/ClaudeExecutor.h"
#include "Claude/ClaudeLaunch.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <signal.h>

using namespace corvane;
using corvane::test::awaitTask;

namespace {

using Update = ProviderProgressUpdate;
using Result = std::expected<CodexExecutionResult, ClaudeExecutorError>;

const QString fakeClaude = test::testSourcePath(QStringLiteral("fake-claude.sh"));

// The hook helper is looked for beside the test program, so both have to be built into the same
// folder.
QString helperPath() {
    return QCoreApplication::applicationDirPath() + "/corvane-claude-hook";
}

class ClaudeExecutorTest : public test::IsolatedTest {
protected:
    // Builds options for one scenario. The lambdas hold copies of the paths, as they are called
    // after this function has returned. Executors made in the same test get the same hook root,
    // which the test with two bridges relies on.
    ClaudeExecutor::Options options(const QString& scenario) {
        ClaudeExecutor::Options options;
        options.executableLookup = [] { return std::optional<QString>(fakeClaude); };
        const QString log = logPath();
        const QString pids = env.root() + "/pids";
        options.baseEnvironment = [scenario, log, pids] {
            EnvironmentMap environment = currentProcessEnvironment();
            environment.insert("FAKE_CLAUDE_SCENARIO", scenario);
            environment.insert("FAKE_CLAUDE_LOG", log);
            environment.insert("FAKE_CLAUDE_PIDFILE", pids);
            // Stands for an endpoint of the user's own, so that a test can see it removed before
            // Claude starts.
            environment.insert("ANTHROPIC_BASE_URL", "https://users-own.example");
            return environment;
        };
        options.hookRootDirectory = env.root() + "/hook";
        options.hookHelperPath = helperPath();
        return options;
    }

    // Both handlers write into the test class, so a run must not outlive the test that started it.
    ClaudeRunRequest request(QString prompt = "P") {
        ClaudeRunRequest request;
        request.prompt = std::move(prompt);
        request.progressHandler = [this](Update update) -> QCoro::Task<void> {
            progress << update;
            co_return;
        };
        request.decisionHandler = [this](CodexUserInputRequest asked) -> QCoro::Task<CodexUserDecision> {
            requests << asked;
            // Runs after the question is stored and before the answer is read, so a test can look
            // at the executor, or cancel it, at the very moment the user is being asked.
            if (onDecision)
                onDecision();
            co_return decision;
        };
        return request;
    }

    QString logPath() const { return env.root() + "/claude.log"; }
    // Each launch's recorded lines.
    QList<QStringList> launches() const {
        QFile file(logPath());
        // No log means nothing was launched, which reads as an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Each "---" closes a launch and opens the next list. The lines a, ---, b, --- give [a],
        // [b] and an empty list, which is dropped at the end, leaving two launches.
        QList<QStringList> all{{}};
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            if (line == "---")
                all << QStringList();
            else
                all.last() << line;
        }
        all.removeLast();
        return all;
    }
    // Cuts off the four characters of "arg:". An empty argument stays in the list as an empty
    // string.
    static QStringList argumentsOf(const QStringList& launch) {
        QStringList arguments;
        for (const QString& line : launch)
            if (line.startsWith("arg:"))
                arguments << line.mid(4);
        return arguments;
    }

    // Filled over all runs of a test; a test that makes several runs must clear what it counts.
    QList<Update> progress;
    QList<CodexUserInputRequest> requests;
    CodexUserDecision decision{CodexUserDecision::Accept{}};
    std::function<void()> onDecision;
};

// The first launch stops at the call it defers, the user approves, and a second launch resumes the
// session to run it. One call of run() covers both.
TEST_F(ClaudeExecutorTest, ADeferredCallIsApprovedAndTheSessionResumedWithTheExactArguments) {
    ClaudeExecutor executor(options("defer"));
    bool busyWhileDeciding = false;
    onDecision = [&] { busyWhileDeciding = executor.isRunning(); };
    ClaudeRunRequest run = request("P");
    run.model = "M";
    // A blank effort has to vanish: the arguments expected below hold no option for it.
    run.effort = "  ";
    run.systemPromptAppend = "S";
    run.workingDirectory = env.root();
    const auto result = awaitTask(executor.run(run));
    // There are two layers to check: the outer value is missing if the wait ran out, the inner one
    // holds either the result or the run's error.
    ASSERT_TRUE(result && *result) << (result && !*result ? result->error().description().toStdString() : "");
    EXPECT_EQ((*result)->message, "ran");
    EXPECT_EQ((*result)->threadID, "sess-1");

    // The bridge's own folder in the hook's root, beside the state folder its hook reads.
    const QString folder = QFileInfo(executor.hookBridge().stateDirectory()).path();
    EXPECT_TRUE(folder.startsWith(env.root() + "/hook/")) << folder.toStdString();
    const auto all = launches();
    ASSERT_EQ(all.size(), 2);
    // The hook's settings are on the command line itself: no file of them for another user to swap.
    const QString settings = argumentsOf(all[0]).value(6);
    // Index 6 follows from the fixed start of the arguments: six entries, 0 to 5, end with
    // "--settings". A shorter list gives an empty string, which fails here as it is no JSON
    // object.
    EXPECT_TRUE(QJsonDocument::fromJson(settings.toUtf8()).isObject()) << settings.toStdString();
    EXPECT_TRUE(settings.contains(executor.hookBridge().stateDirectory())) << settings.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/settings.json"));
    const QStringList head{
        "-p",         "--output-format", "stream-json", "--verbose", "--include-partial-messages",
        "--settings", settings,          "--model",     "M"};
    // The prompt and the memory block are read by Claude, never on its command line.
    const QString systemPrompt = folder + "/append-system-prompt.txt";
    EXPECT_EQ(argumentsOf(all[0]), head + QStringList({"--append-system-prompt-file", systemPrompt}));
    // The resumed launch repeats every option of the first, as a new process remembers none of
    // them.
    EXPECT_EQ(argumentsOf(all[1]),
              head + QStringList({"--resume", "sess-1", "--append-system-prompt-file", systemPrompt}));
    EXPECT_TRUE(all[0].contains("stdin:P"));
    EXPECT_TRUE(all[1].contains("stdin:")) << "a resumed launch reads nothing";
    for (const auto& launch : all)
        EXPECT_TRUE(launch.contains("system-prompt:S"));
    EXPECT_FALSE(QFile::exists(systemPrompt)) << "the memory block goes with its run";
    EXPECT_TRUE(all[0].contains("cwd:" + env.root()));
    EXPECT_TRUE(all[0].contains("env:ANTHROPIC_BASE_URL=<unset>"))
        << "the user's own endpoint never reaches Claude";

    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].message, "Claude wants to use Bash.\n\ncommand: rm -rf build");
    QStringList titles;
    for (const auto& option : requests[0].options)
        titles << option.title;
    EXPECT_EQ(titles, QStringList({"Approve", "Approve always", "Cancel"}));
    EXPECT_TRUE(busyWhileDeciding) << "no other run may start between the launches of this one";

    const Update working{Update::StatusUpdate{"Claude is working..."}};
    // One for each of the two launches.
    EXPECT_EQ(progress.count(working), 2);
    // The empty status comes last, so no "working" line is left standing after the run.
    EXPECT_EQ(progress.last(), (Update{Update::StatusUpdate{""}}));
    EXPECT_FALSE(QFile::exists(executor.hookBridge().stateDirectory() + "/sess-1"))
        << "the session's hook state goes with its turn";
}

// Two bridges share the hook's folder (the window and the terminal program, or two windows). One that
// makes its first Claude run while the other's approved call is on its way back to Claude leaves that
// decision alone: the call runs, and the user is asked once.
TEST_F(ClaudeExecutorTest, ABridgeThatStartsLeavesARunningBridgesDecisionAlone) {
    // The script writes "<gate>.waiting" once it reaches its hook and goes on when the gate file
    // itself appears.
    const QString gate = env.root() + "/resumed";
    ClaudeExecutor::Options gated = options("defer");
    // The capture copies the old function before the assignment replaces it; calling
    // `gated.baseEnvironment` from inside would make the lambda call itself.
    gated.baseEnvironment = [environment = gated.baseEnvironment, gate] {
        EnvironmentMap map = environment();
        map.insert("FAKE_CLAUDE_HOOK_GATE", gate);
        return map;
    };
    ClaudeExecutor running(gated);
    // A QCoro task starts running as soon as it is made, so the run is under way though nobody
    // awaits it yet.
    auto approved = running.run(request());
    // The decision is written and the session resumed; its call has not reached the hook yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(gate + ".waiting"); }, test::otherProcessWait));

    // Uses the same hook root as the first executor. Its whole run happens while the first one's
    // decision lies there unread.
    ClaudeExecutor starting(options("reply"));
    const auto other = awaitTask(starting.run(request()));
    ASSERT_TRUE(other && *other);
    EXPECT_EQ((*other)->message, "Hello");

    // Creating the file is enough to open the gate; the temporary closes it at the end of the
    // statement.
    QFile(gate).open(QIODevice::WriteOnly);
    const auto result = awaitTask(std::move(approved));
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->message, "ran");
    EXPECT_EQ(requests.size(), 1) << "the user was asked again for what they approved";
}

TEST_F(ClaudeExecutorTest, CancelOnTheApprovalHandsClaudeTheDenyMessage) {
    decision = CodexUserDecision{CodexUserDecision::Cancel{}};
    ClaudeExecutor executor(options("defer"));
    const auto result = awaitTask(executor.run(request()));
    // Cancelling a single call is no failed run: Claude goes on with the denial and its reply is a
    // normal result.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->message, "denied: User cancelled Bash.");
}

// While a subagent works in the background, Claude cannot stop its turn at the agent's own deferred call
// (it would answer the call itself with an error): the call is held in its hook and the user asked there,
// in the same process, and the agent gets the user's answer.
TEST_F(ClaudeExecutorTest, TheAgentsOwnCallBesideBackgroundWorkIsAskedAboutInItsHook) {
    const struct {
        CodexUserDecision decision;
        const char* reply;
    } cases[] = {{CodexUserDecision{CodexUserDecision::Accept{}}, "ran"},
                 {CodexUserDecision{CodexUserDecision::Cancel{}}, "denied: User cancelled Bash."}};
    for (const auto& [answer, reply] : cases) {
        SCOPED_TRACE(reply);
        // Questions and launches are counted per case, so the first case's must be gone before the
        // second runs.
        requests.clear();
        QFile::remove(logPath());
        decision = answer;
        ClaudeExecutor executor(options("background"));
        const auto result = awaitTask(executor.run(request()));
        ASSERT_TRUE(result && *result)
            << (result && !*result ? result->error().description().toStdString() : "");
        EXPECT_EQ((*result)->message, reply);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].message, "Claude wants to use Bash.\n\ncommand: rm -rf build");
        // The deferred path needs two launches for the same approval; a call held in its hook
        // needs one.
        EXPECT_EQ(launches().size(), 1) << "asked while the process runs, not after it";
    }
}

TEST_F(ClaudeExecutorTest, AReplyWithStreamedTextAndUsage) {
    ClaudeExecutor executor(options("reply"));
    const auto result = awaitTask(executor.run(request()));
    ASSERT_TRUE(result && *result) << (result && !*result ? result->error().description().toStdString() : "");
    EXPECT_EQ((*result)->message, "Hello");
    // Checked on its own first, as the lines below read through it.
    ASSERT_TRUE((*result)->usage);
    EXPECT_EQ((*result)->usage->cachedInputTokens, 3);
    // The stream's last line must be handled even though no line break ends it, and it is this
    // line that carries the usage.
    EXPECT_TRUE((*result)->stdoutText.endsWith(R"("output_tokens":2}})"))
        << "the last line had no line break";
    EXPECT_TRUE(progress.contains(Update{Update::StreamingResponse{"Hello"}}));
}

TEST_F(ClaudeExecutorTest, FailedProcesses) {
    {
        ClaudeExecutor executor(options("fail-empty"));
        const auto result = awaitTask(executor.run(request()));
        ASSERT_TRUE(result && !*result);
        EXPECT_EQ(result->error().description(), "Claude command failed with exit code 1.");
    }
    // The next block looks for its own status text, so updates of the run before are dropped.
    progress.clear();
    {
        ClaudeExecutor executor(options("fail-after-text"));
        const auto result = awaitTask(executor.run(request()));
        ASSERT_TRUE(result && *result) << "text that was said is the reply";
        EXPECT_EQ((*result)->message, "Partial answer");
        EXPECT_TRUE(progress.contains(Update{Update::StatusUpdate{"boom\n\nsecond line"}}));
    }
    {
        ClaudeExecutor::Options missing = options("reply");
        // An empty lookup means no Claude is installed, and has its own message, apart from a
        // launch that fails.
        missing.executableLookup = [] { return std::optional<QString>(); };
        ClaudeExecutor executor(missing);
        const auto result = awaitTask(executor.run(request()));
        EXPECT_EQ(result->error().description(),
                  "Claude CLI was not found. Install Claude Code and try again.");
    }
    {
        ClaudeExecutor::Options unlaunchable = options("reply");
        // The folder exists but cannot be executed, so the lookup succeeds and the start itself
        // fails.
        unlaunchable.executableLookup = [this] { return std::optional<QString>(env.root()); };
        ClaudeExecutor executor(unlaunchable);
        const auto result = awaitTask(executor.run(request()));
        EXPECT_EQ(result->error().kind, ClaudeExecutorError::Kind::launchFailed);
        EXPECT_TRUE(result->error().description().startsWith("Failed to start Claude: "));
    }
}

TEST_F(ClaudeExecutorTest, OneRunAtATimeAndCancelStopsTheProcessGroup) {
    ClaudeExecutor executor(options("slow"));
    auto first = executor.run(request());
    // Reads the file anew on each call, since the script fills it while the test waits. A file
    // that is not there yet counts as no pids.
    const auto pids = [this] {
        QFile file(env.root() + "/pids");
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    };
    // The shell and the command it waits for, both in the process group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pids().size() == 2; }, corvane::test::otherProcessWait));
    // The second run is turned away at once with an error and leaves the first one running.
    const auto second = awaitTask(executor.run(request()));
    EXPECT_EQ(second->error().description(), "Claude execution is already running.");

    // The added step gives the task a value, so that there is something for awaitTask to return.
    awaitTask(executor.cancelAll().then([] { return true; }));
    const auto result = awaitTask(std::move(first));
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, ClaudeExecutorError::Kind::cancelled)
        << "the process ended by the stop signal is no failure";
    EXPECT_FALSE(executor.isRunning());
    // Signal 0 is not delivered; kill() only reports whether the pid still exists. It is polled
    // because a stopped process can take a moment to disappear.
    for (const QString& pid : pids())
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return ::kill(pid.toInt(), 0) != 0; }, corvane::test::otherProcessWait))
            << "pid " << pid.toStdString();
}

TEST_F(ClaudeExecutorTest, NoResumedProcessAfterACancelDuringTheDecision) {
    ClaudeExecutor executor(options("defer"));
    // The handler still answers with the default Accept after this, so the test shows that a
    // cancel outweighs an approval that comes behind it.
    onDecision = [&executor] { executor.cancel(); };
    const auto result = awaitTask(executor.run(request()));
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().kind, ClaudeExecutorError::Kind::cancelled);
    EXPECT_EQ(launches().size(), 1);
    EXPECT_FALSE(executor.isRunning());
}

// However a run with a decided call ends, the decision and the session's standing approval go with it:
// nothing it stored can answer a later call.
TEST_F(ClaudeExecutorTest, ARunsDecisionGoesWithTheRunHoweverItEnds) {
    // A cancel before the answer, a cancel after it but before the call reaches its hook, a
    // resumed process that fails, and a run that ends well.
    enum class Ending { cancelDuringTheQuestion, cancelBeforeTheResumedHook, failedResume, reply };
    const QString gate = env.root() + "/resumed";
    for (const Ending ending : {Ending::cancelDuringTheQuestion, Ending::cancelBeforeTheResumedHook,
                                Ending::failedResume, Ending::reply}) {
        SCOPED_TRACE(int(ending));
        // A marker left by an earlier round would end the wait below at once. The gate file itself
        // is not created in this test, so the hook stays held until the cancel.
        QFile::remove(gate + ".waiting");
        ClaudeExecutor::Options settings = options("defer");
        settings.baseEnvironment = [environment = settings.baseEnvironment, gate, ending] {
            EnvironmentMap map = environment();
            if (ending == Ending::cancelBeforeTheResumedHook)
                map.insert("FAKE_CLAUDE_HOOK_GATE", gate);
            if (ending == Ending::failedResume)
                map.insert("FAKE_CLAUDE_RESUME_FAILS", "1");
            return map;
        };
        ClaudeExecutor executor(settings);
        // Approving for the session leaves two things to clear away: the decision on this call and
        // the standing approval for its tool.
        decision = CodexUserDecision{CodexUserDecision::AcceptForSession{}};
        onDecision = [&] {
            if (ending == Ending::cancelDuringTheQuestion)
                executor.cancel();
        };
        auto running = executor.run(request());
        if (ending == Ending::cancelBeforeTheResumedHook) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return QFile::exists(gate + ".waiting"); }, test::otherProcessWait));
            // Shows that the decision was really stored before the cancel; without this, finding
            // it gone later would prove nothing.
            EXPECT_TRUE(QFile::exists(executor.hookBridge().stateDirectory() + "/sess-1/pending.json"));
            executor.cancel();
        }
        const auto result = awaitTask(std::move(running));
        ASSERT_TRUE(result);
        // Only the last ending gives a reply; the other three must end in an error.
        EXPECT_EQ(bool(*result), ending == Ending::reply);
        EXPECT_FALSE(QFile::exists(executor.hookBridge().stateDirectory() + "/sess-1"));
        // Asked about the same session and tool that were approved, so the next call of Bash would
        // bring up the question again.
        EXPECT_FALSE(executor.approvals().isApprovedForSession("sess-1", "Bash"));
    }
}

// The blank model, the empty session id and the blank file name add neither option nor value,
// while " plan " is passed on with its spaces.
TEST(ClaudeLaunch, EmptyValuesAddNoOptionAndValuesKeepTheirSpaces) {
    ClaudeLaunchOptions launch;
    launch.settings = R"({"hooks":{}})";
    launch.model = " ";
    launch.permissionMode = " plan ";
    launch.resumeSessionID = "";
    launch.systemPromptAppendFile = "  \n";
    EXPECT_EQ(claudeLaunchArguments(launch),
              QStringList({"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                           "--settings", R"({"hooks":{}})", "--permission-mode", " plan "}));
    // Ollama's own model option is trimmed to "m", but what follows "--" belongs to Claude and
    // goes through untouched, so " m " stays there.
    EXPECT_EQ(ollamaLaunchArguments("claude", QString(" m "), {"-p", "--model", " m "}),
              QStringList({"launch", "claude", "--model", "m", "-y", "--", "-p", "--model", " m "}));
}

TEST(ClaudeLaunch, TheEnvironmentKeepsOnlyTheProxysEndpoint) {
    // Holds a key, an endpoint, a token and two model names that must not leak through, and PATH
    // as the one variable that must.
    const EnvironmentMap base{{"ANTHROPIC_API_KEY", "k"},          {"ANTHROPIC_BASE_URL", "u"},
                              {"ANTHROPIC_AUTH_TOKEN", "t"},       {"ANTHROPIC_DEFAULT_OPUS_MODEL", "o"},
                              {"CLAUDE_CODE_SUBAGENT_MODEL", "s"}, {"PATH", "/bin"}};
    // Without a proxy only PATH is left; the model passed in adds no variable.
    EXPECT_EQ(claudeEnvironment(std::nullopt, QString("m"), base), (EnvironmentMap{{"PATH", "/bin"}}));

    // The proxy's token is blank, so a built-in one takes its place, and the model loses its
    // spaces before it is set.
    const auto proxied = claudeEnvironment(ClaudeModelProxy{"http://127.0.0.1:11434", QString("  "), true},
                                           QString(" m "), base);
    EXPECT_EQ(proxied.value("ANTHROPIC_BASE_URL"), "http://127.0.0.1:11434");
    EXPECT_EQ(proxied.value("ANTHROPIC_AUTH_TOKEN"), "tallow-localauth1");
    EXPECT_FALSE(proxied.contains("ANTHROPIC_API_KEY"));
    // All four names get the proxy's model, including the two that `base` had set to something
    // else.
    for (const char* alias : {"ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
                              "ANTHROPIC_DEFAULT_HAIKU_MODEL", "CLAUDE_CODE_SUBAGENT_MODEL"})
        EXPECT_EQ(proxied.value(alias), "m") << alias;
    // A token that is given is trimmed from " tok " to "tok". A blank model sets no alias, so no
    // empty model name is handed on.
    const auto noModel = claudeEnvironment(ClaudeModelProxy{"u", QString(" tok "), true}, QString(" "), base);
    EXPECT_EQ(noModel.value("ANTHROPIC_AUTH_TOKEN"), "tok");
    EXPECT_FALSE(noModel.contains("ANTHROPIC_DEFAULT_SONNET_MODEL"));
}

TEST(ClaudeLaunch, DiagnosticTexts) {
    // Has four lines: a message as plain text, one inside an error, a line that is no JSON, and
    // one with both a result and content parts.
    const QString output =
        "{\"message\":\"m1\"}\n{\"error\":{\"message\":\"m2\"}}\nplain words\n"
        "{\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"m3\"}]},\"result\":\"r\"}";
    // Texts come in the order of the lines, but within the last line the result goes before the
    // content, hence "r" ahead of "m3".
    EXPECT_EQ(jsonDiagnosticText(output), "m1\nm2\nr\nm3");
    EXPECT_EQ(plainOutputLines(output), "plain words");
    // The window title and the colours are removed, each line is trimmed, and the run of blank
    // lines shrinks to one, which leaves "red", an empty line and "next".
    EXPECT_EQ(cleanedDiagnosticText("\x1b]0;title\x07\x1b[1;31m  red \x1b[0m\n\n  \n \nnext"), "red\n\nnext");
    EXPECT_EQ(cleanedDiagnosticText("  \n "), "");
}

} // namespace

namespace {

// Wraps an event in the envelope in which Claude's stream carries partial messages.
QJsonObject streamEvent(QJsonObject inner) {
    return {{"type", "stream_event"}, {"event", inner}};
}

// The start of a tool call. Its id is what holdsCall() is later asked about, and its name tells a
// subagent's launch from an ordinary call.
QJsonObject callStart(const char* id, const char* name) {
    return streamEvent({{"type", "content_block_start"},
                        {"content_block", QJsonObject{{"type", "tool_use"}, {"id", id}, {"name", name}}}});
}

} // namespace

// The agent's own call is held in its hook, rather than deferred, where a deferral would lose it: beside
// background work, or beside a subagent the same message launches, which may start only after the call's
// hook has asked. Its message is read to its end first, so a launch later in the message still counts.
TEST(ClaudeBackgroundWork, AnAgentsCallIsHeldBesideBackgroundWorkOrASubagentItsMessageLaunches) {
    const QJsonObject messageStart =
        streamEvent({{"type", "message_start"}, {"message", QJsonObject{{"id", "msg_1"}}}});
    const QJsonObject messageStop = streamEvent({{"type", "message_stop"}});
    // Reports work already in the background and stands outside any message, so it needs no
    // envelope.
    const QJsonObject backgrounded{
        {"type", "system"}, {"subtype", "task_started"}, {"is_backgrounded", true}};
    // `held` is the expected answer. The last case is false because the launch belongs to a
    // message that has ended and no task was reported as backgrounded.
    const struct {
        const char* name;
        QList<QJsonObject> before;
        QList<QJsonObject> afterTheHookAsks;
        bool held;
    } cases[] = {
        {"alone in its message", {messageStart, callStart("own", "Bash"), messageStop}, {}, false},
        {"beside background work",
         {backgrounded, messageStart, callStart("own", "Bash"), messageStop},
         {},
         true},
        {"before a subagent's launch in its message",
         {messageStart, callStart("own", "Bash"), callStart("agent", "Agent"), messageStop},
         {},
         true},
        {"before a launch that comes after the hook asks",
         {messageStart, callStart("own", "Bash")},
         {callStart("agent", "Task"), messageStop},
         true},
        {"beside a launch in an earlier message",
         {messageStart, callStart("agent", "Agent"), messageStop,
          streamEvent({{"type", "message_start"}, {"message", QJsonObject{{"id", "msg_2"}}}}),
          callStart("own", "Bash"), messageStop},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = std::make_shared<ClaudeBackgroundWork>();
        // Everything Claude had sent by the time the hook asks is read before the question is put.
        for (const QJsonObject& event : c.before)
            work->read(event);
        // Fires only once awaitTask turns the event loop, which is after holdsCall() has begun, so
        // these events arrive while it waits. The lambda shares ownership of `work`, which keeps
        // it alive until then.
        QTimer::singleShot(0, [work, later = c.afterTheHookAsks] {
            for (const QJsonObject& event : later)
                work->read(event);
        });
        // The test waits 30 seconds, less than the 60 given to holdsCall(), so an answer that came
        // only from that limit running out would fail the check below.
        const auto held = awaitTask(ClaudeBackgroundWork::holdsCall(work, "own", std::chrono::seconds(60)),
                                    std::chrono::seconds(30));
        ASSERT_TRUE(held);
        EXPECT_EQ(*held, c.held);
    }
}
