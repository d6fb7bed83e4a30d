/*
 * Runs a command line in a login shell and gathers its output, exit code or failure. The child's
 * output handlers and the waiting coroutine share one state object: the handlers append bytes and
 * queue lines, and the coroutine passes queued lines to the request's handler and sleeps until it
 * is woken. The shell's environment is read by a separate task, whose result the caller passes in.
 */
#include "CustomProviders/CustomProviderShell.h"

#include "Platform/FileDescriptorIO.h"
#include "Platform/OneShot.h"
#include "Platform/UnlessCancelled.h"
#include "Process/BackgroundCall.h"
#include "Process/ChildRun.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/StreamLineReader.h"
#include "Process/TUIRawCaptureSession.h"

#include <QDir>
#include <QProcess>
#include <QStringDecoder>
#include <QStringList>
#include <deque>

namespace corvane {

namespace {

// What the child's output handlers share with the waiting run.
struct ShellRunState {
    // Raw bytes are kept beside the decoded text, because the result is decoded from the whole
    // stream at the end.
    QByteArray standardOutput;
    QByteArray standardError;
    QStringDecoder outputDecoder{QStringDecoder::Utf8};
    QStringDecoder errorDecoder{QStringDecoder::Utf8};
    TUIRawCaptureSession* rawLog = nullptr;
    bool splitsLines = false;
    StreamLineReader lines;
    std::deque<QString> queuedLines;
    bool exited = false;
    // Set only while the run sleeps; when empty, a notification does nothing.
    std::optional<OneShot<bool>> wake;

    void notify() {
        // Emptied before it is fulfilled, so no one-shot is fulfilled twice.
        if (auto waiter = std::exchange(wake, std::nullopt))
            waiter->fulfil(true);
    }

    // Empty text, such as a chunk holding only part of a character, does not start the log, and an
    // ended log is left alone.
    void record(const QString& text, TUIRawLogStream stream) {
        if (!rawLog || text.isEmpty() || rawLog->hasEnded())
            return;
        rawLog->start();
        rawLog->record(text, stream);
    }

    void takeOutput(const QByteArray& chunk) {
        standardOutput += chunk;
        const QString text = outputDecoder.decode(chunk);
        record(text, TUIRawLogStream::stdout);
        // Without a line handler nothing is queued, and only the finish wakes the run.
        if (!splitsLines)
            return;
        for (QString& line : lines.feedText(text))
            queuedLines.push_back(std::move(line));
        if (!queuedLines.empty())
            notify();
    }

    void takeError(const QByteArray& chunk) {
        standardError += chunk;
        record(errorDecoder.decode(chunk), TUIRawLogStream::stderr);
    }

    void finish() {
        if (splitsLines)
            for (QString& line : lines.finish())
                queuedLines.push_back(std::move(line));
        // Set after the last lines are queued and before the wake-up: a run woken earlier could go
        // back to sleep with nothing left to wake it.
        exited = true;
        notify();
    }
};

} // namespace

QCoro::Task<std::optional<EnvironmentMap>>
readCustomProviderShellEnvironment(std::function<EnvironmentMap()> environment, CancellationFlag cancelled) {
    // The closure owns the function, so the read can go on after a cancel has ended the wait.
    auto reading = unlessCancelled(
        runInBackground([environment = std::move(environment)] {
            return environment ? environment() : mergeAgentLoginShellEnvironment(currentProcessEnvironment());
        }),
        std::move(cancelled));
    co_return co_await std::move(reading);
}

QCoro::Task<std::expected<CustomProviderShellOutput, CustomProviderExecutorError>>
runCustomProviderShell(CustomProviderShellRequest request, QString shell, EnvironmentMap environment,
                       std::shared_ptr<CustomProviderProcessSlot> slot) {
    using Error = CustomProviderExecutorError;
    // The trimmed text is itself the directory used: " /tmp " runs in /tmp.
    const QString directory = request.workingDirectory.value_or(QString()).trimmed();

    ChildCommand command;
    command.executable = shell;
    command.arguments = {QStringLiteral("-lc"), request.commandLine};
    command.workingDirectory = directory.isEmpty() ? QDir::homePath() : directory;
    command.environment = std::move(environment);
    command.timeoutSeconds = double(request.timeoutSeconds);
    if (request.standardInput)
        command.standardInputBytes = request.standardInput->toUtf8();

    // Each handler holds its own reference, so the state lives as long as any of them.
    const auto state = std::make_shared<ShellRunState>();
    state->rawLog = request.rawLog;
    state->splitsLines = bool(request.stdoutHandler);
    const std::shared_ptr<ChildRun> child = ChildRun::create(std::move(command));
    child->onStandardOutput([state](QByteArray chunk) { state->takeOutput(chunk); });
    child->onStandardError([state](QByteArray chunk) { state->takeError(chunk); });
    // A plain pointer, since a shared one stored in the child's own handler would keep the child
    // alive for ever.
    child->onFinish([state, raw = child.get()] {
        // Output still unread at the exit is taken before the finish, so the last lines reach the
        // queue first.
        state->takeOutput(raw->process().readAllStandardOutput());
        state->takeError(raw->process().readAllStandardError());
        state->finish();
    });
    child->start();
    // Held from the fork on, so a cancel during the launch still reaches the child.
    slot->set(child);
    auto launching = child->launched();
    if (!co_await launching) {
        slot->clearIfHolding(child.get());
        co_return std::unexpected(Error::launchFailed(child->launchError()));
    }
    // Queued lines go first, then the exit check, then sleep. With lines a and b queued and the
    // child gone, both are handled before the loop ends. Lines arriving during a handler's await
    // wait in the queue for the next pass.
    while (true) {
        while (!state->queuedLines.empty()) {
            const QString line = std::move(state->queuedLines.front());
            state->queuedLines.pop_front();
            auto handled = request.stdoutHandler(line);
            co_await handled;
        }
        if (state->exited)
            break;
        OneShot<bool> wake;
        state->wake = wake;
        co_await wake;
    }
    auto finishing = child->finished();
    co_await finishing;
    slot->clearIfHolding(child.get());

    // Stopped through its slot (the user's cancel, the executor going): however the shell reports the
    // signal, the command did not fail.
    if (child->wasStopped())
        co_return std::unexpected(Error::cancelled());
    // Tested after the stop, so a run both stopped and timed out counts as cancelled.
    if (child->timedOut())
        co_return std::unexpected(
            Error::launchFailed(QStringLiteral("Timed out after %1s.").arg(request.timeoutSeconds)));
    // For a child ended by a signal the process reports the signal's number.
    const int exitCode = child->process().exitCode();
    co_return CustomProviderShellOutput{exitCode, QString::fromUtf8(state->standardOutput),
                                        QString::fromUtf8(state->standardError)};
}

} // namespace corvane
