/*
 * Builds the English sentence shown for an error code, appending the detail for the path, argument
 * and save errors; the texts for a bad or reserved name, an invalid script path and an unknown
 * command are fixed and ignore it.
 */
#include "Scripts/CustomCommandStoreError.h"

namespace corvane {

QString CustomCommandStoreError::description() const {
    switch (code) {
    case Code::scriptNotFound:
        return QStringLiteral("Script not found: ") + detail;
    case Code::scriptIsDirectory:
        return QStringLiteral("Script path is a directory: ") + detail;
    case Code::scriptNotExecutable:
        return QStringLiteral("Script is not executable: ") + detail +
               QStringLiteral(". Run chmod +x for this script.");
    case Code::invalidArguments:
        return QStringLiteral("Invalid command arguments: ") + detail;
    case Code::invalidName:
        return QStringLiteral(
            "Command name must be 1-32 chars and use only lowercase letters, numbers, and underscores.");
    case Code::reservedName:
        return QStringLiteral("Command name is reserved by Corvane.");
    case Code::invalidScriptPath:
        return QStringLiteral("Script path must be absolute, start with '~', or be relative to the selected "
                              "project.");
    case Code::commandNotFound:
        return QStringLiteral("Custom command not found.");
    case Code::notSaved:
        return QStringLiteral("The custom commands could not be saved: ") + detail;
    }
    // Reached only if the code holds a value outside the enum; without a default label the
    // compiler can still warn when a new code has no text.
    return {};
}

} // namespace corvane
