#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QUrl>

class QTcpServer;

namespace corvane::test {

// A plain HTTP/1.1 server on 127.0.0.1 that serves fixed answers by path and records every request, in
// place of the update server.
class FakeUpdateServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        // Leave out Content-Length, so the body ends with the connection.
        bool withoutLength = false;
        // Send the body again and again, without a length, until the client closes the connection.
        bool endless = false;
    };

    FakeUpdateServer();
    ~FakeUpdateServer() override;

    void serve(const QByteArray& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QUrl url(const QByteArray& path) const;
    const QList<Request>& requests() const { return m_requests; }
    qsizetype requestCount(const QByteArray& path) const;
    // Body bytes handed to the connections of `path` so far.
    qint64 bytesSent(const QByteArray& path) const { return m_bytesSent.value(path); }
    // Endless answers of `path` whose client hung up.
    int endlessAnswersEnded(const QByteArray& path) const { return m_endlessEnded.value(path); }

private:
    void accept();

    QTcpServer* m_server;
    QHash<QByteArray, Answer> m_answers;
    QList<Request> m_requests;
    QHash<QByteArray, qint64> m_bytesSent;
    QHash<QByteArray, int> m_endlessEnded;
};

} // namespace corvane::test
