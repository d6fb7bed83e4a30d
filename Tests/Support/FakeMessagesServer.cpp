#include "FakeMessagesServer.h"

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

QByteArray httpResponse(const QByteArray& status, const QByteArray& type, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

FakeMessagesServer::FakeMessagesServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeMessagesServer::~FakeMessagesServer() = default;

quint16 FakeMessagesServer::port() const {
    return m_server->serverPort();
}

QString FakeMessagesServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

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

QJsonObject FakeMessagesServer::reply(const QJsonObject& body) const {
    QJsonArray content;
    QString stopReason = QStringLiteral("end_turn");
    const auto toolResult = lastToolResult(body);
    if (toolCall && !toolResult) {
        if (!toolCall->preamble.isEmpty())
            content << QJsonObject{{"type", "text"}, {"text", toolCall->preamble}};
        content << QJsonObject{{"type", "tool_use"},
                               {"id", "toolu_fake_1"},
                               {"name", toolCall->name},
                               {"input", toolCall->input}};
        stopReason = QStringLiteral("tool_use");
    } else {
        const QString text =
            toolResult ? replyText + QStringLiteral(" Tool said: ") + toolResult->trimmed() : replyText;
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

QByteArray FakeMessagesServer::stream(const QJsonObject& message) const {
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

void FakeMessagesServer::serve(QTcpSocket* socket) {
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
    const Request request{requestLine.value(0), requestLine.value(1),
                          QJsonDocument::fromJson(buffered.mid(headEnd + 4, contentLength)).object()};
    requests << request;
    const QByteArray path =
        request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?'));
    if (request.method == "POST" && path.endsWith("/messages/count_tokens")) {
        socket->write(httpResponse(
            "200 OK", "application/json",
            QJsonDocument(QJsonObject{{"input_tokens", inputTokens}}).toJson(QJsonDocument::Compact)));
    } else if (request.method == "POST" && path.endsWith("/messages")) {
        const QJsonObject message = reply(request.body);
        if (request.body.value(QLatin1String("stream")).toBool())
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                          "Connection: close\r\n\r\n" +
                          stream(message));
        else
            socket->write(httpResponse("200 OK", "application/json",
                                       QJsonDocument(message).toJson(QJsonDocument::Compact)));
    } else {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    socket->disconnectFromHost();
}

} // namespace corvane::test
