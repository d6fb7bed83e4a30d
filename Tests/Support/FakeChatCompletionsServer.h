#pragma once

#include "Support/LoopbackHTTPServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <chrono>

namespace corvane::test {

// A stand-in for an OpenAI-compatible chat-completions endpoint on 127.0.0.1. Each request takes the next
// scripted reply (the last one repeats): a status, a body sent in the given pieces one event-loop turn
// apart, and optionally a stall, in which the connection stays open and silent after the pieces. Records
// every request: method, path, headers (lower-case names) and JSON body.
class FakeChatCompletionsServer : public LoopbackHTTPServer {
public:
    struct Reply {
        int status = 200;
        QList<QByteArray> pieces;
        bool stall = false;
        QByteArray headers{}; // more header lines, each ending in CR LF
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;
        QJsonObject body;
    };

    explicit FakeChatCompletionsServer(QObject* parent = nullptr);
    ~FakeChatCompletionsServer() override;

    QString baseURL() const; // http://127.0.0.1:<port>/v1

    // A data line holding a chunk whose first choice's delta carries `text`.
    static QByteArray deltaEvent(const QString& text);
    static QByteArray usageEvent(const QJsonObject& usage);
    static QByteArray doneEvent();
    // The usual streamed answer: one delta event per piece of text, then "[DONE]".
    static Reply streamedText(const QStringList& deltas);
    // An answer the endpoint breaks off: the deltas, then a chunk holding an error object with `message`,
    // and the stream ends without "[DONE]".
    static Reply brokenOff(const QStringList& deltas, const QString& message);
    // The usual streamed answer with a chunk whose error object is empty after each delta but the last, as
    // some servers send on every chunk.
    static Reply withEmptyErrors(const QStringList& deltas);

    QList<Reply> replies{streamedText({QStringLiteral("Hello")})};
    QList<Request> requests;
    // How long each request waits, silent, before its answer starts: a model that thinks before it answers.
    std::chrono::milliseconds answerDelay{0};
    // With a delay: the most requests it was thinking about at one time.
    int mostThinkingAtOnce = 0;
    // While set, each request waits, silent, until `releaseHeldAnswer` lets the oldest waiting one answer:
    // the test decides the order in which overlapping requests end.
    bool holdAnswers = false;
    // False when no request waits.
    bool releaseHeldAnswer();

private:
    void handle(QTcpSocket* socket, LoopbackHTTPRequest request) override;
    void answer(QTcpSocket* socket, const Reply& reply);

    int m_thinking = 0;
    QList<std::pair<QPointer<QTcpSocket>, Reply>> m_held;
    void sendPieces(QTcpSocket* socket, QList<QByteArray> pieces, bool stall);
};

} // namespace corvane::test
