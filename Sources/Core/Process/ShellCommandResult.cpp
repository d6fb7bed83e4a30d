/*
 * Words a runner error for display: a launch failure carries the platform's message, a busy runner
 * gets a fixed sentence.
 */
#include "Process/ShellCommandResult.h"

namespace corvane {

QString ShellCommandRunnerError::description() const {
    switch (kind) {
    case Kind::launchFailed:
        return QStringLiteral("Failed to launch shell command: ") + platformMessage;
    case Kind::alreadyRunning:
        return QStringLiteral("Another shell command is already running.");
    }
    return {};
}

} // namespace corvane
