#include "Codex/CodexAppServerExecutor.h"

#include "AgentRun/OllamaLaunch.h"
#include "Codex/CodexCapabilityTokenFile.h"
#include "Codex/CodexExecutableLookup.h"
#include "Codex/CodexItemParsing.h"
#include "Codex/CodexJsonReaders.h"
#include "Codex/CodexModelServiceWait.h"
#include "Codex/CodexNotificationHandling.h"
#include "Codex/CodexServerRequests.h"
#include "Codex/CodexSettings.h"
#include "Codex/CodexWebSocketChannel.h"
#include "Platform/OwnedSignalWait.h"
#include "Platform/OwnedSleep.h"
#include "Platform/TrimmedText.h"
#include "Platform/UnlessCancelled.h"
#include "Process/BackgroundCall.h"
#include "Process/ChildProcess.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/LoopbackListeners.h"
#include "Process/ProcessTable.h"
#include "Process/TUIRawCaptureSession.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>
#include <cmath>
#include <csignal>

namespace corvane {

namespace {

QJsonValue textOrNull(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// "61000", "61000 and 61001", "61000, 61001 and 61002".
QString portList(const QList<quint16>& ports) {
    QStringList texts;
    for (const quint16 port : ports)
        texts << QString::number(port);
    const QString last = texts.isEmpty() ? QString() : texts.takeLast();
    return texts.isEmpty() ? last : texts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

// One running app-server with its websocket and the reader of its output streams.
struct CodexAppServerExecutor::Connection {
    CodexAppServerConnectionContext context;
    std::optional<CodexModelProxy> proxy;
    bool useOllamaLaunch = false;
    QProcess* process = nullptr;
    CodexWebSocketChannel* channel = nullptr;
    QList<QMetaObject::Connection> drainConnections;
    QStringDecoder stdoutDecoder{QStringDecoder::Utf8};
    QStringDecoder stderrDecoder{QStringDecoder::Utf8};
    QString stderrBuffer;
    TUIRawCaptureSession* captureSession = nullptr;
    std::optional<CodexCapabilityTokenFile> tokenFile;
    qint64 processID = 0;
    bool closed = false;
    // Raised once the server is gone or going: a wait that no message ends (the user's answer to its
    // question) ends on it.
    CancellationFlag ended;
    // How the server went, when it went by itself.
    std::optional<QString> endReason;
    int runsServed = 0;

    bool isRunning() const { return !closed && process && process->state() != QProcess::NotRunning; }

    void drain(bool isError) {
        if (!process)
            return;
        const QByteArray bytes = isError ? process->readAllStandardError() : process->readAllStandardOutput();
        if (bytes.isEmpty())
            return;
        const QString text = isError ? stderrDecoder.decode(bytes) : stdoutDecoder.decode(bytes);
        if (isError)
            stderrBuffer += text;
        if (captureSession && !captureSession->hasEnded())
            captureSession->record(text, isError ? TUIRawLogStream::stderr : TUIRawLogStream::stdout,
                                   std::nullopt, QStringLiteral("codex.app-server"));
    }

    // Closes the websocket and stops the process group without waiting; the process object goes
    // once the child has exited.
    void shutDown() {
        if (closed)
            return;
        closed = true;
        ended.cancel();
        for (const auto& connection : std::as_const(drainConnections))
            QObject::disconnect(connection);
        drainConnections.clear();
        tokenFile.reset();
        if (process) {
            QProcess* child = std::exchange(process, nullptr);
            if (child->state() != QProcess::NotRunning) {
                QObject::connect(child, &QProcess::finished, child, &QObject::deleteLater);
                stopProcessGroup(child->processId());
            } else {
                child->deleteLater();
            }
        }
        if (channel) {
            CodexWebSocketChannel* socket = std::exchange(channel, nullptr);
            socket->close(QStringLiteral("The Codex app-server connection was closed."));
            socket->deleteLater();
        }
    }
};

struct CodexAppServerExecutor::RunContext {
    std::shared_ptr<Connection> connection;
    CodexAppServerRunState state;
    CodexServerRequestHandler serverRequestHandler;
    CodexProgressHandler progressHandler;
    TUIRawCaptureSession* rawLog = nullptr;
    CodexProgressObserver* observer = nullptr;
};

namespace {

QJsonObject turnStartParameters(const QString& threadID, const QString& prompt,
                                const CodexAppServerConnectionContext& context) {
    return QJsonObject{
        {QStringLiteral("threadId"), threadID},
        {QStringLiteral("input"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                         {QStringLiteral("text"), prompt}}}},
        {QStringLiteral("cwd"), textOrNull(context.workingDirectory)},
        {QStringLiteral("model"), textOrNull(context.model)},
        {QStringLiteral("modelReasoningEffort"), textOrNull(context.reasoningEffort)},
        {QStringLiteral("approvalPolicy"), textOrNull(context.approvalPolicy)}};
}

// What the agent streamed before its turn failed is its own text, told before the failure. Awaited at
// once: the state and the handler are the awaiting run's.
QCoro::Task<void> tellStreamedBeforeFailure(CodexAppServerRunState& state,
                                            const CodexProgressHandler& progressHandler) {
    const QString said = state.lastAgentMessage.trimmed();
    if (!state.agentMessageStreaming || said.isEmpty() || !progressHandler)
        co_return;
    state.agentMessageStreaming = false;
    auto telling = progressHandler(ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{said}});
    co_await std::move(telling);
}

// A turn that completed, or failed with a message of its own to give in place of the failure.
CodexExecutionResult finishedTurnResult(const CodexAppServerRunState& state,
                                        const std::optional<QString>& fallback,
                                        const std::optional<QString>& threadID, const QString& stderrText) {
    CodexExecutionResult result;
    if (fallback) {
        result.message = *fallback;
    } else {
        result.message = state.finalAgentMessage.trimmed();
        if (result.message.isEmpty())
            result.message = state.lastAgentMessage.trimmed();
    }
    result.threadID = threadID;
    result.usage = state.usage;
    result.stdoutText = state.eventLog.join(u'\n');
    result.stderrText = stderrText;
    return result;
}

} // namespace

QJsonObject appServerThreadParameters(const std::optional<QString>& workingDirectory,
                                      const std::optional<QString>& model,
                                      const std::optional<QString>& reasoningEffort, CodexSandboxMode sandbox,
                                      const QString& approvalPolicy, const std::optional<QString>& threadID) {
    QJsonObject params{
        {QStringLiteral("cwd"), textOrNull(trimmedOrNothing(workingDirectory))},
        {QStringLiteral("model"), textOrNull(trimmedOrNothing(model))},
        {QStringLiteral("modelReasoningEffort"), textOrNull(trimmedOrNothing(reasoningEffort))},
        {QStringLiteral("sandbox"), toString(sandbox)},
        {QStringLiteral("approvalPolicy"), approvalPolicy},
        {QStringLiteral("approvalsReviewer"), QStringLiteral("user")},
        {QStringLiteral("sessionStartSource"), QStringLiteral("startup")},
        {QStringLiteral("personality"), QStringLiteral("pragmatic")}};
    if (threadID)
        params.insert(QStringLiteral("threadId"), *threadID);
    else
        params.insert(QStringLiteral("ephemeral"), true);
    return params;
}

bool responseIDMatches(const QJsonValue& received, qint64 id) {
    if (received.isDouble()) {
        const double number = received.toDouble();
        return std::isfinite(number) && std::trunc(number) == double(id);
    }
    if (received.isString())
        return received.toString() == QString::number(id);
    return false;
}

CodexAppServerExecutor::CodexAppServerExecutor(QObject* parent) : CodexAppServerExecutor(Options{}, parent) {}

CodexAppServerExecutor::CodexAppServerExecutor(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)) {
    if (!m_options.portChooser)
        m_options.portChooser = [first = m_options.firstPort, last = m_options.lastPort](
                                    QList<quint16> tried) { return freeLoopbackPort(first, last, tried); };
    if (!m_options.portHolder)
        m_options.portHolder = [](quint16 port, qint64 serverProcessID) {
            return loopbackPortHolder(port, serverProcessID);
        };
    if (!m_options.baseEnvironment)
        m_options.baseEnvironment = [] {
            return mergeAgentLoginShellEnvironment(currentProcessEnvironment());
        };
}

CodexAppServerExecutor::~CodexAppServerExecutor() {
    m_launchPreparation.cancel();
    if (m_connection)
        for (const auto& connection : std::as_const(m_connection->drainConnections))
            QObject::disconnect(connection);
    // Corvane is quitting: the event loop that would deliver a later SIGKILL may be gone, so the live
    // server and any still within its grace period are stopped and waited for here.
    for (QProcess* child : findChildren<QProcess*>())
        if (child->state() != QProcess::NotRunning)
            stopProcessGroupAndWait(*child);
    tearDownConnection();
}

bool CodexAppServerExecutor::hasConnection() const {
    return m_connection && m_connection->isRunning();
}

std::optional<qint64> CodexAppServerExecutor::serverProcessID() const {
    if (!hasConnection())
        return std::nullopt;
    return m_connection->process->processId();
}

void CodexAppServerExecutor::cancel() {
    if (m_requestInFlight)
        m_cancelRequested = true;
    m_launchPreparation.cancel();
    tearDownConnection();
}

std::chrono::milliseconds CodexAppServerExecutor::modelServiceWaitLimit() const {
    const auto& setting = CodexSettings::modelServiceWaitLimitSeconds;
    double seconds = m_options.settings ? setting.read(*m_options.settings) : setting.defaultValue;
    if (!(seconds > 0) || !std::isfinite(seconds))
        seconds = setting.defaultValue;
    return std::chrono::milliseconds(qint64(std::min(seconds, 86400.0) * 1000));
}

void CodexAppServerExecutor::restartIfWornOut() {
    if (!m_connection || !m_connection->isRunning())
        return;
    if (++m_connection->runsServed >= m_options.turnsBeforeRestart) {
        tearDownConnection();
        return;
    }
    restartIfGrown(m_connection);
}

QCoro::Task<void> CodexAppServerExecutor::restartIfGrown(std::shared_ptr<Connection> connection) {
    QPointer<CodexAppServerExecutor> self(this);
    auto measuring =
        runInBackground([group = connection->processID] { return processGroupResidentBytes(group); });
    const qint64 resident = co_await std::move(measuring);
    // A run that started meanwhile has the server: its own end measures it again.
    if (self && m_connection == connection && !m_requestInFlight &&
        resident >= m_options.residentBytesBeforeRestart)
        tearDownConnection();
}

void CodexAppServerExecutor::tearDownConnection() {
    if (!m_connection)
        return;
    // Forget it first: closing the socket resumes a waiting run at once, and that run must find no
    // connection to reuse.
    const std::shared_ptr<Connection> connection = std::move(m_connection);
    m_connection.reset();
    connection->shutDown();
}

QCoro::Task<std::expected<CodexExecutionResult, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::run(CodexRunRequest request) {
    if (m_requestInFlight)
        co_return std::unexpected(Error::alreadyRunning());
    m_requestInFlight = true;
    m_cancelRequested = false;
    QPointer<CodexAppServerExecutor> self(this);
    // Cleared as the frame ends, which may be after this executor is gone.
    const auto inFlight = qScopeGuard([self] {
        if (self)
            self->m_requestInFlight = false;
    });
    auto result = co_await runTurn(request);
    if (self)
        restartIfWornOut();
    // A cancel ends the run by closing its connection; what that looks like from inside the run (a
    // closed websocket, an interrupted turn) is not a failure to report.
    if (!result && self && m_cancelRequested)
        co_return std::unexpected(Error::cancelled());
    co_return result;
}

QCoro::Task<std::expected<CodexExecutionResult, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::runTurn(CodexRunRequest& request) {
    // Every step may outlive this executor (it goes with its runtime): each is checked for that before
    // anything of it is touched, and a run whose executor is gone ends as cancelled.
    QPointer<CodexAppServerExecutor> self(this);
    const CodexSandboxMode sandbox =
        request.bypassApprovalsAndSandbox ? CodexSandboxMode::dangerFullAccess : request.sandbox;
    const QString approvalPolicy =
        request.bypassApprovalsAndSandbox ? QStringLiteral("never") : QStringLiteral("on-request");
    const auto workingDirectory = trimmedOrNothing(request.workingDirectory);
    const auto model = trimmedOrNothing(request.model);
    const auto reasoningEffort = trimmedOrNothing(request.reasoningEffort);
    const CodexAppServerConnectionContext context{workingDirectory, model, reasoningEffort, sandbox,
                                                  approvalPolicy};

    RunContext initialize{nullptr, {},     request.serverRequestHandler, request.progressHandler,
                          nullptr, nullptr};
    if (auto connected =
            co_await ensureConnection(context, request.proxy, request.useOllamaLaunch, initialize);
        !connected)
        co_return std::unexpected(connected.error());
    if (!self)
        co_return std::unexpected(Error::cancelled());

    RunContext run{m_connection,   {},     request.serverRequestHandler, request.progressHandler,
                   request.rawLog, nullptr};
    run.state.workingDirectory = request.workingDirectory;
    run.connection->captureSession = request.rawLog;
    run.connection->stderrBuffer.clear();
    const auto unbind = [connection = run.connection] { connection->captureSession = nullptr; };

    const bool resume = request.threadID && !request.threadID->trimmed().isEmpty();
    const QJsonObject threadParams =
        appServerThreadParameters(request.workingDirectory, request.model, request.reasoningEffort, sandbox,
                                  approvalPolicy, resume ? request.threadID : std::nullopt);
    const auto threadResult = co_await sendRequest(
        resume ? QStringLiteral("thread/resume") : QStringLiteral("thread/start"), threadParams, run);
    if (!threadResult || !self) {
        unbind();
        co_return std::unexpected(threadResult ? Error::cancelled() : threadResult.error());
    }
    auto threadID = stringValueAtPath(*threadResult, {QStringLiteral("thread"), QStringLiteral("id")});
    if (!threadID) {
        if (!resume) {
            unbind();
            co_return std::unexpected(
                Error::requestFailed(QStringLiteral("thread/start did not return a thread id.")));
        }
        threadID = request.threadID;
    }

    std::unique_ptr<CodexProgressObserver> observer;
    if (request.useMLProgressAdapter && m_options.progressObserverFactory)
        observer = m_options.progressObserverFactory(*threadID);
    run.observer = observer.get();

    const auto turnResult = co_await sendRequest(
        QStringLiteral("turn/start"), turnStartParameters(*threadID, request.prompt, context), run);
    if (!turnResult) {
        unbind();
        co_return std::unexpected(turnResult.error());
    }
    run.state.activeTurnID = stringValueAtPath(*turnResult, {QStringLiteral("turn"), QStringLiteral("id")});

    const auto completion = co_await awaitTurnCompletion(run);
    const std::optional<QString> fallback =
        completion ? std::nullopt : turnFailureFallbackMessage(run.state, completion.error());
    if (!completion && !fallback) {
        auto telling = tellStreamedBeforeFailure(run.state, run.progressHandler);
        co_await std::move(telling);
        unbind();
        co_return std::unexpected(completion.error());
    }
    CodexExecutionResult result =
        finishedTurnResult(run.state, fallback, threadID, run.connection->stderrBuffer);
    unbind();
    co_return result;
}

CodexAppServerExecutor::LaunchPreparation
CodexAppServerExecutor::prepareLaunch(const std::function<std::optional<QString>()>& executableLookup,
                                      const std::function<EnvironmentMap()>& baseEnvironment,
                                      bool useOllamaLaunch) {
    LaunchPreparation preparation;
    preparation.codex = executableLookup();
    if (!preparation.codex)
        return preparation;
    if (useOllamaLaunch)
        preparation.ollama = ollamaExecutablePath();
    preparation.takesCapabilityToken = codexSupportsCapabilityToken(*preparation.codex);
    preparation.environment = baseEnvironment();
    return preparation;
}

std::function<std::optional<QString>()> CodexAppServerExecutor::executableLookup() const {
    if (m_options.executableLookup)
        return m_options.executableLookup;
    // The configured path is read here, on the main thread, for each launch; the lookup runs on another.
    const QString configured =
        m_options.settings ? CodexSettings::executablePath.read(*m_options.settings) : QString();
    return [configured] { return resolveCodexExecutablePath(configured); };
}

QCoro::Task<std::expected<void, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::ensureConnection(const CodexAppServerConnectionContext& context,
                                         const std::optional<CodexModelProxy>& proxy, bool useOllamaLaunch,
                                         RunContext& initContext) {
    QPointer<CodexAppServerExecutor> self(this);
    // The proxy and the launch route are compared strictly: a connection started for a proxied or
    // ollama-launched backend must not serve a request for native Codex.
    if (m_connection && m_connection->isRunning() && m_connection->proxy == proxy &&
        m_connection->useOllamaLaunch == useOllamaLaunch && m_connection->context.accepts(context))
        co_return std::expected<void, Error>();

    tearDownConnection();
    // What the launch needs from other programs (the CLI's lookup, whether it takes a capability token,
    // ollama's lookup, the login shell's environment) may take seconds: the npm wrapper starts node, a
    // login shell reads the user's profile. It runs off the main thread, so the window keeps drawing, and
    // a cancel, or this executor going, ends the wait at once; what is still running then ends by itself.
    const std::function<std::optional<QString>()> lookup = executableLookup();
    const CancellationFlag cancelled;
    m_launchPreparation = cancelled;
    auto preparing =
        unlessCancelled(runInBackground([lookup, environment = m_options.baseEnvironment, useOllamaLaunch] {
                            return prepareLaunch(lookup, environment, useOllamaLaunch);
                        }),
                        cancelled);
    const std::optional<LaunchPreparation> prepared = co_await std::move(preparing);
    if (!self || !prepared)
        co_return std::unexpected(Error::cancelled());
    if (!prepared->codex)
        co_return std::unexpected(Error::notInstalled());

    auto launching = launchServer(*prepared, context, proxy, useOllamaLaunch, cancelled);
    std::expected<Launch, Error> launched = co_await std::move(launching);
    if (!launched)
        co_return std::unexpected(launched.error());
    auto opening = openSession(std::move(*launched), initContext);
    co_return co_await std::move(opening);
}

QCoro::Task<std::expected<CodexAppServerExecutor::Launch, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::launchServer(LaunchPreparation prepared, CodexAppServerConnectionContext context,
                                     std::optional<CodexModelProxy> proxy, bool useOllamaLaunch,
                                     CancellationFlag cancelled) {
    QPointer<CodexAppServerExecutor> self(this);
    // The port is one where nothing listened a moment ago; another program may still take it before the
    // server does, so the server is spoken to only once it is found holding its port, and a launch whose
    // port another program took, or holds bound without listening, tries another.
    QList<quint16> tried;
    while (true) {
        auto choosing = unlessCancelled(
            runInBackground([chooser = m_options.portChooser, tried] { return chooser(tried); }), cancelled);
        const std::optional<std::optional<quint16>> chosen = co_await std::move(choosing);
        if (!self || !chosen)
            co_return std::unexpected(Error::cancelled());
        if (!*chosen)
            co_return std::unexpected(Error::noFreePort(
                tried.isEmpty()
                    ? QStringLiteral("every port from %1 to %2 is in use.")
                          .arg(m_options.firstPort)
                          .arg(m_options.lastPort)
                    : QStringLiteral("other programs hold ") + portList(tried) + QLatin1Char('.')));
        const quint16 port = **chosen;
        tried << port;
        Launch launch;
        launch.listenAddress = QStringLiteral("ws://127.0.0.1:") + QString::number(port);
        launch.connection = std::make_shared<Connection>();
        const std::shared_ptr<Connection>& connection = launch.connection;
        connection->context = context;
        connection->proxy = proxy;
        connection->useOllamaLaunch = useOllamaLaunch;

        if (useOllamaLaunch && !prepared.ollama)
            co_return std::unexpected(Error::notInstalled());
        // A server that takes no key serves whoever connects to its port, and every user of the machine
        // can read the port from its command line: no key, no server.
        if (!prepared.takesCapabilityToken)
            co_return std::unexpected(Error::launchFailed(
                QStringLiteral("this Codex CLI cannot demand a key of what connects to its app-server (its "
                               "app-server names no --ws-auth capability-token), and without one any user of "
                               "this machine could drive it. Update the Codex CLI and try again.")));
        auto tokenFile = CodexCapabilityTokenFile::create();
        if (!tokenFile)
            co_return std::unexpected(Error::launchFailed(
                QStringLiteral("its key cannot be kept where only you can read it, and without one any user "
                               "of this machine could drive it. ") +
                tokenFile.error()));
        launch.token = tokenFile->token();
        const QString tokenPath = tokenFile->path();
        connection->tokenFile = std::move(*tokenFile);
        if (auto started = startServer(connection, prepared, launch.listenAddress, tokenPath); !started)
            co_return std::unexpected(started.error());

        m_connection = connection; // visible to a cancel during the wait below
        auto ready = co_await waitUntilReady(port, connection, cancelled);
        // A gone executor has stopped its server and its connection already.
        if (!self)
            co_return std::unexpected(Error::cancelled());
        if (ready)
            co_return launch;
        if (m_connection == connection)
            m_connection.reset();
        connection->shutDown();
        const bool portTaken = ready.error().kind == Error::Kind::noFreePort;
        if (!portTaken || cancelled.isCancelled())
            co_return std::unexpected(ready.error());
        if (tried.size() >= m_options.portAttempts)
            co_return std::unexpected(Error::noFreePort(QStringLiteral("other programs hold ") +
                                                        portList(tried) + QLatin1Char('.')));
    }
}

std::expected<void, CodexAppServerExecutor::Error>
CodexAppServerExecutor::startServer(const std::shared_ptr<Connection>& connection,
                                    const LaunchPreparation& prepared, const QString& listenAddress,
                                    const QString& tokenFile) {
    QString program;
    QStringList arguments;
    EnvironmentMap environment = prepared.environment;
    if (connection->useOllamaLaunch) {
        program = *prepared.ollama;
        arguments = ollamaLaunchArguments(QStringLiteral("codex"), connection->context.model,
                                          appServerLaunchArguments(listenAddress, std::nullopt, tokenFile));
    } else {
        program = *prepared.codex;
        arguments = appServerLaunchArguments(listenAddress, connection->proxy, tokenFile);
        environment = environmentWithProxyAPIKey(std::move(environment), connection->proxy);
    }

    auto* process = new QProcess(this);
    prepareChildProcess(*process);
    applyChildEnvironment(*process, environment);
    process->setProgram(program);
    process->setArguments(arguments);
    connection->process = process;
    std::weak_ptr<Connection> weak = connection;
    connection->drainConnections << connect(process, &QProcess::readyReadStandardOutput, this, [weak] {
        if (const auto c = weak.lock())
            c->drain(false);
    }) << connect(process, &QProcess::readyReadStandardError, this, [weak] {
        if (const auto c = weak.lock())
            c->drain(true);
    });
    startChildProcess(*process);
    if (!process->waitForStarted(10000)) {
        const QString message = process->errorString();
        connection->shutDown();
        return std::unexpected(Error::launchFailed(message));
    }
    connection->processID = process->processId();
    // An app-server that dies mid-turn ends the turn with an error instead of leaving it waiting.
    connection->drainConnections << connect(
        process, &QProcess::finished, this,
        [weak, group = connection->processID](int exitCode, QProcess::ExitStatus exitStatus) {
            // What the server's launcher started is in its process group: the npm wrapper's node runs the
            // native app-server as its child. Killed alone, the wrapper would leave that child serving
            // nobody, and, the group's leader being gone, off the bridge's lifeline: the whole group goes
            // with its leader.
            stopProcessGroup(group, kChildStopGracePeriod, true);
            const auto c = weak.lock();
            if (!c)
                return;
            c->endReason = exitStatus == QProcess::CrashExit
                               ? QStringLiteral("The Codex app-server was stopped by signal ") +
                                     QString::number(exitCode) + QLatin1Char('.')
                               : QStringLiteral("The Codex app-server exited (status ") +
                                     QString::number(exitCode) + QStringLiteral(").");
            c->ended.cancel();
            if (c->channel)
                c->channel->close(*c->endReason);
        });
    return {};
}

QCoro::Task<std::expected<void, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::openSession(Launch launch, RunContext& initContext) {
    QPointer<CodexAppServerExecutor> self(this);
    const std::shared_ptr<Connection> connection = launch.connection;
    const QString& listenAddress = launch.listenAddress;
    const QByteArray& token = launch.token;
    const QUrl url(listenAddress);
    if (!url.isValid() || !connection->isRunning()) {
        if (m_connection == connection)
            m_connection.reset();
        connection->shutDown();
        // A server gone since it was found holding its port may have let another program have it.
        co_return std::unexpected(
            url.isValid() ? Error::serverNotReady()
                          : Error::websocketFailed(QStringLiteral("Invalid local websocket URL.")));
    }
    connection->channel = new CodexWebSocketChannel(this);
    const auto opened = co_await connection->channel->open(url, token);
    if (!self)
        co_return std::unexpected(Error::cancelled());
    if (!opened || connection->closed) {
        if (m_connection == connection)
            m_connection.reset();
        connection->shutDown();
        co_return std::unexpected(
            opened ? Error::websocketFailed(QStringLiteral("The connection was closed.")) : opened.error());
    }

    initContext.connection = connection;
    const QJsonObject params{
        {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Corvane")},
                                                   {QStringLiteral("version"), QStringLiteral("0.1")}}},
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("experimentalApi"), true}}}};
    const auto initialized = co_await sendRequest(QStringLiteral("initialize"), params, initContext);
    if (!self)
        co_return std::unexpected(Error::cancelled());
    if (!initialized) {
        if (m_connection == connection)
            tearDownConnection();
        else
            connection->shutDown();
        co_return std::unexpected(initialized.error());
    }
    if (m_connection != connection || connection->closed)
        co_return std::unexpected(Error::websocketFailed(QStringLiteral("The connection was closed.")));
    co_return std::expected<void, Error>();
}

QCoro::Task<std::expected<void, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::waitUntilReady(quint16 port, std::shared_ptr<Connection> connection,
                                       CancellationFlag cancelled) {
    QPointer<CodexAppServerExecutor> self(this);
    const QUrl probe(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/readyz"));
    if (!probe.isValid())
        co_return std::unexpected(Error::serverNotReady());
    const Error taken = Error::noFreePort(QStringLiteral("another program holds ") + QString::number(port) +
                                          QLatin1Char('.'));
    bool seenHolding = false;
    for (int attempt = 0; attempt < m_options.readinessProbes; ++attempt) {
        // Who holds the port is asked before anything is sent there: until the server holds it, whatever
        // answers is another program, which must not learn of this run.
        const bool running = connection->isRunning();
        auto asking =
            unlessCancelled(runInBackground([holder = m_options.portHolder, port,
                                             pid = connection->processID] { return holder(port, pid); }),
                            cancelled);
        const std::optional<LoopbackPortHolder> holder = co_await std::move(asking);
        if (!self || !holder)
            co_return std::unexpected(Error::cancelled());
        if (*holder == LoopbackPortHolder::another)
            co_return std::unexpected(taken);
        if (!running || !connection->isRunning())
            break;
        if (*holder == LoopbackPortHolder::nobody) {
            co_await sleepUnlessGone(*this, m_options.readinessInterval);
            if (!self)
                co_return std::unexpected(Error::cancelled());
            continue;
        }
        seenHolding = true;
        QNetworkRequest request(probe);
        request.setTransferTimeout(2000);
        bool ready = false;
        {
            // The reply is the network manager's child, which goes with this executor, and the wait with
            // it: it is let go of only while it still exists, and before the pause, which may outlast the
            // executor.
            const QPointer<QNetworkReply> reply = m_network->get(request);
            const auto dispose = qScopeGuard([reply] {
                if (reply)
                    reply->deleteLater();
            });
            co_await finishUnlessGone(reply.data());
            if (!self || !reply)
                co_return std::unexpected(Error::cancelled());
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            ready = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        }
        if (ready) {
            // Each server has a port of its own, and the probe's connection to it serves nothing more:
            // kept, the cache would hold one for every server the day started.
            m_network->clearConnectionCache();
            co_return std::expected<void, Error>();
        }
        co_await sleepUnlessGone(*this, m_options.readinessInterval);
        if (!self)
            co_return std::unexpected(Error::cancelled());
    }
    if (seenHolding)
        co_return std::unexpected(Error::serverNotReady());
    // A server that never held its port may have failed for want of it: another program may hold it, or
    // merely bind it without listening, so that no server can have it. The launch then tries another.
    auto asking = unlessCancelled(
        runInBackground([holder = m_options.portHolder, port, pid = connection->processID] {
            return holder(port, pid) == LoopbackPortHolder::another || !loopbackPortBindable(port);
        }),
        cancelled);
    const std::optional<bool> held = co_await std::move(asking);
    if (!self || !held)
        co_return std::unexpected(Error::cancelled());
    co_return std::unexpected(*held ? taken : Error::serverNotReady());
}

std::expected<void, CodexAppServerExecutor::Error>
CodexAppServerExecutor::sendMessage(const QJsonObject& message, RunContext& run) {
    CodexWebSocketChannel* channel = run.connection ? run.connection->channel : nullptr;
    if (!channel)
        return std::unexpected(
            Error::websocketFailed(QStringLiteral("The Codex app-server connection was closed.")));
    auto sent = channel->send(message);
    if (!sent && m_connection == run.connection)
        tearDownConnection();
    return sent;
}

QCoro::Task<std::expected<OrderedJsonObject, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::receiveLogged(RunContext& run) {
    CodexWebSocketChannel* channel = run.connection ? run.connection->channel : nullptr;
    if (!channel)
        co_return std::unexpected(
            Error::websocketFailed(QStringLiteral("The Codex app-server connection was closed.")));
    const std::shared_ptr<Connection> connection = run.connection;
    QPointer<CodexAppServerExecutor> self(this);
    auto message = co_await channel->receive();
    // The channel is this executor's child: its end resumes this wait while the executor goes.
    if (!self)
        co_return std::unexpected(Error::cancelled());
    if (!message) {
        // A socket that is gone takes its server with it; an unreadable frame leaves both in place.
        if (connection->channel && !connection->channel->isOpen() && m_connection == connection)
            tearDownConnection();
        co_return std::unexpected(message.error());
    }
    // QJsonObject keeps its keys sorted, so the compact text is the sorted-key form.
    const QString text = QString::fromUtf8(QJsonDocument(message->object()).toJson(QJsonDocument::Compact));
    run.state.eventLog << text;
    if (run.rawLog && !run.rawLog->hasEnded())
        run.rawLog->record(text, TUIRawLogStream::stdout, std::nullopt, QStringLiteral("codex.websocket"));
    co_return *message;
}

QCoro::Task<std::expected<QJsonObject, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::sendRequest(const QString& method, const QJsonObject& params, RunContext& run) {
    QPointer<CodexAppServerExecutor> self(this);
    const qint64 id = m_nextRequestID++;
    if (auto sent = sendMessage(QJsonObject{{QStringLiteral("id"), double(id)},
                                            {QStringLiteral("method"), method},
                                            {QStringLiteral("params"), params}},
                                run);
        !sent)
        co_return std::unexpected(sent.error());
    while (true) {
        auto message = co_await receiveLogged(run);
        if (!message)
            co_return std::unexpected(message.error());
        const QJsonObject& object = message->object();
        if (object.isEmpty())
            continue;
        if (!object.contains(QStringLiteral("method")) &&
            responseIDMatches(object.value(QStringLiteral("id")), id)) {
            if (const QJsonValue error = object.value(QStringLiteral("error")); error.isObject())
                co_return std::unexpected(Error::requestFailed(errorPayloadText(error)));
            co_return object.value(QStringLiteral("result")).toObject();
        }
        if (auto handled = co_await dispatchIncomingMessage(*message, run); !handled)
            co_return std::unexpected(handled.error());
        if (!self)
            co_return std::unexpected(Error::cancelled());
    }
}

QCoro::Task<std::expected<void, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::dispatchIncomingMessage(const OrderedJsonObject& message, RunContext& run) {
    QPointer<CodexAppServerExecutor> self(this);
    const QJsonValue methodValue = message.object().value(QStringLiteral("method"));
    if (!methodValue.isString())
        co_return std::expected<void, Error>();
    const QString method = methodValue.toString();
    const std::optional<OrderedJsonObject> params = message.objectMember(QStringLiteral("params"));

    if (message.object().contains(QStringLiteral("id"))) {
        const QJsonValue id = message.object().value(QStringLiteral("id"));
        if (!params) {
            // Unanswered, the server would wait for this request for ever and the turn with it.
            co_return sendMessage(
                QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("code"), -32602},
                                         {QStringLiteral("message"),
                                          QStringLiteral("Invalid params: expected an object.")}}}},
                run);
        }
        const CodexUserInputRequest request = handleAppServerRequest(method, params->object(), run.state);
        // Not a conditional expression around the co_await: GCC 12 then destroys the awaited value twice,
        // which frees the answers of a typed reply while they are still in use.
        CodexUserDecision decision{CodexUserDecision::Cancel{}};
        if (run.serverRequestHandler) {
            // A server that goes while its question is open ends the run now, and the question closes
            // with the run on every front, rather than keeping its buttons until someone answers it.
            const std::shared_ptr<Connection> connection = run.connection;
            auto asking = unlessCancelled(run.serverRequestHandler(request), connection->ended);
            const std::optional<CodexUserDecision> answered = co_await std::move(asking);
            // The user may answer after the executor is gone.
            if (!self)
                co_return std::unexpected(Error::cancelled());
            if (!answered) {
                if (m_connection == connection)
                    tearDownConnection();
                co_return std::unexpected(Error::websocketFailed(
                    connection->endReason.value_or(
                        QStringLiteral("The Codex app-server connection was closed.")) +
                    QStringLiteral(" Its question was left unanswered: ") + request.title + u'.'));
            }
            decision = *answered;
        }
        co_return sendMessage(
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("result"), answerServerRequest(method, params->object(), decision)}},
            run);
    }

    QList<ProviderProgressUpdate> updates = handleAppServerNotification(method, params, run.state);
    if (run.observer) {
        QList<ProviderProgressUpdate> observed =
            run.observer->observe(method, params, QDateTime::currentDateTimeUtc());
        const bool anyOtherThanFileChange =
            std::any_of(observed.begin(), observed.end(), [](const auto& update) {
                return !std::holds_alternative<ProviderProgressUpdate::FileChange>(update.value);
            });
        if (!observed.isEmpty() && (!updates.isEmpty() || anyOtherThanFileChange))
            updates = std::move(observed);
    }
    if (run.progressHandler)
        for (const ProviderProgressUpdate& update : std::as_const(updates))
            co_await run.progressHandler(update);
    co_return std::expected<void, Error>();
}

struct CodexAppServerExecutor::ModelServiceWait {
    std::chrono::milliseconds limit;
    QElapsedTimer waiting;   // since the wait began
    QElapsedTimer sinceTold; // since the front last heard of it
};

QCoro::Task<bool> CodexAppServerExecutor::awaitMessageWhileRetrying(std::shared_ptr<Connection> connection,
                                                                    CodexProgressHandler progressHandler,
                                                                    int retries,
                                                                    std::shared_ptr<ModelServiceWait> wait) {
    QPointer<CodexAppServerExecutor> self(this);
    const std::chrono::milliseconds heartbeat = m_options.modelServiceHeartbeat;
    // Codex's retries grow to minutes apart, it says nothing between them, and a retry with the reason
    // the front has shown adds nothing: the front hears of the wait at a pace of its own.
    while (connection->channel) {
        const auto quietFor = std::max(heartbeat - std::chrono::milliseconds(wait->sinceTold.elapsed()),
                                       std::chrono::milliseconds(0));
        auto quiet = connection->channel->waitForMessage(quietFor);
        const bool heard = co_await std::move(quiet);
        if (!self)
            co_return false;
        if (heard)
            co_return true;
        wait->sinceTold.restart();
        // Moments before the run gives up, its failure says it all.
        const auto left = wait->limit - std::chrono::milliseconds(wait->waiting.elapsed());
        if (!progressHandler || left < std::chrono::seconds(2))
            continue;
        auto telling = progressHandler(
            ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{modelServiceStillWaitingText(
                retries, std::chrono::milliseconds(wait->waiting.elapsed()), wait->limit)}});
        co_await std::move(telling);
        if (!self)
            co_return false;
    }
    co_return true;
}

QCoro::Task<std::expected<void, CodexAppServerExecutor::Error>>
CodexAppServerExecutor::awaitTurnCompletion(RunContext& run) {
    QPointer<CodexAppServerExecutor> self(this);
    // Codex retries a model service it cannot reach for as long as it takes; the run stops waiting once
    // it has heard nothing else for the wait limit, and says why.
    const std::chrono::milliseconds waitLimit = modelServiceWaitLimit();
    QTimer waitTimer;
    waitTimer.setSingleShot(true);
    bool stoppedWaiting = false;
    const std::shared_ptr<Connection> connection = run.connection;
    connect(&waitTimer, &QTimer::timeout, this, [this, connection, &stoppedWaiting] {
        stoppedWaiting = true;
        if (m_connection == connection)
            tearDownConnection();
        else
            connection->shutDown();
    });
    const auto wait = std::make_shared<ModelServiceWait>(ModelServiceWait{waitLimit, {}, {}});
    const auto beginWait = [&] {
        waitTimer.start(waitLimit);
        wait->waiting.start();
        wait->sinceTold.start();
    };
    // Codex may have begun its retries before "turn/start" was answered.
    if (run.state.modelServiceRetryReason)
        beginWait();
    while (true) {
        if (run.state.modelServiceRetryReason) {
            auto heeding = awaitMessageWhileRetrying(run.connection, run.progressHandler,
                                                     run.state.modelServiceRetries, wait);
            if (!co_await std::move(heeding))
                co_return std::unexpected(Error::cancelled());
        }
        auto message = co_await receiveLogged(run);
        if (!message) {
            if (stoppedWaiting)
                co_return std::unexpected(Error::modelServiceUnreachable(
                    run.state.modelServiceRetryReason.value_or(QStringLiteral("no answer")) +
                    QStringLiteral(" (the run stopped waiting after ") + modelServiceLimitText(waitLimit) +
                    QStringLiteral(" of retries)")));
            co_return std::unexpected(message.error());
        }
        const QString toldBefore = run.state.lastModelServiceNotice;
        if (auto handled = co_await dispatchIncomingMessage(*message, run); !handled)
            co_return std::unexpected(handled.error());
        if (!self)
            co_return std::unexpected(Error::cancelled());
        if (!run.state.modelServiceRetryReason)
            waitTimer.stop();
        else if (!waitTimer.isActive())
            beginWait();
        else if (run.state.lastModelServiceNotice != toldBefore)
            wait->sinceTold.restart();
        const QJsonObject& object = message->object();
        const QJsonValue params = object.value(QStringLiteral("params"));
        if (object.value(QStringLiteral("method")) != QJsonValue(QStringLiteral("turn/completed")) ||
            object.contains(QStringLiteral("id")) || !params.isObject())
            continue;
        const QJsonObject turn = params.toObject();
        const auto status = stringValueAtPath(turn, {QStringLiteral("turn"), QStringLiteral("status")});
        if (status && (*status == u"failed" || *status == u"cancelled")) {
            const QJsonValue error =
                turn.value(QStringLiteral("turn")).toObject().value(QStringLiteral("error"));
            if (error.isObject())
                if (auto failure = modelServiceFailure(error.toObject()))
                    co_return std::unexpected(*failure);
            auto text = stringValueAtPath(
                turn, {QStringLiteral("turn"), QStringLiteral("error"), QStringLiteral("message")});
            if (!text)
                text = stringValueAtPath(turn, {QStringLiteral("turn"), QStringLiteral("error")});
            co_return std::unexpected(Error::turnFailed(text.value_or(*status)));
        }
        co_return std::expected<void, Error>();
    }
}

} // namespace corvane
