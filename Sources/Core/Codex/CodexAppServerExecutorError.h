#pragma once

#include "AgentRun/ReportedUsageLimit.h"

#include <QString>
#include <optional>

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
        serverNotReady,
        // No port of its own could be had: every one of the range taken, or each one tried held by
        // another program; the message says which.
        noFreePort,
        cancelled,
        // Codex could not reach its model service (no network, a wrong address) and stopped retrying,
        // or the run stopped waiting for it; the message is Codex's own reason.
        modelServiceUnreachable,
        // The model service turned Codex's credentials down (401, 403); the message is its reason.
        modelServiceRefused,
        // The turn failed at the account's usage or rate limit, as Codex's error kind (or the service's
        // 429) said; the message is Codex's own.
        usageLimitReached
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
    static CodexAppServerExecutorError noFreePort(QString message) { return {Kind::noFreePort, message}; }
    static CodexAppServerExecutorError cancelled() { return {Kind::cancelled, {}}; }
    static CodexAppServerExecutorError modelServiceUnreachable(QString reason) {
        return {Kind::modelServiceUnreachable, reason};
    }
    static CodexAppServerExecutorError modelServiceRefused(QString reason) {
        return {Kind::modelServiceRefused, reason};
    }

    static CodexAppServerExecutorError usageLimitReached(QString message) {
        return {Kind::usageLimitReached, message};
    }

    bool isCancellation() const { return kind == Kind::cancelled; }
    // Codex tells its limit in its error's kind: any other failure is no limit, whatever its words.
    std::optional<ReportedUsageLimit> usageLimit() const {
        return ReportedUsageLimit{kind == Kind::usageLimitReached};
    }

    QString description() const;
};

} // namespace corvane
