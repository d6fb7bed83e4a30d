/*
 * Compares git failures by the fields their kind uses and picks the text to show for one.
 */
#include "Git/BridgeGitCommandResult.h"

namespace corvane {

bool BridgeGitServiceError::operator==(const BridgeGitServiceError& other) const {
    if (kind != other.kind)
        return false;
    if (kind == Kind::launchFailed)
        return message == other.message;
    // `message` takes no part here: two failed commands with equal status and standard error are
    // equal whatever it holds.
    return exitCode == other.exitCode && stderr == other.stderr;
}

QString gitErrorMessage(const BridgeGitServiceError& error) {
    if (error.kind == BridgeGitServiceError::Kind::launchFailed)
        return error.message;
    const QString text = error.stderr.trimmed();
    return text.isEmpty() ? QStringLiteral("Git command failed.") : text;
}

} // namespace corvane
