#include "Endpoints/AntigravityExecutor.h"

#include "Endpoints/AntigravityExecutableLookup.h"
#include "Platform/SerialQueue.h"
#include "Platform/TrimmedText.h"
#include "Platform/UnlessCancelled.h"
#include "Process/BackgroundCall.h"
#include "Process/ChildRun.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/TUIRawCaptureSession.h"
#include "Process/Utf8StreamDecoder.h"

#include <QPointer>
#include <QProcess>

namespace corvane {

// One run's output and progress. Streamed replies go through one queue, so they reach the handler in
// chunk order and none after the final response.
struct AntigravityExecutor::Run {
    // Ends the waits before the child starts: a cancel, the executor going.
    CancellationFlag cancelled;
    std::shared_ptr<ChildRun> child;
    Utf8StreamDecoder stdoutDecoder;
    Utf8StreamDecoder stderrDecoder;
    QString stdoutText;
    QString stderrText;
    TUIRawCaptureSession* rawLog = nullptr;
    std::function<QCoro::Task<void>(ProviderProgressUpdate)> progress;
    SerialQueue progressQueue;
    QString lastStreamed;
    bool finalSent = false;

    void take(TUIRawLogStream stream, const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        const bool isOutput = stream == TUIRawLogStream::stdout;
        const QString text = (isOutput ? stdoutDecoder : stderrDecoder).decode(bytes);
        (isOutput ? stdoutText : stderrText) += text;
        if (!text.isEmpty())
            recordRawCaptureChunk(rawLog, text, stream);
    }

    void flushDecoders() {
        stdoutText += stdoutDecoder.finish();
        stderrText += stderrDecoder.finish();
    }
};

namespace {

QCoro::Task<void> report(std::function<QCoro::Task<void>(ProviderProgressUpdate)> progress,
                         ProviderProgressUpdate update) {
    if (progress)
        co_await progress(std::move(update));
}

// The whole output so far, once the updates queued before it have gone.
template <typename RunPointer> QCoro::Task<void> streamOutput(RunPointer run) {
    auto turn = co_await run->progressQueue.acquire();
    const QString text = run->stdoutText.trimmed();
    if (run->finalSent || text.isEmpty() || text == run->lastStreamed)
        co_return;
    run->lastStreamed = text;
    // Named, not braced in the co_await: GCC 12 destroys a braced temporary there twice.
    ProviderProgressUpdate update{ProviderProgressUpdate::StreamingResponse{text}};
    co_await report(run->progress, update);
}

} // namespace

QStringList antigravityArguments(const AntigravityRunRequest& request) {
    QStringList arguments{QStringLiteral("--print-timeout"), QStringLiteral("10m")};
    if (request.skipPermissions)
        arguments << QStringLiteral("--dangerously-skip-permissions");
    if (const auto model = trimmedOrNothing(request.model))
        arguments << QStringLiteral("--model") << *model;
    if (const auto conversation = trimmedOrNothing(request.conversationID))
        arguments << QStringLiteral("--conversation") << *conversation;
    arguments << QStringLiteral("--print") << request.prompt;
    return arguments;
}

void recordRawCaptureChunk(TUIRawCaptureSession* rawLog, const QString& chunk, TUIRawLogStream stream) {
    if (!rawLog || rawLog->hasEnded())
        return;
    rawLog->start();
    rawLog->record(chunk, stream);
}

AntigravityExecutor::AntigravityExecutor(QObject* parent) : AntigravityExecutor(Options{}, parent) {}

AntigravityExecutor::AntigravityExecutor(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.executableLookup)
        m_options.executableLookup = locateAntigravityExecutable;
    if (!m_options.environment)
        m_options.environment = [] { return mergeAgentLoginShellEnvironment(currentProcessEnvironment()); };
}

AntigravityExecutor::~AntigravityExecutor() {
    cancel();
}

void AntigravityExecutor::cancel() {
    // While the working status is on its way the run has no child yet: it sees the cancel once the
    // status has gone, and starts none.
    if (auto run = std::exchange(m_running, nullptr)) {
        run->cancelled.cancel();
        if (run->child)
            run->child->stop();
    }
}

QCoro::Task<std::expected<CodexExecutionResult, AntigravityExecutor::Error>>
AntigravityExecutor::run(AntigravityRunRequest request) {
    if (m_running)
        co_return std::unexpected(Error::alreadyRunning());
    QPointer<AntigravityExecutor> self(this);
    auto run = std::make_shared<Run>();
    run->rawLog = request.rawLog;
    run->progress = request.progressHandler;
    // Reserved before the first suspension, so a second caller is refused rather than started.
    m_running = run;
    const auto release = [&] {
        if (self && self->m_running == run)
            self->m_running = nullptr;
    };
    // The CLI's lookup (which may ask a login shell) and the login shell's environment may take seconds:
    // they run off the main thread, and a cancel, or this executor going, ends the wait at once.
    auto preparing = unlessCancelled(
        runInBackground([lookup = m_options.executableLookup, environment = m_options.environment] {
            const std::optional<QString> executable = lookup();
            return std::pair(executable, executable ? environment() : EnvironmentMap());
        }),
        run->cancelled);
    const auto prepared = co_await std::move(preparing);
    if (!self || m_running != run || !prepared)
        co_return std::unexpected(Error::cancelled());
    const auto& [executable, environment] = *prepared;
    if (!executable) {
        release();
        co_return std::unexpected(Error::notInstalled());
    }

    const ProviderProgressUpdate working{
        ProviderProgressUpdate::StatusUpdate{QStringLiteral("Antigravity is working...")}};
    co_await report(run->progress, working);
    const auto clearStatus = [run] {
        report(run->progress, {ProviderProgressUpdate::StatusUpdate{QString()}});
    };
    if (!self || m_running != run) { // cancelled while the status was shown
        clearStatus();
        co_return std::unexpected(Error::cancelled());
    }

    startChild(run, *executable, request, environment);
    ChildRun& child = *run->child;
    if (!co_await child.launched()) {
        const QString reason = child.launchError();
        release();
        clearStatus();
        co_return std::unexpected(Error::launchFailed(reason));
    }
    co_await child.finished();
    QProcess& process = child.process();
    run->take(TUIRawLogStream::stdout, process.readAllStandardOutput());
    run->take(TUIRawLogStream::stderr, process.readAllStandardError());
    run->flushDecoders();
    release();
    recordFinalOutput(*run);

    if (child.wasStopped()) {
        clearStatus();
        co_return std::unexpected(Error::cancelled());
    }
    const bool crashed = process.exitStatus() != QProcess::NormalExit;
    const int exitCode = process.exitCode();
    if (crashed || exitCode != 0) {
        auto telling = tellOutputBeforeFailure(run);
        co_await std::move(telling);
        clearStatus();
        // A child ended by a signal reports the shell's convention for it, 128 + the signal.
        co_return std::unexpected(
            Error::failed(crashed ? 128 + (exitCode > 0 ? exitCode : 15) : exitCode, run->stderrText));
    }
    auto answering = tellResponse(run);
    const QString response = co_await std::move(answering);
    clearStatus();

    CodexExecutionResult result;
    if (request.conversationID)
        result.threadID = request.conversationID->trimmed();
    result.message = response;
    result.stdoutText = run->stdoutText;
    result.stderrText = run->stderrText;
    co_return result;
}

void AntigravityExecutor::startChild(const std::shared_ptr<Run>& run, const QString& executable,
                                     const AntigravityRunRequest& request,
                                     const EnvironmentMap& environment) {
    const QString workingDirectory =
        request.workingDirectory && !request.workingDirectory->trimmed().isEmpty() ? *request.workingDirectory
                                                                                   : QString();
    run->child =
        ChildRun::create({executable, antigravityArguments(request), workingDirectory, environment, 0, -1});
    ChildRun& child = *run->child;
    std::weak_ptr<Run> weak = run;
    child.onStandardOutput([weak](QByteArray chunk) {
        if (auto r = weak.lock()) {
            r->take(TUIRawLogStream::stdout, chunk);
            streamOutput(r);
        }
    });
    child.onStandardError([weak](QByteArray chunk) {
        if (auto r = weak.lock())
            r->take(TUIRawLogStream::stderr, chunk);
    });
    child.start();
}

void AntigravityExecutor::recordFinalOutput(Run& run) {
    if (!run.rawLog || run.rawLog->hasEnded())
        return;
    if (!run.stdoutText.isEmpty())
        run.rawLog->record(run.stdoutText, TUIRawLogStream::stdout, std::nullopt, QStringLiteral("final"));
    if (!run.stderrText.isEmpty())
        run.rawLog->record(run.stderrText, TUIRawLogStream::stderr, std::nullopt, QStringLiteral("final"));
}

QCoro::Task<void> AntigravityExecutor::tellOutputBeforeFailure(std::shared_ptr<Run> run) {
    // What it said before it failed is its own text, told before the failure.
    const QString said = run->stdoutText.trimmed();
    if (said.isEmpty())
        co_return;
    auto turn = co_await run->progressQueue.acquire();
    run->finalSent = true;
    ProviderProgressUpdate update{ProviderProgressUpdate::AssistantMessage{said}};
    co_await report(run->progress, update);
}

QCoro::Task<QString> AntigravityExecutor::tellResponse(std::shared_ptr<Run> run) {
    QString response = run->stdoutText.trimmed();
    if (response.isEmpty())
        response = run->stderrText.trimmed();
    auto turn = co_await run->progressQueue.acquire();
    run->finalSent = true;
    ProviderProgressUpdate update{ProviderProgressUpdate::FinalResponse{response}};
    co_await report(run->progress, update);
    co_return response;
}

QCoro::Task<std::expected<CodexExecutionResult, AntigravityExecutor::Error>>
AntigravityExecutor::runClosingRawLog(AntigravityRunRequest request) {
    TUIRawCaptureSession* rawLog = request.rawLog;
    // Each task is made before it is awaited: GCC 12 may destroy a temporary of an awaited expression
    // twice.
    auto running = run(std::move(request));
    auto result = co_await std::move(running);
    if (rawLog) {
        const std::optional<QString> note =
            result ? std::nullopt : std::optional<QString>(result.error().description());
        auto ending = rawLog->end(std::nullopt, note);
        co_await std::move(ending);
    }
    co_return result;
}

} // namespace corvane
