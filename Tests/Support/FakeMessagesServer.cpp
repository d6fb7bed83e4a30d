/*
 * Answers Messages API requests from scripted settings, deciding from the conversation in each
 * request body and not from a count of earlier requests. The handle method records the request,
 * picks the route and any refusal, and asks reply for a complete message. The answer method then
 * sends that message as plain JSON or through stream, which cuts it into server-sent events.
 * Delays postpone only the sending. The helpers that read the body tell one conversation from
 * another by its first user text, and its progress by the tool results it holds.
 */
#include "FakeMessagesServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace corvane::test {

namespace {

// The type goes both on the event line and into the JSON; data is taken by value, so the caller's
// object is unchanged.
QByteArray sseEvent(const QByteArray& type, QJsonObject data) {
    data.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return "event: " + type + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

// A conversation keeps its first user message as it grows, so this text identifies it on every
// request. Content may be a string or a list of blocks; each block adds its text and a line break,
// so a key that spans two blocks is not found.
QString firstUserText(const QJsonObject& body) {
    for (const QJsonValue& value : body.value(QLatin1String("messages")).toArray()) {
        const QJsonObject message = value.toObject();
        if (message.value(QLatin1String("role")) != QLatin1String("user"))
            continue;
        const QJsonValue content = message.value(QLatin1String("content"));
        if (content.isString())
            return content.toString();
        QString text;
        for (const QJsonValue& block : content.toArray())
            text += block.toObject().value(QLatin1String("text")).toString() + QLatin1Char('\n');
        return text;
    }
    return {};
}

} // namespace

FakeMessagesServer::FakeMessagesServer(QObject* parent) : LoopbackHTTPServer(parent) {
    listen();
}

FakeMessagesServer::~FakeMessagesServer() = default;

QString FakeMessagesServer::baseURL() const {
    return address();
}

// Later results overwrite earlier ones, so the last in message order wins. A result with empty
// text still counts as found, unlike no result at all. Messages whose content is a plain string
// give an empty array and are passed over.
std::optional<QString> FakeMessagesServer::lastToolResult(const QJsonObject& body) {
    std::optional<QString> found;
    for (const QJsonValue& message : body.value(QLatin1String("messages")).toArray()) {
        const QJsonValue content = message.toObject().value(QLatin1String("content"));
        for (const QJsonValue& block : content.toArray()) {
            const QJsonObject object = block.toObject();
            if (object.value(QLatin1String("type")) != QLatin1String("tool_result"))
                continue;
            const QJsonValue result = object.value(QLatin1String("content"));
            if (result.isString()) {
                found = result.toString();
                continue;
            }
            QString text;
            for (const QJsonValue& part : result.toArray())
                text += part.toObject().value(QLatin1String("text")).toString();
            found = text;
        }
    }
    return found;
}

int FakeMessagesServer::toolResultCount(const QJsonObject& body) {
    int count = 0;
    for (const QJsonValue& message : body.value(QLatin1String("messages")).toArray())
        for (const QJsonValue& block : message.toObject().value(QLatin1String("content")).toArray())
            count += block.toObject().value(QLatin1String("type")) == QLatin1String("tool_result");
    return count;
}

// Builds the next assistant message: a follow-up call, a first call, or text. The same body and
// settings give the same message, so a repeated request gets the same answer.
QJsonObject FakeMessagesServer::reply(const QJsonObject& body) const {
    QJsonArray content;
    QString stopReason = QStringLiteral("end_turn");
    const auto toolResult = lastToolResult(body);
    std::optional<ToolCall> call = toolCall;
    // A match here also rules out followUpCall and alongsideCall, which belong to the agent's own
    // conversation.
    const bool prompted = toolCallForPrompt && firstUserText(body).contains(toolCallForPrompt->first);
    if (prompted)
        call = toolCallForPrompt->second;
    else if (promptDelay && firstUserText(body).contains(promptDelay->first))
        call.reset();
    // With toolCall and followUpCall set, no result yet gives toolCall, one result gives
    // followUpCall, and two give the text reply. A first message that also held alongsideCall
    // brings back two results at once, so the follow-up is not made. Its preamble is not sent.
    if (call && !prompted && followUpCall && toolResultCount(body) == 1) {
        call = followUpCall;
        content << QJsonObject{
            {"type", "tool_use"}, {"id", call->id}, {"name", call->name}, {"input", call->input}};
        stopReason = QStringLiteral("tool_use");
    } else if (call && !toolResult) {
        // The text block comes before the call, so it takes index 0 in the stream and the call
        // index 1.
        if (!call->preamble.isEmpty())
            content << QJsonObject{{"type", "text"}, {"text", call->preamble}};
        content << QJsonObject{
            {"type", "tool_use"}, {"id", call->id}, {"name", call->name}, {"input", call->input}};
        if (alongsideCall && !prompted)
            content << QJsonObject{{"type", "tool_use"},
                                   {"id", alongsideCall->id},
                                   {"name", alongsideCall->name},
                                   {"input", alongsideCall->input}};
        stopReason = QStringLiteral("tool_use");
    } else {
        QString answer = replyText;
        for (const auto& [key, keyed] : repliesByPrompt)
            if (firstUserText(body).contains(key)) {
                answer = keyed;
                break;
            }
        // A result of "42\n" with the default text gives "Hello from the fake model. Tool said:
        // 42".
        const QString text =
            toolResult ? answer + QStringLiteral(" Tool said: ") + toolResult->trimmed() : answer;
        content << QJsonObject{{"type", "text"}, {"text", text}};
    }
    return QJsonObject{
        {"id", "msg_fake_1"},
        {"type", "message"},
        {"role", "assistant"},
        {"model", body.value(QLatin1String("model")).toString(QStringLiteral("fake-model"))},
        {"content", content},
        {"stop_reason", stopReason},
        {"stop_sequence", QJsonValue::Null},
        {"usage", QJsonObject{{"input_tokens", inputTokens}, {"output_tokens", outputTokens}}}};
}

// Turns a finished message into the event order a streaming client expects. A plain text reply
// gives six events: message_start, content_block_start, content_block_delta, content_block_stop,
// message_delta and message_stop.
QByteArray FakeMessagesServer::stream(const QJsonObject& message) const {
    // The opening event describes a message not yet written, so content and stop reason are
    // blanked in a copy; the real ones follow in later events.
    QJsonObject start = message;
    start.insert(QStringLiteral("content"), QJsonArray());
    start.insert(QStringLiteral("stop_reason"), QJsonValue::Null);
    start.insert(QStringLiteral("usage"), QJsonObject{{"input_tokens", inputTokens}, {"output_tokens", 1}});
    QByteArray events = sseEvent("message_start", {{"message", start}});
    const QJsonArray content = message.value(QLatin1String("content")).toArray();
    for (qsizetype index = 0; index < content.size(); ++index) {
        const QJsonObject block = content[index].toObject();
        if (block.value(QLatin1String("type")) == QLatin1String("tool_use")) {
            QJsonObject opened = block;
            // The input is blanked here because the delta below carries it, as JSON text inside a
            // string and in one part.
            opened.insert(QStringLiteral("input"), QJsonObject());
            events += sseEvent("content_block_start", {{"index", index}, {"content_block", opened}});
            const QString json = QString::fromUtf8(
                QJsonDocument(block.value(QLatin1String("input")).toObject()).toJson(QJsonDocument::Compact));
            events +=
                sseEvent("content_block_delta",
                         {{"index", index},
                          {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", json}}}});
        } else {
            events +=
                sseEvent("content_block_start",
                         {{"index", index}, {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}});
            events += sseEvent("content_block_delta",
                               {{"index", index},
                                {"delta", QJsonObject{{"type", "text_delta"},
                                                      {"text", block.value(QLatin1String("text"))}}}});
            // Returns without closing the block or the message, so the stream ends on the error.
            // Messages that call a tool are spared, so their preamble does not set off the failure
            // and the turn can reach its final text.
            if (failureAfterText && message.value(QLatin1String("stop_reason")) != QLatin1String("tool_use"))
                return events + sseEvent("error", {{"error", QJsonObject{{"type", "api_error"},
                                                                         {"message", *failureAfterText}}}});
        }
        events += sseEvent("content_block_stop", {{"index", index}});
    }
    events += sseEvent("message_delta",
                       {{"delta", QJsonObject{{"stop_reason", message.value(QLatin1String("stop_reason"))},
                                              {"stop_sequence", QJsonValue::Null}}},
                        {"usage", QJsonObject{{"output_tokens", outputTokens}}}});
    events += sseEvent("message_stop", {});
    return events;
}

// Leaves closing the socket to the caller, at once or after a delay.
void FakeMessagesServer::answer(QTcpSocket* socket, const QJsonObject& message, bool streamed) const {
    if (streamed) {
        writeEventStreamHead(socket);
        socket->write(stream(message));
    } else {
        writeResponse(socket, 200, "application/json", QJsonDocument(message).toJson(QJsonDocument::Compact),
                      true);
    }
}

void FakeMessagesServer::handle(QTcpSocket* socket, LoopbackHTTPRequest http) {
    const Request request{http.method, http.target, QJsonDocument::fromJson(http.body).object()};
    requests << request;
    // Routes are matched by the end of the path, so a prefix such as /v1 makes no difference,
    // while the record above keeps the target as it was sent.
    const QByteArray path = http.path();
    // Token counts are answered even while usageLimitText or refusesKey is set. With both set, the
    // usage limit is the refusal sent.
    if (request.method == "POST" && path.endsWith("/messages/count_tokens")) {
        writeResponse(
            socket, 200, "application/json",
            QJsonDocument(QJsonObject{{"input_tokens", inputTokens}}).toJson(QJsonDocument::Compact), true);
    } else if (request.method == "POST" && path.endsWith("/messages") && usageLimitText) {
        const QJsonObject error{
            {"type", "error"},
            {"error", QJsonObject{{"type", "rate_limit_error"}, {"message", *usageLimitText}}}};
        writeResponse(socket, 429, "application/json", QJsonDocument(error).toJson(QJsonDocument::Compact),
                      true, "anthropic-ratelimit-unified-status: rejected\r\nretry-after: 3600\r\n");
    } else if (request.method == "POST" && path.endsWith("/messages") && refusesKey) {
        const QJsonObject error{
            {"type", "error"},
            {"error", QJsonObject{{"type", "authentication_error"}, {"message", "invalid x-api-key"}}}};
        writeResponse(socket, 401, "application/json", QJsonDocument(error).toJson(QJsonDocument::Compact),
                      true, "x-should-retry: false\r\n");
    } else if (request.method == "POST" && path.endsWith("/messages")) {
        // The message is fixed before any delay, so settings changed during the wait do not alter
        // its content. The stream is built only on sending and reads failureAfterText and the
        // token counts then.
        const QJsonObject message = reply(request.body);
        const bool streamed = request.body.value(QLatin1String("stream")).toBool();
        // The request asked again without streaming, after the stream broke, fails the same way.
        if (failureAfterText && !streamed &&
            message.value(QLatin1String("stop_reason")) != QLatin1String("tool_use")) {
            const QJsonObject error{
                {"type", "error"},
                {"error", QJsonObject{{"type", "api_error"}, {"message", *failureAfterText}}}};
            writeResponse(socket, 500, "application/json",
                          QJsonDocument(error).toJson(QJsonDocument::Compact), true,
                          "x-should-retry: false\r\n");
            socket->disconnectFromHost();
            return;
        }
        std::chrono::milliseconds delay{0};
        if (replyDelay.count() > 0 && lastToolResult(request.body))
            delay = replyDelay;
        // Checked second, so promptDelay replaces replyDelay when both apply; the two are not
        // added.
        if (promptDelay && firstUserText(request.body).contains(promptDelay->first))
            delay = promptDelay->second;
        if (delay.count() > 0) {
            // The client may give up during the wait, and the QPointer turns null once its socket
            // is deleted.
            QPointer<QTcpSocket> answering(socket);
            QTimer::singleShot(delay, this, [this, answering, message, streamed] {
                if (!answering)
                    return;
                answer(answering, message, streamed);
                answering->disconnectFromHost();
            });
            // Skips the disconnect at the end, which would close the connection before the delayed
            // answer is written.
            return;
        }
        answer(socket, message, streamed);
    } else {
        writeResponse(socket, 404, "text/plain", {}, true);
    }
    socket->disconnectFromHost();
}

} // namespace corvane::test
