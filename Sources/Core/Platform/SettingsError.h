#pragma once

#include <QString>

namespace corvane {

// Why a settings change was not saved. `reason` carries the system's own text where there is one, so
// the user learns whether the disk is full, the file unreadable or the lock held by someone else.
struct SettingsError {
    enum class Code {
        // The file exists but could not be read (or is not a regular file): writing now would replace
        // values we never saw, so nothing is written until it reads again.
        unreadable,
        // Another process held the lock file for the whole wait.
        lockBusy,
        // The lock file or the new settings file could not be created or written.
        writeFailed,
    };

    Code code = Code::writeFailed;
    QString reason;

    QString description() const;
    bool operator==(const SettingsError&) const = default;
};

} // namespace corvane
