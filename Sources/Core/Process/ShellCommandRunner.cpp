#include "Process/ShellCommandRunner.h"

#include "Platform/OneShot.h"
#include "Process/ChildProcess.h"
#include "Process/TUIRawCaptureSession.h"

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>

namespace corvane {

namespace {

// One output stream of a run: all its bytes for the result, and one stateful decoder for the chunks
// recorded in the capture session, so a character split across two reads is recorded whole.
struct StreamCapture {
    QByteArray bytes;
    QStringDecoder decoder{QStringDecoder::Utf8};
};

} // namespace

struct ShellCommandRunner::Run {
    std::unique_ptr<QProcess, DeleteLater> process{new QProcess};
    std::unique_ptr<QTimer, DeleteLater> timeoutTimer;
    qint64 pid = 0;
    bool didTimeout = false;
    StreamCapture out;
    StreamCapture err;
    std::shared_ptr<TUIRawCaptureSession> rawLog;
    OneShot<bool> started;
    OneShot<bool> finished;

    void take(TUIRawLogStream stream, const QByteArray& chunk, std::optional<QString> note = std::nullopt) {
        if (chunk.isEmpty())
            return;
        StreamCapture& capture = stream == TUIRawLogStream::stdout ? out : err;
        capture.bytes.append(chunk);
        const QString text = capture.decoder.decode(chunk);
        if (rawLog && !text.isEmpty())
            rawLog->record(text, stream, std::nullopt, std::move(note));
    }
};

ShellCommandRunner::ShellCommandRunner(QObject* parent) : QObject(parent) {}

ShellCommandRunner::~ShellCommandRunner() {
    if (m_running)
        stopProcessGroup(m_running->pid);
}

QCoro::Task<ShellCommandRunner::Outcome> ShellCommandRunner::run(QString commandLine, QString workingDirectory,
                                                                 std::optional<EnvironmentMap> environment,
                                                                 double timeoutSeconds,
                                                                 std::shared_ptr<TUIRawCaptureSession> rawLog) {
    return runExecutable(QStringLiteral("/bin/zsh"), {QStringLiteral("-lc"), commandLine}, workingDirectory,
                         std::move(environment), timeoutSeconds, std::move(rawLog));
}

QCoro::Task<ShellCommandRunner::Outcome> ShellCommandRunner::runExecutable(
    QString executable, QStringList arguments, QString workingDirectory, std::optional<EnvironmentMap> environment,
    double timeoutSeconds, std::shared_ptr<TUIRawCaptureSession> rawLog) {
    // The busy check and the launch happen without a suspension in between, so two callers can never
    // both launch.
    if (m_running)
        return []() -> QCoro::Task<Outcome> { co_return std::unexpected(ShellCommandRunnerError::alreadyRunning()); }();
    return runInternal(std::move(executable), std::move(arguments), std::move(workingDirectory),
                       std::move(environment), timeoutSeconds, std::move(rawLog));
}

void ShellCommandRunner::cancel() {
    auto run = std::exchange(m_running, nullptr);
    if (!run)
        return;
    if (run->timeoutTimer)
        run->timeoutTimer->stop();
    stopProcessGroup(run->pid);
}

QCoro::Task<ShellCommandRunner::Outcome> ShellCommandRunner::runInternal(
    QString executable, QStringList arguments, QString workingDirectory, std::optional<EnvironmentMap> environment,
    double timeoutSeconds, std::shared_ptr<TUIRawCaptureSession> rawLog) {
    QPointer<ShellCommandRunner> self(this);
    auto run = std::make_shared<Run>();
    run->rawLog = rawLog;
    QProcess* process = run->process.get();
    prepareChildProcess(*process);
    applyChildEnvironment(*process, environment);
    applyChildWorkingDirectory(*process, workingDirectory);
    process->setProgram(executable);
    process->setArguments(arguments);

    // Handlers hold the run weakly: once it has been handed on, late signals find nothing to touch.
    std::weak_ptr<Run> weak = run;
    connect(process, &QProcess::readyReadStandardOutput, process, [weak] {
        if (auto r = weak.lock())
            r->take(TUIRawLogStream::stdout, r->process->readAllStandardOutput());
    });
    connect(process, &QProcess::readyReadStandardError, process, [weak] {
        if (auto r = weak.lock())
            r->take(TUIRawLogStream::stderr, r->process->readAllStandardError());
    });
    reportLaunchOutcome(*process, weak);
    connect(process, &QProcess::finished, process, [weak] {
        if (auto r = weak.lock())
            r->finished.fulfil(true);
    });

    const auto previous = m_running;
    m_running = run;
    process->start();
    // Known as soon as the fork is done, so a cancel before the start notification still stops it.
    run->pid = process->processId();
    const bool launched = co_await run->started;
    if (!launched) {
        const QString message = process->errorString();
        if (self && self->m_running == run)
            self->m_running = previous;
        co_return std::unexpected(ShellCommandRunnerError::launchFailed(message));
    }

    if (timeoutSeconds > 0 && std::isfinite(timeoutSeconds)) {
        run->timeoutTimer.reset(new QTimer);
        run->timeoutTimer->setSingleShot(true);
        QObject::connect(run->timeoutTimer.get(), &QTimer::timeout, [weak] {
            if (auto r = weak.lock(); r && !r->finished.isFulfilled()) {
                r->didTimeout = true;
                stopProcessGroup(r->pid);
            }
        });
        const double milliseconds = std::min(timeoutSeconds * 1000.0, 2147483647.0);
        run->timeoutTimer->start(static_cast<int>(milliseconds));
    }

    co_await run->finished;
    if (run->timeoutTimer)
        run->timeoutTimer->stop();
    run->take(TUIRawLogStream::stdout, process->readAllStandardOutput(), QStringLiteral("final"));
    run->take(TUIRawLogStream::stderr, process->readAllStandardError(), QStringLiteral("final"));

    ShellCommandResult result;
    result.exitCode = process->exitCode();
    // Invalid bytes become replacement characters; the readable rest of the stream is kept.
    result.stdout = QString::fromUtf8(run->out.bytes);
    result.stderr = QString::fromUtf8(run->err.bytes);
    result.timedOut = run->didTimeout;

    if (rawLog)
        co_await rawLog->end(result.exitCode);
    // A cancelled run may finish while a newer one runs; only this run's own slot is cleared.
    if (self && self->m_running == run)
        self->m_running = nullptr;
    co_return result;
}

} // namespace corvane
