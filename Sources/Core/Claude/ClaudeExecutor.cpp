#include "Claude/ClaudeExecutor.h"

#include "AgentRun/OllamaLaunch.h"
#include "AgentRun/UsageLimitDetection.h"
#include "Claude/ClaudeBackgroundWork.h"
#include "Claude/ClaudeCommandHint.h"
#include "Claude/ClaudeLaunch.h"
#include "Claude/ClaudeOutputStream.h"
#include "Claude/ClaudeSettings.h"
#include "Claude/ClaudeStreamReader.h"
#include "Platform/OneShot.h"
#include "Platform/UnlessCancelled.h"
#include "Process/BackgroundCall.h"
#include "Process/ChildRun.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/TUIRawCaptureSession.h"
#include "Process/TruncatedText.h"

#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUuid>
#include <deque>

namespace corvane {

namespace {

bool hasValue(const std::optional<QString>& value) {
    return value && !value->trimmed().isEmpty();
}

QString failureText(const ClaudeStreamState& state) {
    for (const QString& candidate :
         {state.stderrText, state.resultText, state.latestProgressText, jsonDiagnosticText(state.stdoutText),
          plainOutputLines(state.stdoutText)})
        if (const QString cleaned = cleanedDiagnosticText(candidate); !cleaned.isEmpty())
            return truncatedText(cleaned, 1200);
    return {};
}

// How long the hook of an agent's call waits for the call's own line before what is known decides.
constexpr std::chrono::milliseconds announcementWait{3000};

QString lostCallText(const ClaudeDeferredToolUse& call) {
    const QString summary = toolInputSummary(call.input);
    return QStringLiteral(
               "Claude did not wait for your answer about %1 and answered the call itself, so it did "
               "not run%2")
        .arg(call.name, summary.isEmpty() ? QStringLiteral(".") : QStringLiteral(":\n") + summary);
}

bool hasReplyMaterial(const ClaudeStreamState& state, const QString& failure) {
    for (const QString& text :
         {state.resultText, state.lastAssistantText(), state.toolErrors.join(QLatin1Char('\n')), failure})
        if (!text.trimmed().isEmpty())
            return true;
    return false;
}

} // namespace

// What one Claude process shares between its output handlers and the run waiting on it: the decoded
// streams, the events not yet read, what the process said of its background work, and a wake-up for the
// reader when more arrive or the process ends.
struct ClaudeExecutor::Launch {
    ClaudeOutputStream out;
    ClaudeOutputStream err;
    std::deque<QJsonObject> events;
    std::shared_ptr<ClaudeBackgroundWork> work = std::make_shared<ClaudeBackgroundWork>();
    bool ended = false;
    std::optional<OneShot<bool>> waiter;
    TUIRawCaptureSession* rawLog = nullptr;

    void takeOutput(const QByteArray& chunk) {
        const QString text = out.append(chunk);
        if (rawLog && !chunk.isEmpty())
            rawLog->record(text, TUIRawLogStream::stdout);
        queue(out.takeCompleteLines());
    }
    void takeError(const QByteArray& chunk) {
        const QString text = err.append(chunk);
        if (rawLog && !chunk.isEmpty())
            rawLog->record(text, TUIRawLogStream::stderr);
    }
    // Each line is parsed once, as it comes: what it says of background work is known at once, while the
    // reader may be held up by the fronts. A line that is no JSON object says nothing.
    void queue(const QStringList& complete) {
        for (const QString& line : complete) {
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
            if (!document.isObject())
                continue;
            work->read(document.object());
            events.push_back(document.object());
        }
        wake();
    }
    // The reader resumes from the event loop, never inside a process signal.
    void wake() {
        if (!waiter)
            return;
        const OneShot<bool> pending = *std::exchange(waiter, std::nullopt);
        QTimer::singleShot(0, [pending] { pending.fulfil(true); });
    }
};

ClaudeExecutor::ClaudeExecutor(QObject* parent) : ClaudeExecutor(Options{}, parent) {}

ClaudeExecutor::ClaudeExecutor(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_hooks(m_options.hookRootDirectory, m_options.hookHelperPath) {
    if (!m_options.ollamaLookup)
        m_options.ollamaLookup = [] { return ollamaExecutablePath(); };
    if (!m_options.baseEnvironment)
        m_options.baseEnvironment = [] {
            return mergeAgentLoginShellEnvironment(currentProcessEnvironment());
        };
    // A bridge killed outright left its copy of a project's memory behind: it goes when the next one
    // starts, not at that one's first Claude run, which may never come.
    m_hooks.removeWhatGoneBridgesLeft();
}

ClaudeExecutor::~ClaudeExecutor() {
    m_preparation.cancel();
    if (m_runningChild)
        m_runningChild->stop();
}

void ClaudeExecutor::cancel() {
    if (!m_busy)
        return;
    m_cancelRequested = true;
    m_preparation.cancel();
    if (auto child = std::exchange(m_runningChild, nullptr))
        child->stop();
}

QCoro::Task<void> ClaudeExecutor::cancelAll() {
    cancel();
    co_return;
}

QCoro::Task<void> ClaudeExecutor::sendProgress(const ClaudeRunRequest& request,
                                               ProviderProgressUpdate update) {
    if (request.progressHandler)
        co_await request.progressHandler(std::move(update));
}

QCoro::Task<std::expected<CodexExecutionResult, ClaudeExecutorError>>
ClaudeExecutor::run(ClaudeRunRequest request) {
    // The check and the claim happen without a suspension in between, so two runs can never both start.
    if (m_busy)
        co_return std::unexpected(Error::alreadyRunning());
    m_busy = true;
    m_cancelRequested = false;
    m_preparation = CancellationFlag();
    // Without anyone to ask, a deferred call is refused rather than left waiting.
    if (!request.decisionHandler)
        request.decisionHandler = [](CodexUserInputRequest) -> QCoro::Task<CodexUserDecision> {
            co_return CodexUserDecision{CodexUserDecision::Cancel{}};
        };
    QPointer<ClaudeExecutor> self(this);
    auto result = co_await runTurnLoop(request);
    // Gone with the executor otherwise: the bridge's folder goes with it.
    if (self) {
        endRunSessions();
        m_busy = false;
        m_runningChild.reset();
    }
    if (request.rawLog) {
        if (result)
            co_await request.rawLog->end();
        else
            co_await request.rawLog->end(std::nullopt, result.error().description());
    }
    co_return result;
}

void ClaudeExecutor::endRunSessions() {
    m_hookAsks.setDecider({});
    if (const auto file = std::exchange(m_systemPromptFile, std::nullopt))
        QFile::remove(*file);
    for (const QString& session : std::exchange(m_runSessions, {})) {
        m_approvals.endSession(session);
        m_hooks.removeSessionState(session);
    }
}

QCoro::Task<std::optional<ClaudeExecutor::Preparation>> ClaudeExecutor::prepare(bool useOllama) {
    // The CLI's lookup (a login shell when it is not on the path), ollama's, and the login shell's
    // environment may take seconds: they run off the main thread, so the window keeps drawing, and a
    // cancel, or this executor going, ends the wait at once; what is still running then ends by itself.
    std::function<std::optional<QString>()> lookup = m_options.executableLookup;
    if (!lookup) {
        // The configured path is read here, on the main thread, for each run; the lookup runs on another.
        const QString configured =
            m_options.settings ? ClaudeSettings::executablePath.read(*m_options.settings) : QString();
        lookup = [configured] { return findClaudeExecutable(configured); };
    }
    auto preparing = unlessCancelled(runInBackground([lookup, ollamaLookup = m_options.ollamaLookup,
                                                      environment = m_options.baseEnvironment, useOllama] {
                                         Preparation prepared{lookup(), std::nullopt, {}};
                                         if (prepared.executable) {
                                             if (useOllama)
                                                 prepared.ollama = ollamaLookup();
                                             prepared.environment = environment();
                                         }
                                         return prepared;
                                     }),
                                     m_preparation);
    co_return co_await std::move(preparing);
}

std::expected<QString, ClaudeExecutorError> ClaudeExecutor::openHooks(const ClaudeRunRequest& request) {
    const auto hook = m_hooks.writeHookSettings();
    if (!hook)
        return std::unexpected(Error::hookFailed(hook.error()));
    // Without the socket a subagent's call cannot be asked about, and its hook refuses it.
    if (auto listening = m_hookAsks.listen(hook->askSocketPath); !listening)
        return std::unexpected(Error::hookFailed(
            ClaudeHookBridgeError{ClaudeHookBridgeError::Kind::askSocketUnusable, listening.error()}));
    m_systemPromptFile.reset();
    if (hasValue(request.systemPromptAppend)) {
        auto written =
            m_hooks.writeRunText(QStringLiteral("append-system-prompt.txt"), *request.systemPromptAppend);
        if (!written)
            return std::unexpected(Error::hookFailed(written.error()));
        m_systemPromptFile = *written;
    }
    // Not coroutines: the decision's own frame keeps what it needs.
    m_hookAsks.setDecider(
        [this, handler = request.decisionHandler](ClaudeHookCall call) {
            m_runSessions.insert(call.sessionID);
            return m_approvals.decide(call.toolName, call.input, call.sessionID, handler);
        },
        [this](ClaudeHookCall call) {
            return ClaudeBackgroundWork::holdsCall(m_backgroundWork.lock(), call.toolUseID, announcementWait);
        });
    return hook->settings;
}

QCoro::Task<std::expected<void, ClaudeExecutorError>>
ClaudeExecutor::storeDecision(const ClaudeRunRequest& request, QString sessionID,
                              ClaudeDeferredToolUse deferred) {
    QPointer<ClaudeExecutor> self(this);
    m_runSessions.insert(sessionID);
    const ClaudeToolDecision decision =
        co_await m_approvals.decide(deferred.name, deferred.input, sessionID, request.decisionHandler);
    // A decision made as the run was cancelled answers nothing: no resumed process would use it.
    if (!self || m_cancelRequested)
        co_return std::unexpected(Error::cancelled());
    if (auto written = m_hooks.writePendingDecision(sessionID, deferred.id, deferred.name, decision);
        !written)
        co_return std::unexpected(Error::hookFailed(written.error()));
    co_return std::expected<void, Error>{};
}

QCoro::Task<CodexExecutionResult> ClaudeExecutor::finish(const ClaudeRunRequest& request,
                                                         const ClaudeStreamState& state,
                                                         std::optional<QString> sessionID) {
    if (sessionID)
        m_runSessions.insert(*sessionID);
    endRunSessions();
    // A call Claude answered itself after it was deferred never ran: the user hears of it, not only the
    // agent.
    // (Each task is named before it is awaited: GCC 12 destroys a temporary in a loop's co_await twice.)
    for (const ClaudeDeferredToolUse& lost : state.lostDeferrals) {
        auto telling =
            sendProgress(request, ProviderProgressUpdate{ProviderProgressUpdate::Error{lostCallText(lost)}});
        co_await std::move(telling);
    }
    auto clearing =
        sendProgress(request, ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{QString()}});
    co_await std::move(clearing);
    QString message = withClaudeCommandHint(state.resultText.trimmed());
    if (message.isEmpty())
        message = noTextReplyMessage(state.lastAssistantText(), state.toolErrors, std::nullopt);
    // Only a result that marked itself an error can be Claude's report of its limit.
    co_return CodexExecutionResult{sessionID,
                                   message,
                                   state.usage,
                                   state.stdoutText,
                                   state.stderrText,
                                   state.resultIsError,
                                   state.resultIsError && isUsageLimitMessage(message)};
}

QCoro::Task<std::expected<CodexExecutionResult, ClaudeExecutorError>>
ClaudeExecutor::runTurnLoop(const ClaudeRunRequest& request) {
    QPointer<ClaudeExecutor> self(this);
    const std::optional<Preparation> prepared = co_await prepare(request.useOllamaLaunch);
    if (!self || !prepared || m_cancelRequested)
        co_return std::unexpected(Error::cancelled());
    if (!prepared->executable)
        co_return std::unexpected(Error::notInstalled());
    const auto hookSettings = openHooks(request);
    if (!hookSettings)
        co_return std::unexpected(hookSettings.error());

    std::optional<QString> resumeID = request.threadID;
    std::optional<QString> prompt = request.prompt;
    while (true) {
        co_await sendProgress(request, ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{
                                           QStringLiteral("Claude is working...")}});
        // A cancel while no process ran (a decision, a progress step) still ends the run here.
        if (!self || m_cancelRequested)
            co_return std::unexpected(Error::cancelled());
        auto finished = co_await runOnce(*prepared, request, *hookSettings, prompt, resumeID);
        if (!finished)
            co_return std::unexpected(finished.error());
        if (!self)
            co_return std::unexpected(Error::cancelled());
        const ClaudeStreamState& state = finished->reader->state();
        const std::optional<QString> sessionID = state.sessionID ? state.sessionID : resumeID;
        if (!state.endedDeferred() || !sessionID || m_cancelRequested)
            co_return co_await finish(request, state, sessionID);
        if (auto stored = co_await storeDecision(request, *sessionID, *state.deferredToolUse); !stored)
            co_return std::unexpected(stored.error());
        resumeID = sessionID;
        prompt.reset();
    }
}

ChildCommand ClaudeExecutor::launchCommand(const Preparation& prepared, const ClaudeRunRequest& request,
                                           const QString& hookSettings, const std::optional<QString>& prompt,
                                           const std::optional<QString>& resumeID,
                                           const std::optional<QString>& systemPromptFile) {
    const QStringList arguments = claudeLaunchArguments(
        {hookSettings, request.model, request.effort, request.permissionMode, resumeID, systemPromptFile});
    ChildCommand command;
    // On standard input, never the command line, which every user of the machine may read. Without one
    // (a resumed launch) Claude reads /dev/null.
    if (hasValue(prompt))
        command.standardInputBytes = prompt->toUtf8();
    if (request.useOllamaLaunch) {
        command.executable = prepared.ollama.value_or(QString());
        command.arguments = ollamaLaunchArguments(QStringLiteral("claude"), request.model, arguments);
        command.environment = prepared.environment;
    } else {
        command.executable = prepared.executable.value_or(QString());
        command.arguments = arguments;
        command.environment = claudeEnvironment(request.proxy, request.model, prepared.environment);
    }
    if (hasValue(request.workingDirectory))
        command.workingDirectory = *request.workingDirectory;
    return command;
}

QCoro::Task<std::expected<ClaudeExecutor::FinishedLaunch, ClaudeExecutorError>>
ClaudeExecutor::runOnce(const Preparation& prepared, const ClaudeRunRequest& request,
                        const QString& hookSettings, std::optional<QString> prompt,
                        std::optional<QString> resumeID) {
    QPointer<ClaudeExecutor> self(this);
    if (request.useOllamaLaunch && !prepared.ollama)
        co_return std::unexpected(Error::notInstalled());
    ChildCommand command =
        launchCommand(prepared, request, hookSettings, prompt, resumeID, m_systemPromptFile);
    std::optional<ClaudeProgressAdapter> adapter;
    if (request.useMLProgressAdapter)
        adapter.emplace(resumeID.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)),
                        m_options.classifier);
    auto reader = std::make_shared<ClaudeStreamReader>(std::move(adapter));
    auto launch = std::make_shared<Launch>();
    launch->rawLog = request.rawLog;
    auto child = ChildRun::create(std::move(command));
    const std::weak_ptr<Launch> weakLaunch = launch;
    const std::weak_ptr<ChildRun> weakChild = child;
    child->onStandardOutput([weakLaunch](QByteArray chunk) {
        if (auto l = weakLaunch.lock())
            l->takeOutput(chunk);
    });
    child->onStandardError([weakLaunch](QByteArray chunk) {
        if (auto l = weakLaunch.lock())
            l->takeError(chunk);
    });
    child->onFinish([weakLaunch, weakChild] {
        auto l = weakLaunch.lock();
        auto c = weakChild.lock();
        if (!l || !c)
            return;
        l->takeOutput(c->process().readAllStandardOutput());
        l->takeError(c->process().readAllStandardError());
        l->err.finish();
        l->ended = true;
        l->queue(l->out.finish());
        l->work->end();
    });

    m_runningChild = child;
    m_backgroundWork = launch->work;
    child->start();
    if (!co_await child->launched()) {
        if (self && m_runningChild == child)
            m_runningChild.reset();
        co_return std::unexpected(Error::launchFailed(child->launchError()));
    }

    // Lines are read one at a time, in output order, each update awaited before the next.
    while (true) {
        while (!launch->events.empty()) {
            const QJsonObject event = std::move(launch->events.front());
            launch->events.pop_front();
            const QList<ProviderProgressUpdate> updates = reader->readEvent(event);
            for (const ProviderProgressUpdate& update : updates)
                co_await sendProgress(request, update);
        }
        if (launch->ended)
            break;
        launch->waiter.emplace();
        const OneShot<bool> wake = *launch->waiter;
        co_await wake;
    }
    co_await child->finished();
    if (self && m_runningChild == child)
        m_runningChild.reset();
    // Stopped at the user's cancel, the process ends as the signal leaves it (a death by SIGTERM, 143
    // from node): the run is cancelled, neither a failure nor a reply made of what it had said so far.
    if (child->wasStopped() || (self && m_cancelRequested))
        co_return std::unexpected(Error::cancelled());

    ClaudeStreamState& state = reader->state();
    state.stdoutText = launch->out.text();
    state.stderrText = launch->err.text();
    const QProcess& process = child->process();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return FinishedLaunch{reader};
    co_return co_await failedLaunch(request, reader, process.exitCode());
}

QCoro::Task<std::expected<ClaudeExecutor::FinishedLaunch, ClaudeExecutorError>>
ClaudeExecutor::failedLaunch(const ClaudeRunRequest& request, std::shared_ptr<ClaudeStreamReader> reader,
                             int exitCode) {
    ClaudeStreamState& state = reader->state();
    const QString failure = failureText(state);
    // A result that marked itself an error is the reply, which tells the failure: told as the run's status
    // too, it would be told twice.
    if (auto status = diagnosticStatusUpdate(failure); status && !state.resultIsError)
        co_await sendProgress(request, *status);
    if (hasReplyMaterial(state, failure)) {
        state.finalizeResultText(failure);
        co_return FinishedLaunch{reader};
    }
    co_return std::unexpected(Error::failed(exitCode, withClaudeCommandHint(failure)));
}

} // namespace corvane
