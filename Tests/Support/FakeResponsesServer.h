#pragma once

#include "Support/LoopbackHTTPServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane::test {

// A stand-in for a model's Responses API on 127.0.0.1: every POST to .../responses is answered with one
// server-sent-event stream that says `replyText` and reports `usage`; other requests get 404. The message
// carries `phase` when one is set (newer models mark their answer "final_answer"; local and older ones mark
// nothing). Queued tool calls come first, one per request, so the agent runs them and asks again.
// Records the path and JSON body of every request.
class FakeResponsesServer : public LoopbackHTTPServer {
public:
    explicit FakeResponsesServer(QObject* parent = nullptr);
    ~FakeResponsesServer() override;

    QString baseURL() const; // http://127.0.0.1:<port>/v1

    QString replyText = QStringLiteral("Hello from the fake model.");
    std::optional<QString> phase;
    qint64 inputTokens = 42;
    qint64 cachedInputTokens = 7;
    qint64 outputTokens = 5;
    // Output items answered before the reply, one per request (`commandCall`, ...).
    QList<QJsonObject> toolCalls;
    // When set, the first request of every turn (its input ends with the user's message) is answered with
    // this tool call, after `toolCallPreamble` when that is set, so that each prompt runs it.
    std::optional<QJsonObject> toolCallEachTurn;
    QString toolCallPreamble;
    // How long the reply waits before it is sent, so a test sees what the agent shows meanwhile.
    std::chrono::milliseconds replyDelay{0};
    // A request whose text holds a key is answered with that key's text in place of `replyText` (the first
    // key held wins), and one that holds `slowPrompt`'s key only after its delay, so that each of several
    // prompts gets its own answer at its own pace.
    QList<std::pair<QString, QString>> repliesByPrompt;
    std::optional<std::pair<QString, std::chrono::milliseconds>> slowPrompt;
    // When set, every model request is refused as the service refuses an account past its usage limit:
    // status 429, the "usage_limit_reached" error, and the rate-limit headers saying the limit is reached
    // until that second (since 1970).
    std::optional<qint64> usageLimitResetsAt;
    // When set, the reply's text is streamed, then the response fails with this message instead of
    // completing, as a model service that breaks down in the middle of an answer.
    std::optional<QString> failureAfterText;

    // The model asks Codex to run `command` in its shell.
    static QJsonObject commandCall(const QString& command);

    struct Request {
        QByteArray method;
        QByteArray path;
        QJsonObject body;
    };
    QList<Request> requests;

private:
    void handle(QTcpSocket* socket, LoopbackHTTPRequest request) override;
    QByteArray responseStream(const QList<QJsonObject>& items, bool toolCall) const;
    QJsonObject replyItem(const QString& text) const;
};

} // namespace corvane::test
