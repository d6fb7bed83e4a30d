/*
 * Plays back scripted chat-completion replies over loopback HTTP. The static builders turn text
 * into server-sent events and gather them in a Reply; handle picks a Reply, records the request,
 * then answers at once, after answerDelay, or when releaseHeldAnswer is called. Each of these
 * routes ends in answer, which writes the head and hands the pieces to sendPieces. A client can
 * disconnect during a wait, so waiting steps hold its socket in a QPointer.
 */
#include "FakeChatCompletionsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace corvane::test {

FakeChatCompletionsServer::FakeChatCompletionsServer(QObject* parent) : LoopbackHTTPServer(parent) {
    listen();
}

FakeChatCompletionsServer::~FakeChatCompletionsServer() = default;

QString FakeChatCompletionsServer::baseURL() const {
    return address() + QStringLiteral("/v1");
}

QByteArray FakeChatCompletionsServer::deltaEvent(const QString& text) {
    const QJsonObject chunk{
        {"object", "chat.completion.chunk"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", text}}}}}}};
    // Compact JSON holds no raw line break, which keeps the event on one data line; the blank line
    // ends it.
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray FakeChatCompletionsServer::usageEvent(const QJsonObject& usage) {
    const QJsonObject chunk{{"object", "chat.completion.chunk"}, {"choices", QJsonArray()}, {"usage", usage}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray FakeChatCompletionsServer::doneEvent() {
    return "data: [DONE]\n\n";
}

FakeChatCompletionsServer::Reply FakeChatCompletionsServer::streamedText(const QStringList& deltas) {
    Reply reply;
    for (const QString& delta : deltas)
        reply.pieces.append(deltaEvent(delta));
    reply.pieces.append(doneEvent());
    return reply;
}

FakeChatCompletionsServer::Reply FakeChatCompletionsServer::brokenOff(const QStringList& deltas,
                                                                      const QString& message) {
    Reply reply;
    for (const QString& delta : deltas)
        reply.pieces.append(deltaEvent(delta));
    const QJsonObject error{{"error", QJsonObject{{"message", message}, {"type", "server_error"}}}};
    reply.pieces.append("data: " + QJsonDocument(error).toJson(QJsonDocument::Compact) + "\n\n");
    return reply;
}

FakeChatCompletionsServer::Reply FakeChatCompletionsServer::withEmptyErrors(const QStringList& deltas) {
    Reply reply;
    // Three deltas give delta, error, delta, error, delta, [DONE]: six pieces.
    for (qsizetype i = 0; i < deltas.size(); ++i) {
        if (i > 0)
            reply.pieces.append("data: {\"error\": {}}\n\n");
        reply.pieces.append(deltaEvent(deltas[i]));
    }
    reply.pieces.append(doneEvent());
    return reply;
}

void FakeChatCompletionsServer::handle(QTcpSocket* socket, LoopbackHTTPRequest http) {
    Request request{http.method, http.target, http.headers, QJsonDocument::fromJson(http.body).object()};
    // The last reply is read without being removed, which is how it repeats; an empty list gives a
    // 404 without a body.
    const Reply reply = replies.isEmpty() ? Reply{404, {}, false}
                                          : (replies.size() > 1 ? replies.takeFirst() : replies.first());
    requests.append(std::move(request));
    // Holding wins over answerDelay, and held requests do not count towards mostThinkingAtOnce.
    if (holdAnswers) {
        m_held.append({QPointer<QTcpSocket>(socket), reply});
        return;
    }
    if (answerDelay.count() <= 0) {
        answer(socket, reply);
        return;
    }
    mostThinkingAtOnce = std::max(mostThinkingAtOnce, ++m_thinking);
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(answerDelay, this, [this, guarded, reply] {
        // Counted down even when the client has gone, or later peaks would read too high.
        --m_thinking;
        if (guarded)
            answer(guarded, reply);
    });
}

bool FakeChatCompletionsServer::releaseHeldAnswer() {
    if (m_held.isEmpty())
        return false;
    auto [socket, reply] = m_held.takeFirst();
    if (socket)
        answer(socket, reply);
    // Also true when the waiting client has gone: its entry is used up without an answer.
    return true;
}

void FakeChatCompletionsServer::answer(QTcpSocket* socket, const Reply& reply) {
    writeEventStreamHead(socket, reply.status, reply.status == 200 ? "text/event-stream" : "text/plain",
                         reply.headers);
    sendPieces(socket, reply.pieces, reply.stall);
}

// Writes one piece, then calls itself 5 ms later with the rest. Four pieces take four writes, and
// the fifth call finds the list empty and closes the connection, or leaves it open for a stall.
void FakeChatCompletionsServer::sendPieces(QTcpSocket* socket, QList<QByteArray> pieces, bool stall) {
    if (pieces.isEmpty()) {
        if (!stall)
            socket->disconnectFromHost();
        return;
    }
    socket->write(pieces.takeFirst());
    socket->flush();
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(5, this, [this, guarded, pieces, stall] {
        if (guarded)
            sendPieces(guarded, pieces, stall);
    });
}

} // namespace corvane::test
