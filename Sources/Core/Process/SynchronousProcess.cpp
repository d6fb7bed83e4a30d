/*
 * Starts a child, blocks until it ends or its time runs out, then collects its output.
 */
#include "Process/SynchronousProcess.h"

#include "Process/ChildProcess.h"

#include <QProcess>

namespace corvane {

std::expected<CapturedProcessOutput, QString> runProcessCapturingOutput(const QString& executable,
                                                                        const QStringList& arguments,
                                                                        std::chrono::milliseconds timeout) {
    QProcess process;
    prepareChildProcess(process);
    process.setProgram(executable);
    process.setArguments(arguments);
    startChildProcess(process);
    // From here on the child's failure is a result: only a start that fails or does not come in
    // time returns an error.
    if (!process.waitForStarted(static_cast<int>(timeout.count())) ||
        process.error() == QProcess::FailedToStart)
        return std::unexpected(process.errorString());

    CapturedProcessOutput output;
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        output.timedOut = true;
        stopProcessGroupAndWait(process);
    }
    // After a stop the child may still not be reported as ended, and then there is no exit code to
    // read, so -1 stands in.
    output.exitCode = process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    // Each stream is decoded in one piece, so a character split across two reads stays whole.
    output.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    output.standardError = QString::fromUtf8(process.readAllStandardError());
    return output;
}

} // namespace corvane
