#pragma once

#include <QString>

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
        transport,        // text: the network layer's own description (refused connection, time-out, ...)
        // An error object in the stream broke the answer off: text, the endpoint's message; partialReply,
        // what the answer had said before it.
        streamFailed,
    };

    Kind kind = Kind::transport;
    QString text{};
    int httpStatus = 0;
    QString partialReply{};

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
    static OpenAICompatibleExecutorError streamFailed(QString message, QString partialReply) {
        return {Kind::streamFailed, std::move(message), 0, std::move(partialReply)};
    }

    QString description() const;
};

} // namespace corvane
