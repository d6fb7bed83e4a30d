/*
 * Runs shell commands and executables on one shared runner and signals when counted work begins
 * and ends. Both run methods build a single list with the program first and pass it on to be
 * counted, logged and launched; a submitted job goes straight to the runner, occupying it without
 * changing the count.
 */
#include "Runtime/ScriptRuns/ShellRuns.h"

#include <QPointer>

namespace corvane {

ShellRuns::ShellRuns(TUIRawCaptureSession::Recorder recorder, QObject* parent)
    : QObject(parent), m_recorder(std::move(recorder)) {}

ShellRuns::~ShellRuns() = default;

QCoro::Task<ShellRuns::Outcome> ShellRuns::runCommand(QString commandLine,
                                                      std::optional<QString> workingDirectory) {
    // The command line stays one argument, so zsh does the parsing: "ls | wc -l" arrives whole and
    // becomes a pipe there.
    return counted({QStringLiteral("/bin/zsh"), QStringLiteral("-lc"), commandLine},
                   std::move(workingDirectory));
}

QCoro::Task<ShellRuns::Outcome> ShellRuns::runExecutable(QString executable, QStringList arguments,
                                                         std::optional<QString> workingDirectory) {
    arguments.prepend(executable);
    return counted(std::move(arguments), std::move(workingDirectory));
}

QCoro::Task<ShellRuns::Outcome> ShellRuns::submitJob(QString executable, QStringList arguments,
                                                     std::optional<EnvironmentMap> environment,
                                                     double timeoutSeconds,
                                                     std::shared_ptr<TUIRawCaptureSession> rawLog) {
    // The empty braces are the working directory. `timeoutSeconds` is the caller's parameter here,
    // which hides the class constant of the same name.
    return m_runner.runExecutable(std::move(executable), std::move(arguments), {}, std::move(environment),
                                  timeoutSeconds, std::move(rawLog));
}

// Runs until its first suspension on the caller's stack, so the busy test and the launch cannot be
// split by another caller.
QCoro::Task<ShellRuns::Outcome> ShellRuns::counted(QStringList command,
                                                   std::optional<QString> workingDirectory) {
    if (m_runner.isBusy())
        co_return std::unexpected(ShellCommandRunnerError::alreadyRunning());
    // Becomes null if this object is destroyed while the run is suspended, so the count and the
    // signal are reached only through it after the await.
    QPointer<ShellRuns> self(this);
    if (m_activeRuns++ == 0)
        emit executingChanged(true);
    // Recorded as a shell run with the command exactly as it starts.
    auto metadata = TUIRawCaptureMetadata::forShellCommand(QString(), workingDirectory);
    // Copied before takeFirst() below strips the program from `command`, so the capture holds the
    // program as well as its arguments.
    metadata.command = command;
    auto rawLog = std::make_shared<TUIRawCaptureSession>(std::move(metadata), m_recorder);
    const QString executable = command.takeFirst();
    auto outcome = co_await m_runner.runExecutable(executable, command, workingDirectory.value_or(QString()),
                                                   std::nullopt, timeoutSeconds, rawLog);
    if (self && --self->m_activeRuns == 0)
        emit self->executingChanged(false);
    co_return outcome;
}

} // namespace corvane
