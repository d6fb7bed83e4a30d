#pragma once

#include "AgentRun/ReportedUsageLimit.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

// Every way a chat-completions request can fail; the description reaches the user unchanged.
struct OpenAICompatibleExecutorError {
    enum class Kind {
        invalidEndpoint,   // text: the endpoint as given
        requestFailed,     // status and the response body
        malformedResponse, // text: what was wrong
        cancelled,
        // The key would cross the network in clear text: plain http to a host that is not this machine.
        keyOverPlainHTTP, // text: the host
        transport,        // text: the network layer's own description of an answer broken off
        // No answer came at all: text, the network layer's reason (a refused connection, an unknown host).
        unreachable,
        // The server sent nothing for `idleSeconds`.
        timedOut,
        // An error object in the stream broke the answer off: text, the endpoint's message; partialReply,
        // what the answer had said before it.
        streamFailed,
    };

    Kind kind = Kind::transport;
    QString text{};
    int httpStatus = 0;
    QString partialReply{};
    // For a refusal at the endpoint's limit (HTTP 429): the moment its Retry-After names, when it sent one.
    std::optional<QDateTime> retryAfter{};
    // The address the run asked, as shown to the user (no user name or password), for the failures that
    // name it; and how long a run that timed out waited.
    QString endpoint{};
    qint64 idleSeconds = 0;

    bool operator==(const OpenAICompatibleExecutorError&) const = default;

    static OpenAICompatibleExecutorError invalidEndpoint(QString endpoint) {
        return {Kind::invalidEndpoint, std::move(endpoint)};
    }
    static OpenAICompatibleExecutorError requestFailed(int status, QString body) {
        return {Kind::requestFailed, std::move(body), status};
    }
    static OpenAICompatibleExecutorError malformedResponse(QString text) {
        return {Kind::malformedResponse, std::move(text)};
    }
    static OpenAICompatibleExecutorError cancelled() { return {Kind::cancelled, {}}; }
    static OpenAICompatibleExecutorError keyOverPlainHTTP(QString host) {
        return {Kind::keyOverPlainHTTP, std::move(host)};
    }
    static OpenAICompatibleExecutorError transport(QString text) {
        return {Kind::transport, std::move(text)};
    }
    static OpenAICompatibleExecutorError unreachable(QString endpoint, QString reason) {
        OpenAICompatibleExecutorError error{Kind::unreachable, std::move(reason)};
        error.endpoint = std::move(endpoint);
        return error;
    }
    static OpenAICompatibleExecutorError timedOut(QString endpoint, qint64 idleSeconds) {
        OpenAICompatibleExecutorError error{Kind::timedOut, {}};
        error.endpoint = std::move(endpoint);
        error.idleSeconds = idleSeconds;
        return error;
    }
    static OpenAICompatibleExecutorError streamFailed(QString message, QString partialReply) {
        return {Kind::streamFailed, std::move(message), 0, std::move(partialReply)};
    }

    QString description() const;
    // An HTTP 429 is the endpoint's limit, whatever its body says; another failure tells it only in words.
    std::optional<ReportedUsageLimit> usageLimit() const {
        if (kind == Kind::requestFailed && httpStatus == 429)
            return ReportedUsageLimit{true, retryAfter};
        return std::nullopt;
    }
};

// The moment a Retry-After header names, as seconds from `now` or as an HTTP date; nothing for another
// value.
std::optional<QDateTime> retryAfterMoment(const QByteArray& value, const QDateTime& now);

} // namespace corvane
