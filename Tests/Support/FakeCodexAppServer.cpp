/*
 * Serves readiness probes and a JSON-RPC websocket on one loopback port. The TCP server accepts
 * each connection and peeks at its request head; a probe is answered there, and any other
 * connection is passed to the websocket server, which never listens itself. Each text frame is
 * recorded, then signalled, then given to onMessage or, without one, to answerByDefault. Outgoing
 * messages go through sendText to the newest client. The last two functions write a shell script
 * to be launched as "codex" and read back the log it keeps.
 */
#include "FakeCodexAppServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace corvane::test {

FakeCodexAppServer::FakeCodexAppServer(QObject* parent)
    : QObject(parent), m_tcp(new QTcpServer(this)),
      m_webSockets(
          new QWebSocketServer(QStringLiteral("fake-codex"), QWebSocketServer::NonSecureMode, this)) {
    // Port 0 lets the system choose a free port, which port() then reports.
    m_tcp->listen(QHostAddress::LocalHost, 0);
    connect(m_tcp, &QTcpServer::newConnection, this, &FakeCodexAppServer::handleTcpConnection);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_webSockets->nextPendingConnection()) {
            // One entry per websocket connection, empty when the client sent no such header.
            authorizationHeaders << socket->request().rawHeader("Authorization");
            // A later connection takes over as the target of send; an earlier one stays open and
            // its frames are still recorded.
            m_client = socket;
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                // Text that is not a JSON object becomes an empty object and is still recorded.
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                received << message;
                emit messageReceived(message);
                if (onMessage)
                    onMessage(message);
                else
                    answerByDefault(message);
            });
        }
    });
}

FakeCodexAppServer::~FakeCodexAppServer() = default;

quint16 FakeCodexAppServer::port() const {
    return m_tcp->serverPort();
}

void FakeCodexAppServer::handleTcpConnection() {
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        // The first request line tells a readiness probe from a websocket upgrade; peek so the
        // websocket server still reads the whole handshake.
        auto handler = std::make_shared<QMetaObject::Connection>();
        *handler = connect(socket, &QTcpSocket::readyRead, this, [this, socket, handler] {
            const QByteArray head = socket->peek(4096);
            // The head may arrive in parts. Nothing has been consumed, so the next readyRead peeks
            // at it again from the start.
            if (!head.contains("\r\n\r\n"))
                return;
            // Must come before the hand-over, or later websocket frames would still run this
            // check.
            disconnect(*handler);
            if (head.startsWith("GET /readyz")) {
                ++readinessProbes;
                socket->readAll();
                // The probe has been counted and read; the connection stays open without an
                // answer.
                if (holdReadiness)
                    return;
                socket->write(ready ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
                                    : "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: "
                                      "close\r\n\r\n");
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                return;
            }
            m_webSockets->handleConnection(socket);
        });
    }
}

QList<QJsonObject> FakeCodexAppServer::receivedWithMethod(const QString& method) const {
    QList<QJsonObject> matching;
    for (const QJsonObject& message : received)
        if (message.value(QStringLiteral("method")).toString() == method)
            matching << message;
    return matching;
}

QList<QJsonObject> FakeCodexAppServer::receivedReplies() const {
    QList<QJsonObject> replies;
    for (const QJsonObject& message : received)
        if (!message.contains(QStringLiteral("method")))
            replies << message;
    return replies;
}

void FakeCodexAppServer::send(const QJsonObject& message) {
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Without a connected client the text is dropped, not queued.
void FakeCodexAppServer::sendText(const QString& text) {
    if (m_client)
        m_client->sendTextMessage(text);
}

void FakeCodexAppServer::sendTurnScript() {
    for (const QString& text : std::as_const(writtenTurnScript))
        sendText(text);
    for (const QJsonObject& message : std::as_const(turnScript))
        send(message);
}

void FakeCodexAppServer::dropClient() {
    if (m_client)
        m_client->close();
}

// Replies carry the request's id, so the client can match them. Other methods get no answer, and
// "thread/resume" yields "thread-1" whichever thread was asked for.
void FakeCodexAppServer::answerByDefault(const QJsonObject& message) {
    const QString method = message.value(QStringLiteral("method")).toString();
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (method == u"initialize") {
        send(
            {{QStringLiteral("id"), id},
             {QStringLiteral("result"), QJsonObject{{QStringLiteral("userAgent"), QStringLiteral("fake")}}}});
    } else if (method == u"thread/start" || method == u"thread/resume") {
        send({{QStringLiteral("id"), id},
              {QStringLiteral("result"),
               QJsonObject{{QStringLiteral("thread"),
                            QJsonObject{{QStringLiteral("id"), QStringLiteral("thread-1")}}}}}});
    } else if (method == u"turn/start") {
        send({{QStringLiteral("id"), id},
              {QStringLiteral("result"),
               QJsonObject{{QStringLiteral("turn"),
                            QJsonObject{{QStringLiteral("id"), QStringLiteral("turn-1")}}}}}});
        // Sent after the reply, so the client knows "turn-1" before notifications such as
        // turnCompleted name it.
        sendTurnScript();
    }
}

QJsonObject FakeCodexAppServer::notification(const QString& method, const QJsonObject& params) {
    return {{QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
}

QJsonObject FakeCodexAppServer::turnCompleted(const QString& status) {
    return notification(
        QStringLiteral("turn/completed"),
        {{QStringLiteral("turn"), QJsonObject{{QStringLiteral("id"), QStringLiteral("turn-1")},
                                              {QStringLiteral("status"), status}}}});
}

// Returns an empty path when the file cannot be opened for writing.
QString FakeCodexAppServer::writeStandInExecutable(const QString& folder, bool takesCapabilityToken) {
    const QString path = QDir(folder).filePath(QStringLiteral("codex"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray help =
        takesCapabilityToken ? "--ws-auth <MODE> [possible values: capability-token] --ws-token-file <PATH>"
                             : "";
    // The loop looks for "--help" among the arguments and exits before the launch is logged.
    // Otherwise "$*" joins the arguments with spaces into one log line, and exec puts sleep in the
    // shell's place, so the process id the launcher holds is the sleeping program's.
    file.write("#!/bin/sh\n"
               "for a in \"$@\"; do [ \"$a\" = \"--help\" ] && echo '" +
               help +
               "' && exit 0; done\n"
               "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/launches.log\"\n"
               "exec sleep 600\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Gives one string per logged launch: a start with arguments "a" and "b" reads "a b". No log yet
// gives an empty list, and a launch without arguments leaves a blank line, which is skipped.
QStringList FakeCodexAppServer::launches(const QString& folder) {
    QFile file(QDir(folder).filePath(QStringLiteral("launches.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace corvane::test
