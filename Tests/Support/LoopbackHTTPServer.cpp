/*
 * Turns raw loopback connections into parsed requests for the subclass's handle(), and offers
 * helpers to write the answers. m_buffers maps each open connection to its unread bytes and
 * doubles as the list of live sockets: acceptConnections() adds an entry, the disconnected handler
 * removes it, and readFrom() checks it before going on. The chosen port is remembered, so
 * listening again returns to the same address.
 */
#include "Support/LoopbackHTTPServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace corvane::test {

QByteArray LoopbackHTTPRequest::path() const {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

LoopbackHTTPServer::LoopbackHTTPServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHTTPServer::acceptConnections);
}

// Disconnecting the signals before abort() also protects this loop: the disconnected handler would
// otherwise remove entries from m_buffers while it is being walked.
LoopbackHTTPServer::~LoopbackHTTPServer() {
    // The fake's own state goes first; an open connection must not call back into it.
    for (auto it = m_buffers.keyBegin(); it != m_buffers.keyEnd(); ++it) {
        (*it)->disconnect(this);
        (*it)->abort();
    }
}

// When the server already listens, this only ends the offline state, which is all goOnline()
// needs.
bool LoopbackHTTPServer::listen() {
    m_offline = false;
    if (!m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

// The close is needed because listen() leaves a listening server on its old port. Connections
// already accepted stay open.
bool LoopbackHTTPServer::listenAt(quint16 port) {
    m_server->close();
    m_port = port;
    return listen();
}

quint16 LoopbackHTTPServer::port() const {
    return m_port;
}

// The server keeps listening, so the port stays taken and acceptConnections() can reset newcomers.
// keys() gives a copy of the list, which matters because abort() makes the disconnected handler
// remove entries.
void LoopbackHTTPServer::goOffline() {
    m_offline = true;
    for (QTcpSocket* socket : m_buffers.keys())
        socket->abort();
}

bool LoopbackHTTPServer::goOnline() {
    return listen();
}

QString LoopbackHTTPServer::address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QByteArray LoopbackHTTPServer::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

QByteArray LoopbackHTTPServer::statusLine(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

// Each line in `headers` must end with \r\n, since Content-Type follows directly. `close` only
// announces the end of the connection; the caller still has to disconnect.
void LoopbackHTTPServer::writeResponse(QTcpSocket* socket, int status, const QByteArray& contentType,
                                       const QByteArray& body, bool close, const QByteArray& headers) {
    socket->write(statusLine(status) + headers + "Content-Type: " + contentType +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  (close ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n") + body);
}

// Without a Content-Length, the body that the caller writes next lasts until the connection is
// closed.
void LoopbackHTTPServer::writeEventStreamHead(QTcpSocket* socket, int status, const QByteArray& contentType,
                                              const QByteArray& headers) {
    socket->write(statusLine(status) + "Content-Type: " + contentType +
                  "\r\nCache-Control: no-cache\r\nConnection: close\r\n" + headers + "\r\n");
}

void LoopbackHTTPServer::acceptConnections() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_offline) {
            // Reset, not closed in order: the caller meets a dead peer at once, as on a refused port.
            const linger reset{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                         sizeof reset);
            // Has to follow setsockopt, as abort() closes the descriptor the option is set on.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // connectionClosed() runs first, while the socket and its buffer still exist. Deletion is
        // deferred because the socket itself is emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connectionClosed(socket);
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Handles every complete request in the buffer, so two that arrive in one read are answered in
// order. An incomplete one stays there for the next readyRead.
void LoopbackHTTPServer::readFrom(QTcpSocket* socket) {
    if (!m_buffers.contains(socket))
        return;
    m_buffers[socket] += socket->readAll();
    const auto arrivedAt = std::chrono::steady_clock::now();
    // A fake that drops the connection while handling a request removes the socket.
    while (m_buffers.contains(socket)) {
        QByteArray& buffer = m_buffers[socket];
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        LoopbackHTTPRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // A missing or unreadable length counts as 0. The 4 below is the empty line's \r\n\r\n: a
        // head ending at 60 with a length of 10 needs 74 bytes.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        request.arrivedAt = arrivedAt;
        // Taken out before handle() runs, because handling may drop the connection and with it the
        // entry `buffer` refers to. The loop looks the buffer up again for the same reason.
        buffer.remove(0, headEnd + 4 + length);
        handle(socket, std::move(request));
    }
}

} // namespace corvane::test
