#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "AgentRun/CodexUserInputRequest.h"
#include "Codex/CodexAppServerExecutorError.h"
#include "Codex/CodexAppServerLaunch.h"
#include "Codex/CodexAppServerRunState.h"
#include "Platform/CancellationFlag.h"
#include "Platform/OrderedJson.h"
#include "Process/EnvironmentMap.h"
#include "Process/LoopbackListeners.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <expected>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace corvane {

class CodexWebSocketChannel;
class SettingsStore;
class TUIRawCaptureSession;

// Derives progress of its own from one run's notifications (the learned progress interpretation plugs
// in here). Its updates replace the notification handling's where the transport's rule says so.
class CodexProgressObserver {
public:
    virtual ~CodexProgressObserver() = default;
    // `params` keep the order the server wrote their members in, for the searches that take the first.
    virtual QList<ProviderProgressUpdate>
    observe(const QString& method, const std::optional<OrderedJsonObject>& params, const QDateTime& now) = 0;
};

using CodexServerRequestHandler = std::function<QCoro::Task<CodexUserDecision>(CodexUserInputRequest)>;
using CodexProgressHandler = std::function<QCoro::Task<void>(ProviderProgressUpdate)>;

// One request for a Codex turn.
struct CodexRunRequest {
    QString prompt;
    std::optional<QString> workingDirectory{};
    std::optional<QString> model{};
    std::optional<CodexModelProxy> proxy{};
    bool useOllamaLaunch = false;
    std::optional<QString> reasoningEffort{};
    CodexSandboxMode sandbox = CodexSandboxMode::workspaceWrite;
    std::optional<QString> threadID{};
    bool bypassApprovalsAndSandbox = false;
    bool useMLProgressAdapter = true;
    TUIRawCaptureSession* rawLog = nullptr; // lent for the run; may be null
    CodexServerRequestHandler serverRequestHandler{};
    CodexProgressHandler progressHandler{};
};

// The parameters of "thread/start", or of "thread/resume" when a thread id is given.
QJsonObject appServerThreadParameters(const std::optional<QString>& workingDirectory,
                                      const std::optional<QString>& model,
                                      const std::optional<QString>& reasoningEffort, CodexSandboxMode sandbox,
                                      const QString& approvalPolicy, const std::optional<QString>& threadID);
// Whether a received "id" names request `id`: the number, its truncation, or its decimal text.
bool responseIDMatches(const QJsonValue& received, qint64 id);

// Runs Codex requests through one long-lived app-server child spoken to over a loopback websocket,
// one turn at a time. Lives on the main thread.
class CodexAppServerExecutor : public QObject {
    Q_OBJECT

public:
    using Error = CodexAppServerExecutorError;
    using ProgressObserverFactory =
        std::function<std::unique_ptr<CodexProgressObserver>(const QString& threadID)>;

    // The app-server grows with every turn it serves, about a megabyte each, and nothing of its own
    // bounds it: once idle after this many turns, or past this size of its process group's resident
    // memory, it is closed, and the next request starts a fresh one as after a cancel.
    static constexpr int turnsBeforeRestart = 50;
    static constexpr qint64 residentBytesBeforeRestart = qint64(384) * 1024 * 1024;

    struct Options {
        // Where the user's configured Codex path is read; without a lookup below, the Codex CLI is
        // found from it, then on PATH and in the usual places.
        const SettingsStore* settings = nullptr;
        // The Codex CLI to start; nothing means it is not installed. Called off the main thread, like
        // `baseEnvironment`: both may run other programs. Default: the configured path, read for each
        // launch, then the usual lookup.
        std::function<std::optional<QString>()> executableLookup;
        // The range a new app-server's port is chosen from.
        quint16 firstPort = 61000;
        quint16 lastPort = 65000;
        // The port of a new app-server, given those this launch tried already; nothing when none is left.
        // Called off the main thread. Default: a port of the range above where nothing listens.
        std::function<std::optional<quint16>(QList<quint16> tried)> portChooser;
        // Who listens on `port`, for the app-server started as process `serverProcessID`. Called off the
        // main thread. Nothing is sent to a port the server does not hold: no readiness probe, no
        // handshake, no token; a launch whose port another program holds tries another.
        std::function<LoopbackPortHolder(quint16 port, qint64 serverProcessID)> portHolder;
        // How many ports a launch tries before it gives up.
        int portAttempts = 5;
        // The environment the app-server's own is built from.
        std::function<EnvironmentMap()> baseEnvironment;
        ProgressObserverFactory progressObserverFactory;
        // Pause between readiness probes, and how many are made.
        std::chrono::milliseconds readinessInterval{100};
        int readinessProbes = 50;
        // While Codex retries a model service it cannot reach, it says nothing between its retries, which
        // grow to minutes apart: after this long without a message the front hears that the run waits.
        std::chrono::milliseconds modelServiceHeartbeat{30'000};
        // When an idle app-server is restarted (see above).
        int turnsBeforeRestart = CodexAppServerExecutor::turnsBeforeRestart;
        qint64 residentBytesBeforeRestart = CodexAppServerExecutor::residentBytesBeforeRestart;
    };

    explicit CodexAppServerExecutor(QObject* parent = nullptr);
    CodexAppServerExecutor(Options options, QObject* parent = nullptr);
    ~CodexAppServerExecutor() override;

    QCoro::Task<std::expected<CodexExecutionResult, Error>> run(CodexRunRequest request);

    // Stops the run in progress: the app-server goes, and the run ends as cancelled.
    void cancel();
    // Closes and forgets the app-server (its process group gets SIGTERM, then SIGKILL).
    void tearDownConnection();

    bool isRunning() const { return m_requestInFlight; }
    bool hasConnection() const;
    std::optional<qint64> serverProcessID() const;

private:
    struct Connection;
    struct RunContext;

    QCoro::Task<std::expected<CodexExecutionResult, Error>> runTurn(CodexRunRequest& request);
    // What a launch needs from other programs, found off the main thread.
    struct LaunchPreparation {
        std::optional<QString> codex;
        bool takesCapabilityToken = false;
        std::optional<QString> ollama;
        EnvironmentMap environment;
    };
    // A server found holding its port: its connection, where it listens and the token it takes.
    struct Launch {
        std::shared_ptr<Connection> connection;
        QString listenAddress;
        QByteArray token;
    };

    QCoro::Task<std::expected<void, Error>> ensureConnection(const CodexAppServerConnectionContext& context,
                                                             const std::optional<CodexModelProxy>& proxy,
                                                             bool useOllamaLaunch, RunContext& initContext);
    static LaunchPreparation prepareLaunch(const std::function<std::optional<QString>()>& executableLookup,
                                           const std::function<EnvironmentMap()>& baseEnvironment,
                                           bool useOllamaLaunch);
    std::function<std::optional<QString>()> executableLookup() const;
    // A server started on a port where nothing listened, on another while other programs take them.
    QCoro::Task<std::expected<Launch, Error>> launchServer(LaunchPreparation prepared,
                                                           CodexAppServerConnectionContext context,
                                                           std::optional<CodexModelProxy> proxy,
                                                           bool useOllamaLaunch, CancellationFlag cancelled);
    // The server's process for `connection`, its output read as it comes, demanding the key in `tokenFile`.
    std::expected<void, Error> startServer(const std::shared_ptr<Connection>& connection,
                                           const LaunchPreparation& prepared, const QString& listenAddress,
                                           const QString& tokenFile);
    // The websocket to the launched server, opened with its token, and the handshake.
    QCoro::Task<std::expected<void, Error>> openSession(Launch launch, RunContext& initContext);
    QCoro::Task<std::expected<void, Error>>
    waitUntilReady(quint16 port, std::shared_ptr<Connection> connection, CancellationFlag cancelled);
    QCoro::Task<std::expected<QJsonObject, Error>> sendRequest(const QString& method,
                                                               const QJsonObject& params, RunContext& run);
    QCoro::Task<std::expected<void, Error>> awaitTurnCompletion(RunContext& run);
    struct ModelServiceWait;
    // While Codex retries its model service: waits for its next message, and meanwhile tells the front at
    // the heartbeat's pace that the run still waits. False once this executor is gone. It holds what it
    // uses, as its caller may be gone when it resumes: the connection, the front's handler, the wait.
    QCoro::Task<bool> awaitMessageWhileRetrying(std::shared_ptr<Connection> connection,
                                                CodexProgressHandler progressHandler, int retries,
                                                std::shared_ptr<ModelServiceWait> wait);
    QCoro::Task<std::expected<void, Error>> dispatchIncomingMessage(const OrderedJsonObject& message,
                                                                    RunContext& run);
    QCoro::Task<std::expected<OrderedJsonObject, Error>> receiveLogged(RunContext& run);
    std::expected<void, Error> sendMessage(const QJsonObject& message, RunContext& run);
    std::chrono::milliseconds modelServiceWaitLimit() const;
    // After a run: closes the server that has served its turns, or, measured off the main thread, grown
    // past its size, unless another run has taken it meanwhile.
    void restartIfWornOut();
    QCoro::Task<void> restartIfGrown(std::shared_ptr<Connection> connection);

    Options m_options;
    QNetworkAccessManager* m_network = nullptr;
    std::shared_ptr<Connection> m_connection;
    bool m_requestInFlight = false;
    bool m_cancelRequested = false;
    // Ends the wait for the launch's preparation: a cancel, this executor going.
    CancellationFlag m_launchPreparation;
    qint64 m_nextRequestID = 1;
};

} // namespace corvane
