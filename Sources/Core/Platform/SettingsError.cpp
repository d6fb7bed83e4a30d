/*
 * Turns a settings failure into a sentence for the user, quoting the reason for read and write
 * failures but not for a busy lock.
 */
#include "Platform/SettingsError.h"

namespace corvane {

QString SettingsError::description() const {
    switch (code) {
    case Code::unreadable:
        return QStringLiteral("The settings file cannot be read (%1); no change is saved until it can be.")
            .arg(reason);
    case Code::lockBusy:
        return QStringLiteral("The settings file is locked by another process; the change was not saved.");
    case Code::writeFailed:
        return QStringLiteral("The settings file cannot be written (%1); the change was not saved.")
            .arg(reason);
    }
    // Reached only if `code` holds none of the enumerators.
    return {};
}

} // namespace corvane
