#pragma once

#include <QString>

namespace corvane {

// Every way a custom provider command can fail; the description reaches the user unchanged.
struct CustomProviderExecutorError {
    enum class Kind { probeFailed, launchFailed, failed, alreadyRunning, unsupportedPreset, cancelled };

    Kind kind = Kind::failed;
    QString text{}; // probeFailed, launchFailed: the reason; failed: standard error as captured
    int exitCode = 0;

    bool operator==(const CustomProviderExecutorError&) const = default;

    static CustomProviderExecutorError probeFailed(QString message) {
        return {Kind::probeFailed, std::move(message)};
    }
    static CustomProviderExecutorError launchFailed(QString message) {
        return {Kind::launchFailed, std::move(message)};
    }
    static CustomProviderExecutorError failed(int exitCode, QString stderrText) {
        return {Kind::failed, std::move(stderrText), exitCode};
    }
    static CustomProviderExecutorError alreadyRunning() { return {Kind::alreadyRunning}; }
    static CustomProviderExecutorError unsupportedPreset() { return {Kind::unsupportedPreset}; }
    static CustomProviderExecutorError cancelled() { return {Kind::cancelled}; }
    bool isCancellation() const { return kind == Kind::cancelled; }

    QString description() const;
};

} // namespace corvane
