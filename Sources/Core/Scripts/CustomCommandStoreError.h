#pragma once

#include <QString>

namespace corvane {

// Why a custom command could not be registered, found or started. Path errors carry the path as the user
// registered it, so the text names what they typed rather than where it led.
struct CustomCommandStoreError {
    enum class Code {
        scriptNotFound,
        scriptIsDirectory,
        scriptNotExecutable,
        invalidArguments,
        invalidName,
        reservedName,
        invalidScriptPath,
        commandNotFound,
        // The commands file could not be written, or not safely (the other program held its lock).
        notSaved,
    };

    Code code;
    QString detail{}; // the path, what is wrong with the arguments, or why the file was not written

    QString description() const;
    bool operator==(const CustomCommandStoreError&) const = default;
};

} // namespace corvane
