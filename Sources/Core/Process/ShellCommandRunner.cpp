#include "Process/ShellCommandRunner.h"

#include "Process/ChildRun.h"
#include "Process/TUIRawCaptureSession.h"

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>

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
    std::shared_ptr<ChildRun> child;
    StreamCapture out;
    StreamCapture err;
    std::shared_ptr<TUIRawCaptureSession> rawLog;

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
        m_running->child->stop();
}

QCoro::Task<ShellCommandRunner::Outcome>
ShellCommandRunner::run(QString commandLine, QString workingDirectory,
                        std::optional<EnvironmentMap> environment, double timeoutSeconds,
                        std::shared_ptr<TUIRawCaptureSession> rawLog) {
    return runExecutable(QStringLiteral("/bin/zsh"), {QStringLiteral("-lc"), commandLine}, workingDirectory,
                         std::move(environment), timeoutSeconds, std::move(rawLog));
}

QCoro::Task<ShellCommandRunner::Outcome>
ShellCommandRunner::runExecutable(QString executable, QStringList arguments, QString workingDirectory,
                                  std::optional<EnvironmentMap> environment, double timeoutSeconds,
                                  std::shared_ptr<TUIRawCaptureSession> rawLog) {
    // The busy check and the launch happen without a suspension in between, so two callers can never
    // both launch.
    if (m_running)
        return []() -> QCoro::Task<Outcome> {
            co_return std::unexpected(ShellCommandRunnerError::alreadyRunning());
        }();
    return runChild({std::move(executable), std::move(arguments), std::move(workingDirectory),
                     std::move(environment), timeoutSeconds},
                    std::move(rawLog));
}

void ShellCommandRunner::cancel() {
    if (auto run = std::exchange(m_running, nullptr))
        run->child->stop();
}

QCoro::Task<ShellCommandRunner::Outcome>
ShellCommandRunner::runChild(ChildCommand command, std::shared_ptr<TUIRawCaptureSession> rawLog) {
    QPointer<ShellCommandRunner> self(this);
    auto run = std::make_shared<Run>();
    run->rawLog = rawLog;
    run->child = ChildRun::create(std::move(command));
    ChildRun& child = *run->child;
    // Handlers hold the run weakly: once it has been handed on, late output finds nothing to touch.
    std::weak_ptr<Run> weak = run;
    child.onStandardOutput([weak](QByteArray chunk) {
        if (auto r = weak.lock())
            r->take(TUIRawLogStream::stdout, chunk);
    });
    child.onStandardError([weak](QByteArray chunk) {
        if (auto r = weak.lock())
            r->take(TUIRawLogStream::stderr, chunk);
    });

    const auto previous = m_running;
    m_running = run;
    child.start();
    if (!co_await child.launched()) {
        const QString message = child.launchError();
        if (self && self->m_running == run)
            self->m_running = previous;
        co_return std::unexpected(ShellCommandRunnerError::launchFailed(message));
    }

    co_await child.finished();
    QProcess& process = child.process();
    run->take(TUIRawLogStream::stdout, process.readAllStandardOutput(), QStringLiteral("final"));
    run->take(TUIRawLogStream::stderr, process.readAllStandardError(), QStringLiteral("final"));

    ShellCommandResult result;
    result.exitCode = process.exitCode();
    // Invalid bytes become replacement characters; the readable rest of the stream is kept.
    result.stdout = QString::fromUtf8(run->out.bytes);
    result.stderr = QString::fromUtf8(run->err.bytes);
    result.timedOut = child.timedOut();

    if (rawLog)
        co_await rawLog->end(result.exitCode);
    // A cancelled run may finish while a newer one runs; only this run's own slot is cleared.
    if (self && self->m_running == run)
        self->m_running = nullptr;
    co_return result;
}

} // namespace corvane
