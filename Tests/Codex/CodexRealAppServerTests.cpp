#include "Codex/CodexAppServerExecutor.h"
#include "Codex/CodexSettings.h"
#include "Platform/InMemorySettingsStore.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/LoopbackListeners.h"
#include "Support/AwaitTask.h"
#include "Support/CodexPortTakers.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The real Codex's app-server, which comes up in well under a second alone, took over five seconds (the
// program's whole readiness budget) beside a build: these tests are about its turns, so they wait longer.
CodexAppServerExecutor::Options realCodexOptions(const QString& codex) {
    CodexAppServerExecutor::Options options;
    options.executableLookup = [codex] { return std::optional<QString>(codex); };
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    options.readinessProbes = 600;
    return options;
}

// The real Codex pointed at a model stand-in that answers "Four.", asked a question in a project of its own.
struct TwoPlusTwo {
    IsolatedEnvironment env;
    FakeResponsesServer model;
    CodexRunRequest request;
};

// Wrapped in ASSERT_NO_FATAL_FAILURE: a set-up that fails ends the test.
void prepare(TwoPlusTwo& turn) {
    turn.model.replyText = QStringLiteral("Four.");
    ASSERT_TRUE(pointCodexAtFakeModel(turn.env, turn.model.baseURL()));
    const QString project = turn.env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));
    turn.request.prompt = "What is two plus two?";
    turn.request.workingDirectory = project;
    turn.request.sandbox = CodexSandboxMode::readOnly;
}

} // namespace

TEST(CodexRealAppServer, TheRealCodexCompletesATurnAgainstAFakeModel) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    TwoPlusTwo turn;
    ASSERT_NO_FATAL_FAILURE(prepare(turn));
    CodexAppServerExecutor executor(realCodexOptions(*codex));

    CodexRunRequest& request = turn.request;
    request.serverRequestHandler = [](CodexUserInputRequest) -> QCoro::Task<CodexUserDecision> {
        co_return CodexUserDecision{CodexUserDecision::Decline{}};
    };
    QList<ProviderProgressUpdate> progress;
    request.progressHandler = [&](ProviderProgressUpdate update) -> QCoro::Task<void> {
        progress << update;
        co_return;
    };
    const auto result = awaitTask(executor.run(request), std::chrono::seconds(60));
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result) << result->error().description().toStdString();
    EXPECT_EQ((*result)->message, "Four.");
    ASSERT_TRUE((*result)->usage);
    EXPECT_EQ((*result)->usage->inputTokens, 42);
    EXPECT_EQ((*result)->usage->cachedInputTokens, 7);
    EXPECT_EQ((*result)->usage->outputTokens, 5);
    EXPECT_FALSE(turn.model.requests.isEmpty());

    // This Codex offers websocket authentication, so the server was started to demand the token.
    const auto pid = executor.serverProcessID();
    ASSERT_TRUE(pid);
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(*pid));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    EXPECT_TRUE(arguments.contains(QByteArray("--ws-auth\0capability-token\0--ws-token-file", 42)))
        << QString::fromUtf8(arguments).replace(QChar(0), ' ').toStdString();
    const QList<QByteArray> parts = arguments.split('\0');
    const QString tokenFile = QString::fromLocal8Bit(parts.value(parts.indexOf("--ws-token-file") + 1));
    EXPECT_EQ(unixMode(tokenFile), 0600);
    executor.tearDownConnection();
    EXPECT_FALSE(QFile::exists(tokenFile));
}

// The real app-server closed after its turns, and the next turn served as before by a fresh one, which
// takes a token of its own; nothing of the first is left.
TEST(CodexRealAppServer, AServerStartedAgainAfterItsTurnsServesTheNextTurnAsBefore) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    TwoPlusTwo turn;
    ASSERT_NO_FATAL_FAILURE(prepare(turn));
    CodexAppServerExecutor::Options options = realCodexOptions(*codex);
    options.turnsBeforeRestart = 1;
    CodexAppServerExecutor executor(options);
    QList<qint64> servers;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto started = executor.run(turn.request);
        // The server of the run, while the run goes on.
        (void)QTest::qWaitFor([&] { return executor.serverProcessID().has_value(); }, 60'000);
        servers << executor.serverProcessID().value_or(0);
        const auto result = awaitTask(std::move(started), std::chrono::seconds(60));
        ASSERT_TRUE(result);
        ASSERT_TRUE(*result) << result->error().description().toStdString();
        EXPECT_EQ((*result)->message, "Four.");
        EXPECT_FALSE(executor.hasConnection());
    }
    ASSERT_EQ(servers.size(), 2);
    EXPECT_NE(servers[0], 0);
    EXPECT_NE(servers[1], 0);
    EXPECT_NE(servers[0], servers[1]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return livingProcessesInGroup(servers[0]).isEmpty(); }, 10'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return livingProcessesInGroup(servers[1]).isEmpty(); }, 10'000));
}

namespace {

// A model service that turns every key down, as OpenAI's does.
class RefusingModelServer : public LoopbackHTTPServer {
public:
    int requests = 0;

private:
    void handle(QTcpSocket* socket, LoopbackHTTPRequest) override {
        ++requests;
        writeResponse(socket, 401, "application/json",
                      R"({"error": {"message": "Incorrect API key provided.", "code": "invalid_api_key"}})",
                      true);
    }
};

// A loopback port where nothing listens, for as long as it lives: the port stays bound and never listens,
// so a connection is refused and no server of another test, run at the same time, can be given the port.
class ClosedPort {
public:
    ClosedPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        EXPECT_NE(m_port, 0) << "no loopback port could be held";
    }
    ~ClosedPort() {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    QString address() const { return "http://127.0.0.1:" + QString::number(m_port) + "/v1"; }

private:
    int m_socket;
    quint16 m_port = 0;
};

struct UnreachableRun {
    std::optional<std::expected<CodexExecutionResult, CodexAppServerExecutorError>> result;
    QStringList progress;
};

// Runs one prompt against `baseURL`; `whileWaiting` is called once the first progress arrived.
UnreachableRun runAgainst(IsolatedEnvironment& env, const QString& codex, const QString& baseURL,
                          double waitLimitSeconds,
                          const std::function<void(CodexAppServerExecutor&)>& whileWaiting = {}) {
    UnreachableRun run;
    EXPECT_TRUE(pointCodexAtFakeModel(env, baseURL));
    const QString project = env.root() + "/project";
    EXPECT_TRUE(QDir().mkpath(project));
    InMemorySettingsStore settings;
    (void)CodexSettings::modelServiceWaitLimitSeconds.write(settings, waitLimitSeconds);
    CodexAppServerExecutor::Options options = realCodexOptions(codex);
    options.settings = &settings;
    CodexAppServerExecutor executor(options);
    CodexRunRequest request;
    request.prompt = "Add a line saying hello to README.md";
    request.workingDirectory = project;
    request.progressHandler = [&](ProviderProgressUpdate update) -> QCoro::Task<void> {
        if (update.text().startsWith("Codex cannot reach"))
            run.progress << update.text();
        co_return;
    };
    auto task = executor.run(request).then([&](auto result) { run.result = result; });
    if (whileWaiting && QTest::qWaitFor([&] { return !run.progress.isEmpty() || run.result; }, 60'000) &&
        !run.result)
        whileWaiting(executor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.result.has_value(); }, 120'000));
    return run;
}

} // namespace

TEST(CodexRealAppServer, AModelServiceThatCannotBeReachedIsToldWhileItRetriesAndEndsTheRun) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    IsolatedEnvironment env;
    const ClosedPort closed;
    const QString address = closed.address();
    // Codex retries a network failure for ever; the run gives up after its limit.
    const UnreachableRun run = runAgainst(env, *codex, address, 6);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.progress.join(" | ").toStdString(),
              "Codex cannot reach its model service: Connection failed: error sending request; retrying");
    ASSERT_FALSE(*run.result);
    const CodexAppServerExecutorError error = run.result->error();
    EXPECT_EQ(error.kind, CodexAppServerExecutorError::Kind::modelServiceUnreachable);
    EXPECT_EQ(
        error.description(),
        "Codex cannot reach its model service: Connection failed: error sending request (the run stopped "
        "waiting after 6 seconds of retries)\nCheck this computer's network connection (and the model "
        "provider's address in ~/.codex/config.toml, if you set one), then send the prompt again. If Codex "
        "is not signed in, run `codex login` in a terminal first.");
}

TEST(CodexRealAppServer, ARefusedKeyEndsTheRunAfterCodexsOwnRetriesWithTheWayToSignIn) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    IsolatedEnvironment env;
    RefusingModelServer model;
    ASSERT_TRUE(model.listen());
    const UnreachableRun run = runAgainst(env, *codex, model.address() + "/v1", 180);
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.progress.size(), 5) << run.progress.join('\n').toStdString();
    EXPECT_TRUE(run.progress[0].startsWith("Codex cannot reach its model service: unexpected status 401 "
                                           "Unauthorized: Incorrect API key provided."))
        << run.progress[0].toStdString();
    EXPECT_TRUE(run.progress[4].endsWith("; retrying (5/5)")) << run.progress[4].toStdString();
    ASSERT_FALSE(*run.result);
    EXPECT_EQ(run.result->error().kind, CodexAppServerExecutorError::Kind::modelServiceRefused);
    const QString description = run.result->error().description();
    EXPECT_TRUE(description.startsWith("Codex's model service refused its sign-in: unexpected status 401 "
                                       "Unauthorized: Incorrect API key provided."))
        << description.toStdString();
    EXPECT_TRUE(description.contains("Run `codex login` in a terminal")) << description.toStdString();
    EXPECT_EQ(model.requests, 6);
}

TEST(CodexRealAppServer, CancellingARunThatWaitsForItsModelServiceSaysCancelled) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    IsolatedEnvironment env;
    const ClosedPort closed;
    const QString address = closed.address();
    const UnreachableRun run =
        runAgainst(env, *codex, address, 180, [](CodexAppServerExecutor& executor) { executor.cancel(); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.progress.size(), 1);
    ASSERT_FALSE(*run.result);
    EXPECT_EQ(run.result->error().kind, CodexAppServerExecutorError::Kind::cancelled);
    EXPECT_EQ(run.result->error().description(), "Codex run was cancelled.");
}

// Another program on the port a launch chose (CodexPortTakers): the real Codex cannot listen there, and
// the run goes on with a port of its own; with no port left in the range, the run says so. Either way the
// other program hears nothing: no probe, no handshake, no token.
TEST(CodexRealAppServer, AnotherProgramOnTheChosenPortHearsNothingOfTheRun) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    TwoPlusTwo turn;
    ASSERT_NO_FATAL_FAILURE(prepare(turn));
    CodexPortTakers takers;
    ASSERT_TRUE(takers.valid());
    for (const CodexPortTakers::Taker& taker : takers.takers()) {
        SCOPED_TRACE(taker.name);
        const quint16 taken = taker.port;
        {
            SCOPED_TRACE("taken after it was chosen");
            CodexAppServerExecutor::Options options = realCodexOptions(*codex);
            options.portChooser = [taken](const QList<quint16>& tried) {
                return tried.isEmpty() ? std::optional<quint16>(taken)
                                       : freeLoopbackPort(61000, 65000, tried);
            };
            CodexAppServerExecutor executor(options);
            const auto result = awaitTask(executor.run(turn.request), std::chrono::seconds(60));
            ASSERT_TRUE(result);
            ASSERT_TRUE(*result) << result->error().description().toStdString();
            EXPECT_EQ((*result)->message, "Four.");
        }
        {
            SCOPED_TRACE("the whole range taken");
            CodexAppServerExecutor::Options options = realCodexOptions(*codex);
            options.firstPort = taken;
            options.lastPort = taken;
            CodexAppServerExecutor executor(options);
            const auto result = awaitTask(executor.run(turn.request), std::chrono::seconds(60));
            ASSERT_TRUE(result);
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error().description(),
                      "Codex app-server could not get a port of its own: " +
                          (taker.listed ? QStringLiteral("every port from %1 to %1 is in use.")
                                        : QStringLiteral("other programs hold %1."))
                              .arg(taken));
        }
    }
    takers.expectHeardNothing();
}
