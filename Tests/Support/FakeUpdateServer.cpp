/*
 * Serves canned downloads over plain sockets and keeps counts a test can check afterwards.
 * accept() ties a read handler to each connection; once the request head is complete, the handler
 * records it, looks up the answer by path and either sends it and hangs up or keeps feeding the
 * body until the client leaves. Answers are looked up when the request arrives, so serve() has to
 * come before it.
 */
#include "Support/FakeUpdateServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvane::test {

// Port 0 lets the system choose a free port, which url() reads back from the server.
FakeUpdateServer::FakeUpdateServer() : m_server(new QTcpServer(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &FakeUpdateServer::accept);
}

FakeUpdateServer::~FakeUpdateServer() = default;

// The path is filled in last, so a percent sequence in it is not taken for a placeholder.
QUrl FakeUpdateServer::url(const QByteArray& path) const {
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(QString::fromLatin1(path)));
}

qsizetype FakeUpdateServer::requestCount(const QByteArray& path) const {
    return std::count_if(m_requests.begin(), m_requests.end(),
                         [&](const Request& r) { return r.path == path; });
}

void FakeUpdateServer::accept() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Owned by the read handler, so what has arrived of a head outlasts a single readyRead.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // A head may come in pieces; nothing is answered until its empty line is there.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            Request request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            m_requests.append(request);
            const Answer answer = m_answers.value(request.path, Answer{404, "not found"});
            QByteArray head =
                "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\nConnection: close\r\n";
            if (!answer.withoutLength && !answer.endless)
                head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
            if (answer.endless) {
                socket->write(head + "\r\n");
                const QByteArray path = request.path;
                // Tops up only while less than one body is still queued, which keeps memory
                // bounded when the client reads slowly. With a body of 1000 bytes, 400 left in the
                // queue lead to another write, 1000 do not.
                const auto more = [this, socket, path, body = answer.body] {
                    if (socket->state() == QAbstractSocket::ConnectedState &&
                        socket->bytesToWrite() < body.size()) {
                        socket->write(body);
                        m_bytesSent[path] += body.size();
                    }
                };
                connect(socket, &QTcpSocket::bytesWritten, this, more);
                connect(socket, &QTcpSocket::disconnected, this, [this, path] { ++m_endlessEnded[path]; });
                // The first write has to be made by hand; after it, each bytesWritten signal calls
                // for more.
                more();
                return;
            }
            m_bytesSent[request.path] += answer.body.size();
            socket->write(head + "\r\n" + answer.body);
            socket->disconnectFromHost();
        });
    }
}

} // namespace corvane::test
