/*
 * Runs the built command line program as a child process for the tests, and wires up the recording
 * console for tests that stay in process. A run ends with a collected CLIRun or with a recorded
 * test failure and a default result whose status is -1.
 */
#include "CLITestSupport.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

namespace corvane::test {

CLIRun runCLI(const QStringList& arguments, const QString& workingDirectory, const QByteArray* input,
              const std::function<void()>& whileRunning, const std::function<void()>& inChild) {
    QProcess process;
    process.setProgram(builtProgramPath(QStringLiteral("CorvaneCLI")));
    process.setArguments(arguments);
    // Read at the time of the call, so variables a test has set by then reach the child.
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // A null pointer means no input, whereas a pointer to an empty array opens a pipe that is
    // closed at once.
    if (!input)
        process.setStandardInputFile(QProcess::nullDevice());
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start();
    if (!process.waitForStarted(otherProcessWait)) {
        ADD_FAILURE() << "CorvaneCLI did not start";
        return {};
    }
    if (input) {
        process.write(*input);
        // Without this, a program that reads to the end of its input would wait until the
        // deadline.
        process.closeWriteChannel();
    }
    // A ceiling, not a wait: a program that reads tens of megabytes takes its time beside a busy suite.
    QDeadlineTimer deadline(2 * otherProcessWait);
    // Short slices keep the callback frequent; without one, a second per round is enough.
    while (!process.waitForFinished(whileRunning ? 20 : 1'000)) {
        if (whileRunning)
            whileRunning();
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(otherProcessWait);
            ADD_FAILURE() << "CorvaneCLI did not finish: " << arguments.join(' ').toStdString();
            return {};
        }
    }
    // A crash has no exit code of its own and is reported as -1.
    return CLIRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  QString::fromUtf8(process.readAllStandardOutput()),
                  QString::fromUtf8(process.readAllStandardError())};
}

RecordingConsole::RecordingConsole() {
    // The callbacks capture this, which is why the struct cannot be copied. Input and terminal are
    // read at each call, so a test may change them after construction.
    console.printLine = [this](const QString& text) { out << text; };
    console.printErrorLine = [this](const QString& text) { err << text; };
    console.inputIsTerminal = [this] { return terminal; };
    console.readAllInput = [this] { return input; };
}

} // namespace corvane::test
