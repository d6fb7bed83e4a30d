#include "FakeResponsesServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvane::test {

namespace {

QByteArray sseEvent(const QByteArray& type, QJsonObject data) {
    data.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return "event: " + type + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

} // namespace

FakeResponsesServer::FakeResponsesServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeResponsesServer::~FakeResponsesServer() = default;

quint16 FakeResponsesServer::port() const {
    return m_server->serverPort();
}

QString FakeResponsesServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QStringLiteral("/v1");
}

void FakeResponsesServer::serve(QTcpSocket* socket) {
    // One request per connection: wait for the head and the whole body, then answer and close.
    const QByteArray buffered = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = buffered.left(headEnd).split('\n');
    qsizetype contentLength = 0;
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("content-length:"))
            contentLength = line.mid(15).trimmed().toLongLong();
    if (buffered.size() < headEnd + 4 + contentLength)
        return;
    socket->read(headEnd + 4 + contentLength);
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request{requestLine.value(0), requestLine.value(1),
                    QJsonDocument::fromJson(buffered.mid(headEnd + 4, contentLength)).object()};
    requests << request;
    if (request.method == "POST" && request.path.endsWith("/responses")) {
        const QByteArray body = responseStream();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                      "Connection: close\r\n\r\n" +
                      body);
    } else {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    socket->disconnectFromHost();
}

QByteArray FakeResponsesServer::responseStream() const {
    const QString responseID = QStringLiteral("resp_fake_1");
    QJsonObject item{
        {"type", "message"},
        {"role", "assistant"},
        {"id", "msg_fake_1"},
        {"status", "completed"},
        {"content", QJsonArray{QJsonObject{
                        {"type", "output_text"}, {"text", replyText}, {"annotations", QJsonArray()}}}}};
    if (phase)
        item.insert("phase", *phase);
    const QJsonObject usage{{"input_tokens", inputTokens},
                            {"input_tokens_details", QJsonObject{{"cached_tokens", cachedInputTokens}}},
                            {"output_tokens", outputTokens},
                            {"output_tokens_details", QJsonObject{{"reasoning_tokens", 0}}},
                            {"total_tokens", inputTokens + outputTokens}};
    QByteArray stream;
    stream += sseEvent("response.created", {{"response", QJsonObject{{"id", responseID}}}});
    QJsonObject added{
        {"type", "message"}, {"role", "assistant"}, {"id", "msg_fake_1"}, {"content", QJsonArray()}};
    if (phase)
        added.insert("phase", *phase);
    stream += sseEvent("response.output_item.added", {{"output_index", 0}, {"item", added}});
    stream += sseEvent(
        "response.output_text.delta",
        {{"item_id", "msg_fake_1"}, {"output_index", 0}, {"content_index", 0}, {"delta", replyText}});
    stream += sseEvent("response.output_item.done", {{"output_index", 0}, {"item", item}});
    stream += sseEvent(
        "response.completed",
        {{"response", QJsonObject{{"id", responseID}, {"usage", usage}, {"output", QJsonArray{item}}}}});
    return stream;
}

} // namespace corvane::test
