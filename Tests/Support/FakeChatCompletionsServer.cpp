#include "FakeChatCompletionsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace corvane::test {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

FakeChatCompletionsServer::FakeChatCompletionsServer(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeChatCompletionsServer::~FakeChatCompletionsServer() = default;

quint16 FakeChatCompletionsServer::port() const {
    return m_server->serverPort();
}

QString FakeChatCompletionsServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QStringLiteral("/v1");
}

QByteArray FakeChatCompletionsServer::deltaEvent(const QString& text) {
    const QJsonObject chunk{
        {"object", "chat.completion.chunk"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", text}}}}}}};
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

void FakeChatCompletionsServer::serve(QTcpSocket* socket) {
    // One request per connection: wait for the head and the whole body, then answer.
    const QByteArray buffered = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffered.left(headEnd).split('\n');
    qsizetype contentLength = 0;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines[index].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    contentLength = request.headers.value("content-length").toLongLong();
    if (buffered.size() < headEnd + 4 + contentLength)
        return;
    socket->read(headEnd + 4 + contentLength);
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    request.body = QJsonDocument::fromJson(buffered.mid(headEnd + 4, contentLength)).object();
    const Reply reply = replies.isEmpty() ? Reply{404, {}, false}
                                          : (replies.size() > 1 ? replies.takeFirst() : replies.first());
    requests.append(std::move(request));
    const QByteArray contentType = reply.status == 200 ? "text/event-stream" : "text/plain";
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) +
                  "\r\nContent-Type: " + contentType +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    sendPieces(socket, reply.pieces, reply.stall);
}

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
