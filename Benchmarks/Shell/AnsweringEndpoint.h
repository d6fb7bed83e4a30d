/*
 * Answers each request, whatever it asks, with the text held in `answer` at that moment, so a
 * caller sets it before prompting.
 */
#pragma once

// An OpenAI-compatible endpoint on loopback that streams `answer` in two pieces, for the window's long-day
// benchmarks.

#include "Support/LoopbackHTTPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace corvane::benchmark {

class AnsweringEndpoint : public test::LoopbackHTTPServer {
public:
    QString answer;

    QString baseURL() const { return address() + QStringLiteral("/v1"); }

private:
    static QByteArray delta(const QString& text) {
        const QJsonObject chunk{
            {"object", "chat.completion.chunk"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", text}}}}}}};
        // The blank line ends the event; without it the client would join this chunk to the next.
        return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    }

    void handle(QTcpSocket* socket, test::LoopbackHTTPRequest) override {
        writeEventStreamHead(socket);
        // Rounds down: 5 characters split into 2 and 3, and an empty answer still sends two
        // deltas.
        const qsizetype half = answer.size() / 2;
        socket->write(delta(answer.left(half)) + delta(answer.mid(half)) + "data: [DONE]\n\n");
        socket->flush();
        // Closes only once pending bytes are written.
        socket->disconnectFromHost();
    }
};

} // namespace corvane::benchmark
