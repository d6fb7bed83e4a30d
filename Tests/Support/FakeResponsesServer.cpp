/*
 * Answers model requests with canned server-sent events, so an agent can run against scripted
 * replies. The base class parses each HTTP request and passes it to handle(), which records it,
 * turns away what it does not serve, then picks the output items and has responseStream() render
 * them into one block of bytes. The public fields are read anew on each request, so a test can
 * change them between turns. Only the tool call queue is used up by answering.
 */
#include "FakeResponsesServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace corvane::test {

namespace {

// The type goes both on the event line and into the JSON. Compact output matters: a line break
// within the JSON would end the data field early, and the empty line at the end is what closes the
// event.
QByteArray sseEvent(const QByteArray& type, QJsonObject data) {
    data.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return "event: " + type + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

} // namespace

// Listening starts here, because baseURL() needs the port that listen() stores.
FakeResponsesServer::FakeResponsesServer(QObject* parent) : LoopbackHTTPServer(parent) {
    listen();
}

FakeResponsesServer::~FakeResponsesServer() = default;

QString FakeResponsesServer::baseURL() const {
    return address() + QStringLiteral("/v1");
}

// Recording comes before any check, so requests answered with 404 or 429 show up in `requests`
// too. A body that is not a JSON object is recorded as an empty one. The path is the raw target,
// so a query after /responses leads to the 404.
void FakeResponsesServer::handle(QTcpSocket* socket, LoopbackHTTPRequest http) {
    Request request{http.method, http.target, QJsonDocument::fromJson(http.body).object()};
    requests << request;
    if (request.method != "POST" || !request.path.endsWith("/responses")) {
        writeResponse(socket, 404, "text/plain", {}, true);
        socket->disconnectFromHost();
        return;
    }
    // Checked before the tool calls are touched, so a refused request leaves the queue as it was.
    if (usageLimitResetsAt) {
        const QByteArray resetsAt = QByteArray::number(*usageLimitResetsAt);
        const QJsonObject error{{"error", QJsonObject{{"type", "usage_limit_reached"},
                                                      {"message", "The usage limit has been reached"},
                                                      {"plan_type", "plus"},
                                                      {"resets_at", *usageLimitResetsAt}}}};
        writeResponse(socket, 429, "application/json", QJsonDocument(error).toJson(QJsonDocument::Compact),
                      true,
                      "x-codex-primary-used-percent: 100\r\nx-codex-primary-window-minutes: 300\r\n"
                      "x-codex-primary-reset-at: " +
                          resetsAt + "\r\nx-codex-rate-limit-reached-type: rate_limit_reached\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The head goes out at once even when the reply is delayed: the client sees status 200 and
    // then waits for events. It carries no length, so each branch below has to disconnect to end
    // the body.
    writeEventStreamHead(socket);
    const QJsonArray input = request.body.value("input").toArray();
    // Once a tool has run, the agent's next request ends with the tool's output, not a message, so
    // it counts as part of the same turn.
    const bool turnStarts =
        !input.isEmpty() && input.last().toObject().value("type").toString() == QLatin1String("message");
    // Put in front so that takeFirst() below picks it before calls already queued. With A queued
    // and T set for each turn, the first request gets T, the follow-up gets A, and the one after
    // that gets the reply.
    if (toolCallEachTurn && turnStarts)
        toolCalls.prepend(*toolCallEachTurn);
    const bool toolCall = !toolCalls.isEmpty();
    QList<QJsonObject> items;
    if (toolCallEachTurn && turnStarts && !toolCallPreamble.isEmpty())
        items << QJsonObject{{"type", "message"},
                             {"role", "assistant"},
                             {"id", "msg_fake_preamble"},
                             {"status", "completed"},
                             {"phase", "commentary"},
                             {"content", QJsonArray{QJsonObject{{"type", "output_text"},
                                                                {"text", toolCallPreamble},
                                                                {"annotations", QJsonArray()}}}}};
    // The whole body is searched, not just the last message, so a key in an earlier message the
    // agent sends again matches as well. The text is JSON, so quotes and line breaks in it are
    // escaped.
    const QString bodyText = QString::fromUtf8(QJsonDocument(request.body).toJson(QJsonDocument::Compact));
    QString answer = replyText;
    for (const auto& [key, keyed] : repliesByPrompt)
        if (bodyText.contains(key)) {
            answer = keyed;
            break;
        }
    items << (toolCall ? toolCalls.takeFirst() : replyItem(answer));
    const QByteArray stream = responseStream(items, toolCall);
    std::chrono::milliseconds delay = replyDelay;
    if (slowPrompt && bodyText.contains(slowPrompt->first))
        delay = slowPrompt->second;
    // Tool calls skip the delay; it holds back only the final reply.
    if (toolCall || delay.count() <= 0) {
        socket->write(stream);
        socket->disconnectFromHost();
        return;
    }
    // The client may hang up during the wait, and the base class then deletes the socket; the
    // guarded pointer turns null and the reply is dropped. With `this` as context, the timer does
    // not fire into a destroyed server.
    QPointer<QTcpSocket> answering(socket);
    QTimer::singleShot(delay, this, [answering, stream] {
        if (!answering)
            return;
        answering->write(stream);
        answering->disconnectFromHost();
    });
}

QJsonObject FakeResponsesServer::commandCall(const QString& command) {
    // Shared by all servers of the process, so each call gets its own ids: the first is fc_fake_1
    // with call_fake_1. `arguments` is a string that holds JSON, such as {"cmd":"ls"}, not a
    // nested object.
    static int calls = 0;
    const QString id = QString::number(++calls);
    return {{"type", "function_call"},
            {"id", "fc_fake_" + id},
            {"call_id", "call_fake_" + id},
            {"name", "exec_command"},
            {"arguments",
             QString::fromUtf8(QJsonDocument(QJsonObject{{"cmd", command}}).toJson(QJsonDocument::Compact))},
            {"status", "completed"}};
}

QJsonObject FakeResponsesServer::replyItem(const QString& text) const {
    QJsonObject item{
        {"type", "message"},
        {"role", "assistant"},
        {"id", "msg_fake_1"},
        {"status", "completed"},
        {"content",
         QJsonArray{QJsonObject{{"type", "output_text"}, {"text", text}, {"annotations", QJsonArray()}}}}};
    // Left out entirely when unset, rather than sent as null or empty.
    if (phase)
        item.insert("phase", *phase);
    return item;
}

// A message yields three events: added with empty content, one delta with its full text, and done.
// A tool call yields only done. With a preamble and a call, the preamble has output_index 0 and
// the call 1.
QByteArray FakeResponsesServer::responseStream(const QList<QJsonObject>& items, bool toolCall) const {
    const QString responseID = QStringLiteral("resp_fake_1");
    const QJsonObject usage{{"input_tokens", inputTokens},
                            {"input_tokens_details", QJsonObject{{"cached_tokens", cachedInputTokens}}},
                            {"output_tokens", outputTokens},
                            {"output_tokens_details", QJsonObject{{"reasoning_tokens", 0}}},
                            {"total_tokens", inputTokens + outputTokens}};
    QByteArray stream;
    stream += sseEvent("response.created", {{"response", QJsonObject{{"id", responseID}}}});
    QJsonArray output;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const QJsonObject& item = items[index];
        if (item.value("type").toString() == "message") {
            const QString id = item.value("id").toString();
            QJsonObject added{
                {"type", "message"}, {"role", "assistant"}, {"id", id}, {"content", QJsonArray()}};
            if (item.contains("phase"))
                added.insert("phase", item.value("phase"));
            const QString text = item.value("content").toArray().first().toObject().value("text").toString();
            stream += sseEvent("response.output_item.added", {{"output_index", index}, {"item", added}});
            stream +=
                sseEvent("response.output_text.delta",
                         {{"item_id", id}, {"output_index", index}, {"content_index", 0}, {"delta", text}});
        }
        // Returns after the last item's delta but before its done event, so the client is left
        // with text and neither a finished item nor response.completed. Answers that carry a tool
        // call are exempt and complete normally.
        if (failureAfterText && !toolCall && index == items.size() - 1)
            return stream + sseEvent("response.failed",
                                     {{"response",
                                       QJsonObject{{"id", responseID},
                                                   {"status", "failed"},
                                                   {"error", QJsonObject{{"code", "server_error"},
                                                                         {"message", *failureAfterText}}}}}});
        stream += sseEvent("response.output_item.done", {{"output_index", index}, {"item", item}});
        output.append(item);
    }
    stream += sseEvent("response.completed",
                       {{"response", QJsonObject{{"id", responseID}, {"usage", usage}, {"output", output}}}});
    return stream;
}

} // namespace corvane::test
