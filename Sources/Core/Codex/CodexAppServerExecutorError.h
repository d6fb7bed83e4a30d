#pragma once

#include <QString>

namespace corvane {

// Every way a Codex run can fail; the description reaches the user unchanged.
struct CodexAppServerExecutorError {
    enum class Kind {
        launchFailed,
        websocketFailed,
        requestFailed,
        turnFailed,
        alreadyRunning,
        notInstalled,
        serverNotReady
    };

    Kind kind = Kind::requestFailed;
    QString message{}; // empty for the kinds without a message

    bool operator==(const CodexAppServerExecutorError&) const = default;

    static CodexAppServerExecutorError launchFailed(QString message) { return {Kind::launchFailed, message}; }
    static CodexAppServerExecutorError websocketFailed(QString message) {
        return {Kind::websocketFailed, message};
    }
    static CodexAppServerExecutorError requestFailed(QString message) {
        return {Kind::requestFailed, message};
    }
    static CodexAppServerExecutorError turnFailed(QString message) { return {Kind::turnFailed, message}; }
    static CodexAppServerExecutorError alreadyRunning() { return {Kind::alreadyRunning, {}}; }
    static CodexAppServerExecutorError notInstalled() { return {Kind::notInstalled, {}}; }
    static CodexAppServerExecutorError serverNotReady() { return {Kind::serverNotReady, {}}; }

    QString description() const;
};

} // namespace corvane
