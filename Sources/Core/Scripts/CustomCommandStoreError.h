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
    };

    Code code;
    QString detail{}; // the path, or what is wrong with the arguments

    QString description() const;
    bool operator==(const CustomCommandStoreError&) const = default;
};

} // namespace corvane
