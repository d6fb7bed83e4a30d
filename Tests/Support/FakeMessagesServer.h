#pragma once

#include "Support/LoopbackHTTPServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

namespace corvane::test {

// A stand-in for a model's Messages API on 127.0.0.1, enough for the Claude CLI to complete turns: a
// POST to .../messages is answered with `replyText` (as server-sent events when the request asks to
// stream, else as one JSON message). With `toolCall` set, a conversation that holds no tool result yet
// is answered with that tool call instead (after its preamble text, when it has one), and the reply after
// the result quotes it. Token counting
// gets a fixed count; other requests 404. Records the method, path and JSON body of every request.
class FakeMessagesServer : public LoopbackHTTPServer {
public:
    explicit FakeMessagesServer(QObject* parent = nullptr);
    ~FakeMessagesServer() override;

    QString baseURL() const; // http://127.0.0.1:<port>

    struct ToolCall {
        QString name;
        QJsonObject input;
        QString preamble{}; // what the model says before the call, when anything
        QString id = QStringLiteral("toolu_fake_1");
    };

    QString replyText = QStringLiteral("Hello from the fake model.");
    std::optional<ToolCall> toolCall;
    // A second call in the same message as `toolCall`, after it (the agent's own first message only).
    std::optional<ToolCall> alongsideCall;
    // A conversation whose first user message holds the key (a subagent's, started with that prompt) is
    // answered with this call in place of `toolCall`.
    std::optional<std::pair<QString, ToolCall>> toolCallForPrompt;
    // The call made after the first tool result of a conversation that is not the prompt's above (the
    // agent's own second call), in place of the reply that quotes the result.
    std::optional<ToolCall> followUpCall;
    // A conversation whose first user message holds the key is answered with the reply text, never a
    // call, and only after this delay (a subagent that keeps working).
    std::optional<std::pair<QString, std::chrono::milliseconds>> promptDelay;
    // A conversation whose first user message holds a key is answered with that key's text in place of
    // `replyText` (the first key held wins), so that each of several prompts gets its own answer.
    QList<std::pair<QString, QString>> repliesByPrompt;
    // How long the reply after a tool result waits before it is sent, so a test sees what the agent
    // shows meanwhile.
    std::chrono::milliseconds replyDelay{0};
    // When set, every message request is refused with status 429 and this text as its rate-limit error,
    // as the service answers an account past its usage limit (with a retry an hour away, which the CLI
    // does not wait for).
    std::optional<QString> usageLimitText;
    // When set, every message request is refused with status 401, as the service answers a key it does
    // not know, and told not to be retried.
    bool refusesKey = false;
    // When set, a streamed reply breaks off after its text with an error event that carries this message,
    // as the service tells a failure in the middle of an answer; the same request made again without
    // streaming is refused with status 500 and this message.
    std::optional<QString> failureAfterText;
    qint64 inputTokens = 12;
    qint64 outputTokens = 5;

    struct Request {
        QByteArray method;
        QByteArray path;
        QJsonObject body;
    };
    QList<Request> requests;

    // The text of the last tool result the model was sent, if any.
    static std::optional<QString> lastToolResult(const QJsonObject& body);
    // How many tool results the model was sent.
    static int toolResultCount(const QJsonObject& body);

private:
    void handle(QTcpSocket* socket, LoopbackHTTPRequest request) override;
    QJsonObject reply(const QJsonObject& body) const;
    QByteArray stream(const QJsonObject& message) const;
    void answer(QTcpSocket* socket, const QJsonObject& message, bool streamed) const;
};

} // namespace corvane::test
