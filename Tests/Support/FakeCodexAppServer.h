#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace corvane::test {

// A scripted stand-in for the Codex app-server on 127.0.0.1: it answers GET /readyz and speaks JSON-RPC
// over a websocket on the same port, one JSON object per text frame, and records every frame it gets.
// By default it answers "initialize", "thread/start" and "turn/start" and then sends `turnScript`.
class FakeCodexAppServer : public QObject {
    Q_OBJECT

public:
    explicit FakeCodexAppServer(QObject* parent = nullptr);
    ~FakeCodexAppServer() override;

    quint16 port() const;

    // Every frame received, in order, and the messages among them with a given method.
    QList<QJsonObject> received;
    QList<QJsonObject> receivedWithMethod(const QString& method) const;
    // Replies (no "method") received so far.
    QList<QJsonObject> receivedReplies() const;
    QList<QByteArray> authorizationHeaders;
    int readinessProbes = 0;
    bool ready = true;
    // Probes are counted and never answered, as by a server that hangs while it comes up.
    bool holdReadiness = false;

    // Sent, in order, once "turn/start" has been answered: first the texts as written (a QJsonObject
    // would put their members in its own order), then the objects.
    QStringList writtenTurnScript;
    QList<QJsonObject> turnScript;
    // Replaces the default answers when set; `send` is then up to it.
    std::function<void(const QJsonObject&)> onMessage;

    void send(const QJsonObject& message);
    void sendText(const QString& text);
    void sendTurnScript();
    // Closes the current websocket client.
    void dropClient();

    // Helpers for scripts.
    static QJsonObject notification(const QString& method, const QJsonObject& params);
    static QJsonObject turnCompleted(const QString& status = QStringLiteral("completed"));

    // A small program the executor can start as "codex": it records its arguments in launches.log
    // beside itself and sleeps; "--help" exits at once, naming the capability-token options as today's
    // Codex does, unless it is to be one that cannot demand a key.
    static QString writeStandInExecutable(const QString& folder, bool takesCapabilityToken = true);
    static QStringList launches(const QString& folder);

signals:
    void messageReceived(const QJsonObject& message);

private:
    void answerByDefault(const QJsonObject& message);
    void handleTcpConnection();

    QTcpServer* m_tcp = nullptr;
    QWebSocketServer* m_webSockets = nullptr;
    QPointer<QWebSocket> m_client;
};

} // namespace corvane::test
