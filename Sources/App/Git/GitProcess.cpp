#include "Git/GitProcess.h"

#include "Process/ChildProcess.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace corvane {

GitProcessOutcome runGitProcess(const GitProcessRequest& request) {
    GitProcessOutcome outcome;
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/env"));
    process.setArguments(QStringList{QStringLiteral("git")} + request.arguments);
    process.setWorkingDirectory(request.directory);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    if (request.readOnly)
        environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);

    // A session of its own: no controlling terminal to prompt on, and a process group to stop as one.
    prepareChildProcess(process, request.input ? ChildInput::pipe : ChildInput::nullDevice);

    const int timeout = static_cast<int>(request.timeout.count());
    process.start();
    if (!process.waitForStarted(timeout)) {
        outcome.launchError = process.errorString();
        if (process.state() != QProcess::NotRunning)
            stopProcessGroupAndWait(process);
        return outcome;
    }

    if (request.input) {
        // QProcess writes while it waits below, reading both outputs as they come, so a patch larger
        // than the pipe cannot block against git's own output.
        process.write(*request.input);
        process.closeWriteChannel();
    }

    if (!process.waitForFinished(timeout) && process.state() != QProcess::NotRunning) {
        outcome.timedOut = true;
        stopProcessGroupAndWait(process);
    }

    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    if (process.state() != QProcess::NotRunning)
        outcome.exitCode = -1;
    else if (process.exitStatus() == QProcess::CrashExit)
        outcome.exitCode = process.exitCode() != 0 ? process.exitCode() : -1;
    else
        outcome.exitCode = process.exitCode();
    return outcome;
}

} // namespace corvane
