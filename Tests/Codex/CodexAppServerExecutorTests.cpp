#include "Codex/CodexAppServerExecutor.h"
#include "Platform/OneShot.h"
#include "Process/BackgroundCall.h"
#include "Process/ProcessTable.h"
#include "Process/TUIRawCaptureSession.h"
#include "Support/AwaitTask.h"
#include "Support/CodexPortTakers.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/ProcessGroups.h"
#include "Support/ProcessesOnlyProc.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;
using Decision = CodexUserDecision;
using Result = std::expected<CodexExecutionResult, CodexAppServerExecutorError>;

namespace {

class CodexAppServerExecutorTest : public IsolatedTest {
protected:
    CodexAppServerExecutorTest() {
        executor = std::make_unique<CodexAppServerExecutor>(fakeCodexExecutorOptions(server, env.root()));
    }

    CodexRunRequest request(const QString& prompt = "Say hi") {
        CodexRunRequest r;
        r.prompt = prompt;
        r.workingDirectory = env.root();
        r.sandbox = CodexSandboxMode::workspaceWrite;
        r.serverRequestHandler = [this](CodexUserInputRequest question) -> QCoro::Task<Decision> {
            questions << question;
            co_return decision;
        };
        r.progressHandler = [this](ProviderProgressUpdate update) -> QCoro::Task<void> {
            progress << update;
            co_return;
        };
        return r;
    }

    Result run(CodexRunRequest r) {
        auto result = awaitTask(executor->run(std::move(r)), std::chrono::milliseconds(otherProcessWait));
        if (!result)
            return std::unexpected(CodexAppServerExecutorError::websocketFailed("timed out"));
        return *result;
    }

    // The stand-in writes its line once it runs, which may be after the run it serves has ended.
    QStringList launches(qsizetype expected) const {
        (void)QTest::qWaitFor([&] { return FakeCodexAppServer::launches(env.root()).size() >= expected; },
                              otherProcessWait);
        return FakeCodexAppServer::launches(env.root());
    }

    FakeCodexAppServer server;
    std::unique_ptr<CodexAppServerExecutor> executor;
    QList<CodexUserInputRequest> questions;
    QList<ProviderProgressUpdate> progress;
    Decision decision{Decision::Accept{}};
};

QJsonObject notification(const QString& method, const QJsonObject& params) {
    return FakeCodexAppServer::notification(method, params);
}

} // namespace

TEST_F(CodexAppServerExecutorTest, ATurnSendsTheFramesInOrderAndReturnsTheReplyAndUsage) {
    server.turnScript = {
        notification("item/agentMessage/delta", {{"delta", "Hi"}}),
        notification("item/agentMessage/delta", {{"delta", " there"}}),
        notification("thread/tokenUsage/updated",
                     {{"tokenUsage", QJsonObject{{"last", QJsonObject{{"inputTokens", 12},
                                                                      {"cachedInputTokens", 2},
                                                                      {"outputTokens", 3}}}}}}),
        notification("item/completed", {{"item", QJsonObject{{"type", "agentMessage"},
                                                             {"text", "Hi there!"},
                                                             {"phase", "final_answer"}}}}),
        FakeCodexAppServer::turnCompleted(),
    };
    const Result result = run(request("Say hi"));
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result->message, "Hi there!");
    EXPECT_EQ(result->threadID, "thread-1");
    ASSERT_TRUE(result->usage);
    EXPECT_EQ(result->usage->inputTokens, 12);
    EXPECT_EQ(result->usage->cachedInputTokens, 2);
    EXPECT_EQ(result->usage->outputTokens, 3);
    // The log holds every message received during the turn, one compact sorted-key text per line.
    const QStringList log = result->stdoutText.split('\n');
    ASSERT_EQ(log.size(), 7);
    EXPECT_EQ(log.first(), R"({"id":2,"result":{"thread":{"id":"thread-1"}}})");

    ASSERT_EQ(server.received.size(), 3);
    const QJsonObject initialize = server.received[0];
    EXPECT_EQ(initialize,
              (QJsonObject{
                  {"id", 1},
                  {"method", "initialize"},
                  {"params", QJsonObject{{"clientInfo", QJsonObject{{"name", "Corvane"}, {"version", "0.1"}}},
                                         {"capabilities", QJsonObject{{"experimentalApi", true}}}}}}));
    EXPECT_EQ(server.received[1],
              (QJsonObject{{"id", 2},
                           {"method", "thread/start"},
                           {"params", QJsonObject{{"cwd", env.root()},
                                                  {"model", QJsonValue::Null},
                                                  {"modelReasoningEffort", QJsonValue::Null},
                                                  {"sandbox", "workspace-write"},
                                                  {"approvalPolicy", "on-request"},
                                                  {"approvalsReviewer", "user"},
                                                  {"sessionStartSource", "startup"},
                                                  {"personality", "pragmatic"},
                                                  {"ephemeral", true}}}}));
    EXPECT_EQ(
        server.received[2],
        (QJsonObject{
            {"id", 3},
            {"method", "turn/start"},
            {"params", QJsonObject{{"threadId", "thread-1"},
                                   {"input", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Say hi"}}}},
                                   {"cwd", env.root()},
                                   {"model", QJsonValue::Null},
                                   {"modelReasoningEffort", QJsonValue::Null},
                                   {"approvalPolicy", "on-request"}}}}));
    EXPECT_EQ(progress,
              (QList<ProviderProgressUpdate>{{ProviderProgressUpdate::StreamingResponse{"Hi"}},
                                             {ProviderProgressUpdate::StreamingResponse{"Hi there"}},
                                             {ProviderProgressUpdate::StatusUpdate{""}}}));
    // Started to demand the key of what connects, the key kept where only this user reads it.
    const QStringList launched = launches(1);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched[0].startsWith(
        "app-server --listen ws://127.0.0.1:" + QString::number(server.port()) +
        " --ws-auth capability-token --ws-token-file " + env.root() + "/runtime/Corvane/codex/app-server-"))
        << launched[0].toStdString();
    ASSERT_EQ(server.authorizationHeaders.size(), 1);
    EXPECT_TRUE(server.authorizationHeaders[0].startsWith("Bearer "));
}

TEST_F(CodexAppServerExecutorTest, BypassAndResumeShapeTheThreadRequest) {
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    auto r = request();
    r.bypassApprovalsAndSandbox = true;
    r.sandbox = CodexSandboxMode::readOnly;
    r.threadID = " t-9 ";
    r.model = "  ";
    r.reasoningEffort = "high";
    ASSERT_TRUE(run(r));
    const QJsonObject params = server.receivedWithMethod("thread/resume").value(0).value("params").toObject();
    EXPECT_EQ(params.value("threadId"), " t-9 ");
    EXPECT_EQ(params.value("sandbox"), "danger-full-access");
    EXPECT_EQ(params.value("approvalPolicy"), "never");
    EXPECT_EQ(params.value("model"), QJsonValue::Null);
    EXPECT_EQ(params.value("modelReasoningEffort"), "high");
    EXPECT_FALSE(params.contains("ephemeral"));
    EXPECT_EQ(
        server.receivedWithMethod("turn/start").value(0).value("params").toObject().value("approvalPolicy"),
        "never");
}

TEST_F(CodexAppServerExecutorTest, ApprovalsAreAnsweredInTheirMethodsDecisionForm) {
    decision = Decision{Decision::AcceptForSession{}};
    server.turnScript = {
        QJsonObject{{"id", 50},
                    {"method", "item/commandExecution/requestApproval"},
                    {"params", QJsonObject{{"command", "make"}}}},
        QJsonObject{{"id", "legacy-7"},
                    {"method", "execCommandApproval"},
                    {"params", QJsonObject{{"command", "make"}}}},
        // Without object params the server would wait for ever: it gets an error reply.
        QJsonObject{{"id", 52}, {"method", "item/fileChange/requestApproval"}},
        FakeCodexAppServer::turnCompleted(),
    };
    ASSERT_TRUE(run(request()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.receivedReplies().size() == 3; }, otherProcessWait));
    const auto replies = server.receivedReplies();
    EXPECT_EQ(replies[0],
              (QJsonObject{{"id", 50}, {"result", QJsonObject{{"decision", "acceptForSession"}}}}));
    EXPECT_EQ(replies[1], (QJsonObject{{"id", "legacy-7"},
                                       {"result", QJsonObject{{"decision", "approved_for_session"}}}}));
    EXPECT_EQ(replies[2].value("id"), 52);
    EXPECT_EQ(replies[2].value("error").toObject().value("code"), -32602);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0].title, "Codex command approval");
}

TEST_F(CodexAppServerExecutorTest, OneServerServesRunsWhileTheSettingsMatch) {
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    ASSERT_TRUE(run(request()));
    ASSERT_TRUE(run(request()));
    EXPECT_EQ(launches(1).size(), 1);

    // A request naming a model the server was not started with needs a new one; leaving it out again
    // is served by that one.
    auto withModel = request();
    withModel.model = "gpt-test";
    ASSERT_TRUE(run(withModel));
    EXPECT_EQ(launches(2).size(), 2);
    ASSERT_TRUE(run(request()));
    EXPECT_EQ(launches(2).size(), 2);

    // A proxied server must not serve native Codex afterwards, nor the reverse.
    auto proxied = request();
    proxied.proxy =
        CodexModelProxy{"ollama", "Ollama", "http://127.0.0.1:11434/v1", "responses", std::nullopt};
    ASSERT_TRUE(run(proxied));
    EXPECT_EQ(launches(3).size(), 3);
    EXPECT_TRUE(launches(3).value(2).startsWith(
        "-c model_provider=\"ollama\" -c model_providers.ollama.name=\"Ollama\""));
    ASSERT_TRUE(run(request()));
    EXPECT_EQ(launches(4).size(), 4);

    auto elsewhere = request();
    elsewhere.workingDirectory = env.home();
    ASSERT_TRUE(run(elsewhere));
    EXPECT_EQ(launches(5).size(), 5);
}

TEST_F(CodexAppServerExecutorTest, ASecondRunWhileOneIsInFlightIsRefused) {
    server.turnScript = {notification("item/agentMessage/delta", {{"delta", "working"}})};
    bool firstDone = false;
    std::optional<Result> first;
    auto task = executor->run(request()).then([&](Result result) {
        first = result;
        firstDone = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty(); }, otherProcessWait));
    const Result second = run(request());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().description(), "Codex execution is already running.");
    server.send(FakeCodexAppServer::turnCompleted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, otherProcessWait));
    EXPECT_TRUE(*first);
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    EXPECT_TRUE(run(request()));
}

TEST_F(CodexAppServerExecutorTest, FailedTurnsAndTheCompactFallback) {
    server.turnScript = {FakeCodexAppServer::notification(
        "turn/completed", {{"turn", QJsonObject{{"status", "failed"},
                                                {"error", QJsonObject{{"message", "model exploded"}}}}}})};
    const Result failed = run(request());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "Codex turn failed: model exploded");

    server.turnScript = {
        notification("item/agentMessage/delta", {{"delta", "partial answer\n"}}),
        FakeCodexAppServer::notification(
            "turn/completed",
            {{"turn", QJsonObject{{"status", "failed"}, {"error", "Remote Compact Task failed"}}}}),
    };
    const Result accepted = run(request());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->message, "partial answer");

    // Exact status comparison: "Failed" is a completed turn.
    server.turnScript = {FakeCodexAppServer::turnCompleted("Failed")};
    EXPECT_TRUE(run(request()));
}

TEST_F(CodexAppServerExecutorTest, AServerThatDiesMidTurnEndsTheTurnWithAnError) {
    server.turnScript = {notification("item/agentMessage/delta", {{"delta", "working"}})};
    std::optional<Result> result;
    auto task = executor->run(request()).then([&](Result r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty(); }, otherProcessWait));
    const auto pid = executor->serverProcessID();
    ASSERT_TRUE(pid);
    ::kill(pid_t(*pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, CodexAppServerExecutorError::Kind::websocketFailed);

    // The next run starts a fresh server.
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    EXPECT_TRUE(run(request()));
    EXPECT_EQ(launches(2).size(), 2);
}

// The approval waits for nobody once its server is gone: the run ends at once and says what went.
TEST_F(CodexAppServerExecutorTest, AServerGoneWhileItsQuestionIsOpenEndsTheRunAtOnce) {
    server.turnScript = {QJsonObject{{"id", 70},
                                     {"method", "item/commandExecution/requestApproval"},
                                     {"params", QJsonObject{{"command", "make install"}, {"cwd", "/work"}}}}};
    OneShot<Decision> neverAnswered;
    bool asked = false;
    auto r = request();
    r.serverRequestHandler = [&asked, neverAnswered](CodexUserInputRequest) -> QCoro::Task<Decision> {
        asked = true;
        co_return (co_await OneShot<Decision>(neverAnswered)).value_or(Decision{Decision::Cancel{}});
    };
    std::optional<Result> result;
    auto task = executor->run(std::move(r)).then([&](Result ended) { result = ended; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, otherProcessWait));
    const auto pid = executor->serverProcessID();
    ASSERT_TRUE(pid);
    ::kill(pid_t(*pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().description(),
              "Codex app-server websocket failed: The Codex app-server was stopped by signal 9. Its question "
              "was left unanswered: Codex command approval.");
    EXPECT_TRUE(server.receivedReplies().isEmpty());
    EXPECT_FALSE(executor->hasConnection());

    // The next request starts a fresh server.
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    EXPECT_TRUE(run(request()));
    EXPECT_EQ(launches(2).size(), 2);
}

// The npm wrapper runs the native app-server as its child: killed alone, it takes that child with it.
TEST_F(CodexAppServerExecutorTest, ALauncherKilledAloneTakesWhatItStartedWithIt) {
    const QString launcher = env.root() + "/launcher";
    QFile script(launcher);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = \"--help\" ] && echo '--ws-auth capability-token "
                 "--ws-token-file' && exit 0; done\n"
                 "sleep 600 &\nwait\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
    options.executableLookup = [launcher] { return std::optional<QString>(launcher); };
    executor = std::make_unique<CodexAppServerExecutor>(options);
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    ASSERT_TRUE(run(request()));
    const auto group = executor->serverProcessID();
    ASSERT_TRUE(group);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return livingProcessesInGroup(*group).size() == 2; }, otherProcessWait));

    ::kill(pid_t(*group), SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return livingProcessesInGroup(*group).isEmpty(); }, otherProcessWait))
        << "left behind: " << livingProcessesInGroup(*group).size();
    // And the next request is served by a new one.
    EXPECT_TRUE(run(request()));
}

// A server grows with the turns it serves: once idle after its turns, or past its size, it is closed,
// and the next request starts a fresh one that serves as before.
TEST_F(CodexAppServerExecutorTest, AnIdleServerIsStartedAgainAfterItsTurnsOrPastItsSize) {
    struct Case {
        const char* name;
        int turns;
        qint64 residentBytes;
        int runsPerServer;
    };
    for (const Case& c : {Case{"after its turns", 2, CodexAppServerExecutor::residentBytesBeforeRestart, 2},
                          Case{"past its size", 1000, 1, 1}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(env.root() + "/launches.log");
        CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
        options.turnsBeforeRestart = c.turns;
        options.residentBytesBeforeRestart = c.residentBytes;
        executor = std::make_unique<CodexAppServerExecutor>(options);
        server.turnScript = {notification("item/agentMessage/delta", {{"delta", "Done"}}),
                             FakeCodexAppServer::turnCompleted()};
        for (int turn = 1; turn <= 2 * c.runsPerServer; ++turn) {
            const Result result = run(request());
            ASSERT_TRUE(result) << result.error().description().toStdString();
            EXPECT_EQ(result->message, "Done");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return executor->hasConnection() == (turn % c.runsPerServer != 0); }, otherProcessWait))
                << "turn " << turn;
        }
        EXPECT_EQ(launches(2).size(), 2);
    }
}

TEST_F(CodexAppServerExecutorTest, CancellingStopsTheServerGroupAndTheRun) {
    server.turnScript = {notification("item/agentMessage/delta", {{"delta", "working"}})};
    std::optional<Result> result;
    auto task = executor->run(request()).then([&](Result r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty(); }, otherProcessWait));
    const auto pid = executor->serverProcessID();
    ASSERT_TRUE(pid);
    executor->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait));
    ASSERT_FALSE(*result);
    // Stopped on purpose, not failed: not the closed websocket the stop looks like from inside.
    EXPECT_EQ(result->error().kind, CodexAppServerExecutorError::Kind::cancelled);
    EXPECT_FALSE(executor->isRunning());
    // SIGTERM reaches the group: the stand-in's sleep ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(*pid), 0) != 0; }, otherProcessWait));
}

TEST_F(CodexAppServerExecutorTest, ErrorsBeforeTheTurn) {
    server.onMessage = [&](const QJsonObject& message) {
        const QString method = message.value("method").toString();
        if (method == "initialize")
            server.send({{"id", message.value("id")}, {"result", QJsonObject()}});
        else if (method == "thread/start")
            // A response with a text id still answers, and a missing thread id fails the run.
            server.send({{"id", QString::number(message.value("id").toInt())}, {"result", QJsonArray{1}}});
    };
    const Result noThread = run(request());
    ASSERT_FALSE(noThread);
    EXPECT_EQ(noThread.error().description(),
              "Codex app-server request failed: thread/start did not return a thread id.");
    EXPECT_TRUE(server.receivedWithMethod("turn/start").isEmpty());

    server.ready = false;
    executor->tearDownConnection();
    // A server that never becomes ready is told after a few probes: each of them waits for the server's
    // answer, which a busy machine, or a sanitized build, slows to where the usual fifty outlast a wait.
    CodexAppServerExecutor::Options impatient = fakeCodexExecutorOptions(server, env.root());
    impatient.readinessProbes = 5;
    executor = std::make_unique<CodexAppServerExecutor>(impatient);
    const Result notReady = run(request());
    ASSERT_FALSE(notReady);
    EXPECT_EQ(notReady.error().kind, CodexAppServerExecutorError::Kind::serverNotReady);

    CodexAppServerExecutor::Options missing;
    missing.executableLookup = [] { return std::optional<QString>(); };
    CodexAppServerExecutor nothing(missing);
    const auto notInstalled = awaitTask(nothing.run(request()));
    ASSERT_TRUE(notInstalled);
    EXPECT_EQ(notInstalled->error().kind, CodexAppServerExecutorError::Kind::notInstalled);
}

// Another program on the port the executor chose hears nothing of the run (CodexPortTakers): the executor
// finds that the server it started does not hold the port, stops it and tries another port, and says so
// when no other can be had.
TEST_F(CodexAppServerExecutorTest, AnotherProgramOnTheChosenPortHearsNothingOfTheRun) {
    CodexPortTakers takers;
    ASSERT_TRUE(takers.valid());
    for (const CodexPortTakers::Taker& taker : takers.takers()) {
        SCOPED_TRACE(taker.name);
        const quint16 taken = taker.port;
        CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
        // The taken port is asked about as it is; the fake server's is this program's own.
        const auto ownPort = options.portHolder;
        options.portHolder = [taken, ownPort](quint16 asked, qint64 serverProcess) {
            return asked == taken ? loopbackPortHolder(asked, serverProcess) : ownPort(asked, serverProcess);
        };
        {
            SCOPED_TRACE("no other port");
            options.portChooser = [taken](const QList<quint16>& tried) {
                return tried.isEmpty() ? std::optional<quint16>(taken) : std::nullopt;
            };
            CodexAppServerExecutor alone(options);
            const auto result = awaitTask(alone.run(request()), std::chrono::milliseconds(otherProcessWait));
            ASSERT_TRUE(result && !*result);
            EXPECT_EQ(result->error().description(),
                      "Codex app-server could not get a port of its own: other programs hold " +
                          QString::number(taken) + ".");
            EXPECT_FALSE(alone.hasConnection());
        }
        {
            SCOPED_TRACE("another port");
            server.turnScript = {FakeCodexAppServer::turnCompleted()};
            const qsizetype handshakes = server.authorizationHeaders.size();
            options.portChooser = [taken, free = server.port()](const QList<quint16>& tried) {
                return std::optional<quint16>(tried.isEmpty() ? taken : free);
            };
            CodexAppServerExecutor retrying(options);
            const auto result =
                awaitTask(retrying.run(request()), std::chrono::milliseconds(otherProcessWait));
            ASSERT_TRUE(result && *result) << (result ? result->error().description().toStdString() : "");
            EXPECT_EQ(server.authorizationHeaders.size(), handshakes + 1);
        }
    }
    takers.expectHeardNothing();
    EXPECT_EQ(server.receivedWithMethod("initialize").size(), 3);
}

// Under a /proc that shows processes alone, as a hardened service mounts it, the server is found holding
// its port through this program's own view of the network.
TEST_F(CodexAppServerExecutorTest, TheServerIsFoundOnItsPortUnderAProcThatShowsProcessesAlone) {
    const ProcessesOnlyProc processesOnly({QCoreApplication::applicationPid()});
    CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
    options.portHolder = [root = processesOnly.root()](quint16 port, qint64) {
        return loopbackPortHolder(port, QCoreApplication::applicationPid(), root);
    };
    CodexAppServerExecutor hardened(options);
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    const auto result = awaitTask(hardened.run(request()), std::chrono::milliseconds(otherProcessWait));
    ASSERT_TRUE(result && *result) << (result ? result->error().description().toStdString() : "");
    EXPECT_EQ(server.receivedWithMethod("turn/start").size(), 1);
}

// A bridge killed outright leaves its server's token file behind: the next launch removes it. It leaves the
// files of servers other bridges still run: one of another executor's, and one another process holds as a
// bridge does; and each server's file goes with it.
TEST_F(CodexAppServerExecutorTest, ALaunchRemovesTokenFilesOfGoneServersAndKeepsLiveOnes) {
    const QString tokens = env.root() + "/runtime/Corvane/codex";
    const auto tokenFiles = [&] { return QDir(tokens).entryList(QDir::Files | QDir::System); };
    FakeCodexAppServer liveServer;
    liveServer.turnScript = {FakeCodexAppServer::turnCompleted()};
    ASSERT_TRUE(QDir().mkpath(env.root() + "/live"));
    CodexAppServerExecutor live(fakeCodexExecutorOptions(liveServer, env.root() + "/live", true));
    const auto liveResult = awaitTask(live.run(request()), std::chrono::milliseconds(otherProcessWait));
    ASSERT_TRUE(liveResult && *liveResult);
    const QStringList liveFiles = tokenFiles();
    ASSERT_EQ(liveFiles.size(), 1);

    // Another bridge's, locked by a process of its own until it is killed.
    const QString held = "app-server-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".token";
    QProcess owner;
    owner.start("/bin/sh", {"-c", "exec 9>\"$0\" && flock 9 && exec sleep 600", tokens + "/" + held});
    ASSERT_TRUE(owner.waitForStarted(otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto status = processStatus(owner.processId());
            return status && status->name == "sleep";
        },
        otherProcessWait));

    executor = std::make_unique<CodexAppServerExecutor>(fakeCodexExecutorOptions(server, env.root(), true));
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    ASSERT_TRUE(run(request()));
    QStringList all = tokenFiles();
    EXPECT_EQ(all.size(), 3) << all.join(' ').toStdString();
    EXPECT_TRUE(all.contains(liveFiles[0]));
    EXPECT_TRUE(all.contains(held));
    ASSERT_EQ(server.authorizationHeaders.size(), 1);
    EXPECT_TRUE(server.authorizationHeaders[0].startsWith("Bearer "));

    owner.kill();
    ASSERT_TRUE(owner.waitForFinished(otherProcessWait));
    executor->tearDownConnection();
    ASSERT_TRUE(run(request()));
    all = tokenFiles();
    EXPECT_EQ(all.size(), 2) << all.join(' ').toStdString();
    EXPECT_TRUE(all.contains(liveFiles[0]));
    EXPECT_FALSE(all.contains(held));

    executor->tearDownConnection();
    EXPECT_EQ(tokenFiles(), liveFiles);
    live.tearDownConnection();
    EXPECT_TRUE(tokenFiles().isEmpty());
}

TEST(CodexJsonRpc, ResponseIDsMatchAsNumberTruncationOrDecimalText) {
    EXPECT_TRUE(responseIDMatches(7, 7));
    EXPECT_TRUE(responseIDMatches(7.9, 7));
    EXPECT_TRUE(responseIDMatches("7", 7));
    EXPECT_FALSE(responseIDMatches(8, 7));
    EXPECT_FALSE(responseIDMatches(" 7", 7));
    EXPECT_FALSE(responseIDMatches(QJsonValue(), 7));
}

TEST_F(CodexAppServerExecutorTest, TheRequestWaitSkipsOtherIdsAndReadsResultsLoosely) {
    server.onMessage = [&](const QJsonObject& message) {
        const QJsonValue id = message.value("id");
        const QString method = message.value("method").toString();
        if (method == "initialize") {
            server.send({{"id", id.toInt() + 1}, {"result", QJsonObject{{"wrong", true}}}});
            // The awaited id with a method is a server request, answered through the handler.
            server.send({{"id", id}, {"method", "item/tool/requestUserInput"}, {"params", QJsonObject()}});
            server.send({{"id", double(id.toInt()) + 0.0}, {"error", "just text"}, {"result", QJsonArray{}}});
        } else if (method == "thread/start") {
            server.send({{"id", id},
                         {"error", QJsonObject{{"code", -1}, {"message", "no threads today"}}},
                         {"result", QJsonObject{{"thread", QJsonObject{{"id", "t"}}}}}});
        }
    };
    const Result result = run(request());
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error().description(),
        "Codex app-server request failed: {\n    \"code\": -1,\n    \"message\": \"no threads today\"\n}");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].title, "Codex input request");
    // The connection stays after an error response: the next run reuses it.
    EXPECT_TRUE(executor->hasConnection());
}

TEST_F(CodexAppServerExecutorTest, TheRawCaptureHoldsEachMessageOnceWithItsNote) {
    server.turnScript = {notification("item/agentMessage/delta", {{"delta", "x"}}),
                         FakeCodexAppServer::turnCompleted()};
    QList<TUIRawLogEntry> entries;
    TUIRawCaptureSession capture(TUIRawCaptureMetadata::forAgent(AgentProvider::codex, {"codex"}),
                                 [&](const TUIRawLogEntry& entry) { entries << entry; });
    auto r = request();
    r.rawLog = &capture;
    const Result result = run(r);
    ASSERT_TRUE(result);
    QStringList websocket;
    for (const TUIRawLogEntry& entry : entries)
        if (entry.note == "codex.websocket")
            websocket << entry.raw.value_or(QString());
    EXPECT_EQ(websocket, result->stdoutText.split('\n'));
    EXPECT_EQ(websocket.size(), 4);
}

namespace {

// Stands in for the learned progress interpretation: one scripted answer per notification.
class ScriptedObserver : public CodexProgressObserver {
public:
    explicit ScriptedObserver(QList<QList<ProviderProgressUpdate>> answers) : m_answers(std::move(answers)) {}
    QList<ProviderProgressUpdate> observe(const QString&, const std::optional<OrderedJsonObject>&,
                                          const QDateTime&) override {
        return m_answers.isEmpty() ? QList<ProviderProgressUpdate>{} : m_answers.takeFirst();
    }

private:
    QList<QList<ProviderProgressUpdate>> m_answers;
};

} // namespace

TEST_F(CodexAppServerExecutorTest, TheProgressObserverReplacesUpdatesByTheTransportsRule) {
    const ProviderProgressUpdate fileChange{
        ProviderProgressUpdate::FileChange{BridgeFileChangeSummary::reported("a", "a", 1, 0, "+x")}};
    const ProviderProgressUpdate status{ProviderProgressUpdate::StatusUpdate{"observed"}};
    CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
    options.progressObserverFactory = [&](const QString& threadID) {
        EXPECT_EQ(threadID, "thread-1");
        // For: an unknown notification (handler: nothing), the same again, and turn/completed.
        return std::make_unique<ScriptedObserver>(
            QList<QList<ProviderProgressUpdate>>{{fileChange}, {fileChange, status}, {}});
    };
    executor = std::make_unique<CodexAppServerExecutor>(options);
    server.turnScript = {notification("custom/event", {}), notification("custom/event", {}),
                         FakeCodexAppServer::turnCompleted()};
    ASSERT_TRUE(run(request()));
    EXPECT_EQ(progress, (QList<ProviderProgressUpdate>{
                            fileChange, status, {ProviderProgressUpdate::StatusUpdate{""}}}));

    progress.clear();
    auto without = request();
    without.useMLProgressAdapter = false;
    ASSERT_TRUE(run(without));
    EXPECT_EQ(progress, (QList<ProviderProgressUpdate>{{ProviderProgressUpdate::StatusUpdate{""}}}));
}

// The executor goes with its runtime, which may be torn down at any wait of a run. The run then ends as
// cancelled without touching the executor again, and the server hears nothing more from it.
TEST_F(CodexAppServerExecutorTest, ARunWhoseExecutorGoesAtAnyWaitEndsAsCancelled) {
    enum class Wait { readiness, readinessProbe, userAnswer, progressUpdate, serverFrame };
    for (const Wait wait :
         {Wait::readiness, Wait::readinessProbe, Wait::userAnswer, Wait::progressUpdate, Wait::serverFrame}) {
        SCOPED_TRACE(int(wait));
        auto options = fakeCodexExecutorOptions(server, env.root());
        // Long enough that the executor goes while the readiness wait sleeps between probes; the probe
        // case goes while a probe the server never answers is on its way.
        options.readinessInterval = std::chrono::milliseconds(2000);
        executor = std::make_unique<CodexAppServerExecutor>(options);
        server.received.clear();
        server.readinessProbes = 0;
        server.ready = wait != Wait::readiness;
        server.holdReadiness = wait == Wait::readinessProbe;
        server.turnScript = {notification("item/agentMessage/delta", {{"delta", "working"}})};
        if (wait == Wait::userAnswer)
            server.turnScript = {QJsonObject{{"id", 60},
                                             {"method", "item/commandExecution/requestApproval"},
                                             {"params", QJsonObject{{"command", "make"}}}}};

        OneShot<bool> answer;
        bool held = false;
        CodexRunRequest r = request();
        r.serverRequestHandler = [&, answer](CodexUserInputRequest) -> QCoro::Task<Decision> {
            held = true;
            co_await answer;
            co_return Decision{Decision::Accept{}};
        };
        r.progressHandler = [&, answer](ProviderProgressUpdate update) -> QCoro::Task<void> {
            progress << update;
            if (wait == Wait::progressUpdate) {
                held = true;
                co_await answer;
            }
        };
        std::optional<Result> result;
        auto task = executor->run(std::move(r)).then([&](Result done) { result = done; });

        if (wait == Wait::readiness || wait == Wait::readinessProbe) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.readinessProbes >= 1; }, otherProcessWait));
            QTest::qWait(300);
        } else if (wait == Wait::serverFrame) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty(); }, otherProcessWait));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return held; }, otherProcessWait));
        }
        const qsizetype heard = server.received.size();
        executor.reset();
        answer.fulfil(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait));
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().kind, CodexAppServerExecutorError::Kind::cancelled);
        holdStill([&] { return server.received.size(); }, std::chrono::milliseconds(100));
        EXPECT_EQ(server.received.size(), heard);
        progress.clear();
    }
}

// Asking the CLI whether it takes a capability token may take seconds (the npm wrapper starts node, a
// loaded machine): the prompt's way neither holds the main thread for it nor makes a cancel, or the
// executor's going, wait for its end. The CLI here answers only once the test lets it go, after both.
TEST_F(CodexAppServerExecutorTest, AskingTheCLIForItsOptionsHoldsNeitherTheMainThreadNorACancel) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "executor gone");
        // Each round's CLI has files of its own: the last round's may still be on its way out.
        const QString round = env.root() + (cancelled ? "/cancelled" : "/gone");
        ASSERT_TRUE(QDir().mkpath(round));
        const QString slowCodex = round + "/slow-codex";
        const QString go = round + "/go";
        const QString asked = round + "/asked";
        const QString answered = round + "/answered";
        QFile script(slowCodex);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Held until the test lets it go; after a while it goes by itself, so that a fault fails the test
        // rather than hanging it.
        script.write(QStringLiteral("#!/bin/sh\n: > '%1'\ni=0\nwhile [ ! -e '%2' ] && [ $i -lt 600 ]; do "
                                    "sleep 0.05; i=$((i+1)); done\n: > '%3'\n")
                         .arg(asked, go, answered)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
        options.executableLookup = [slowCodex] { return std::optional<QString>(slowCodex); };

        auto slow = std::make_unique<CodexAppServerExecutor>(options);
        auto running = slow->run(request());
        EXPECT_FALSE(QFile::exists(answered)) << "the main thread waited for the CLI";
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(asked); }, otherProcessWait));
        if (cancelled)
            slow->cancel();
        else
            slow.reset();
        const auto ended = awaitTask(std::move(running), std::chrono::milliseconds(otherProcessWait));
        EXPECT_FALSE(QFile::exists(answered)) << "the end waited for the CLI";
        QFile letGo(go);
        ASSERT_TRUE(letGo.open(QIODevice::WriteOnly));
        ASSERT_TRUE(ended && !*ended);
        EXPECT_EQ(ended->error().kind, CodexAppServerExecutorError::Kind::cancelled);
        // The CLI let go ends, and so does the work that asked it, before the next round or the program's
        // end: what it left suspended would be a leak.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return QFile::exists(answered) && BackgroundThreads::waitForAll(std::chrono::milliseconds(0));
            },
            otherProcessWait));
        QCoreApplication::sendPostedEvents();
    }
}

namespace {

// A launch that has no key to demand of what connects to its server.
struct KeylessLaunch {
    const char* name;
    // Lays the folders out; false when it cannot be laid out.
    std::function<bool(IsolatedEnvironment&)> layout;
    bool codexOffersKey;
    const char* reason;
};

const KeylessLaunch keylessLaunches[] = {
    {"HomeAnyoneMayWrite",
     [](IsolatedEnvironment& env) {
         env.unsetVariable("XDG_RUNTIME_DIR");
         return ::chmod(QFile::encodeName(env.home()).constData(), 0777) == 0;
     },
     true, "is writable by other users"},
    {"CodexThatCannotDemandAKey", [](IsolatedEnvironment&) { return true; }, false,
     "names no --ws-auth capability-token"},
};

class KeylessLaunchTest : public CodexAppServerExecutorTest,
                          public ::testing::WithParamInterface<KeylessLaunch> {};

// Every user of the machine can read the server's port from its command line: a server that demands no key
// is theirs to drive. Without a private key, or a Codex that demands it, the run ends with why, and no
// server is started.
TEST_P(KeylessLaunchTest, NoKeyNoServer) {
    const KeylessLaunch& the = GetParam();
    ASSERT_TRUE(the.layout(env));
    executor = std::make_unique<CodexAppServerExecutor>(
        fakeCodexExecutorOptions(server, env.root(), the.codexOffersKey));
    server.turnScript = {FakeCodexAppServer::turnCompleted()};
    const Result result = run(request());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CodexAppServerExecutorError::Kind::launchFailed);
    EXPECT_TRUE(result.error().description().contains(QLatin1String(the.reason)))
        << result.error().description().toStdString();
    EXPECT_FALSE(executor->hasConnection());
    EXPECT_TRUE(server.received.isEmpty());
    EXPECT_TRUE(FakeCodexAppServer::launches(env.root()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeylessLaunchTest, ::testing::ValuesIn(keylessLaunches),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
