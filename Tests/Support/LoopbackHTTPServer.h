#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <chrono>

class QTcpServer;
class QTcpSocket;

namespace corvane::test {

// One HTTP request as a loopback fake received it.
struct LoopbackHTTPRequest {
    QByteArray method;                    // "POST", "GET"
    QByteArray target;                    // the raw request target (path and query, percent-encoded)
    QMap<QByteArray, QByteArray> headers; // names in lower case, values trimmed
    QByteArray body;                      // as long as Content-Length says
    // When its last bytes were read, before anything of it was looked at.
    std::chrono::steady_clock::time_point arrivedAt{};

    // The target without its query.
    QByteArray path() const;
};

// The socket side that the loopback fakes of HTTP peers share: a server on 127.0.0.1 at any free port that
// cuts each connection's bytes into whole requests (head, then the body its Content-Length announces) and
// hands them, in order, to the fake, which answers on the socket. The fakes differ only in what they answer.
class LoopbackHTTPServer : public QObject {
public:
    explicit LoopbackHTTPServer(QObject* parent = nullptr);
    ~LoopbackHTTPServer() override;

    bool listen();
    // At `port` in place of the one it has: a fake of a peer that is found at its well-known port.
    bool listenAt(quint16 port);
    quint16 port() const;
    // The peer drops off the network: every open connection is cut, and each new one is cut as it comes
    // in, until it is back online. The port stays held meanwhile: given up, another program could take it
    // on a busy machine, and the peer could not come back where the bridge looks for it.
    void goOffline();
    bool goOnline();
    // "http://127.0.0.1:<port>"
    QString address() const;

    static QByteArray reasonPhrase(int status);
    // "HTTP/1.1 <status> <reason>\r\n"
    static QByteArray statusLine(int status);
    // A whole answer with its length; the connection stays open unless `close`. `headers` are more header
    // lines, each ending in CR LF.
    static void writeResponse(QTcpSocket* socket, int status, const QByteArray& contentType,
                              const QByteArray& body, bool close, const QByteArray& headers = {});
    // The head of a server-sent-event stream, which ends with the connection; `headers` are more header
    // lines, each ending in CR LF.
    static void writeEventStreamHead(QTcpSocket* socket, int status = 200,
                                     const QByteArray& contentType = "text/event-stream",
                                     const QByteArray& headers = {});

protected:
    // One whole request. The fake may answer at once, later, or drop the connection (`abort`).
    virtual void handle(QTcpSocket* socket, LoopbackHTTPRequest request) = 0;
    // The connection went away; its socket is deleted after this returns.
    virtual void connectionClosed(QTcpSocket* socket) { Q_UNUSED(socket); }

private:
    void acceptConnections();
    void readFrom(QTcpSocket* socket);

    QTcpServer* m_server;
    quint16 m_port = 0;
    bool m_offline = false;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace corvane::test
