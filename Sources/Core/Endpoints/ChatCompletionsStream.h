#pragma once

#include "Process/StreamLineReader.h"
#include "Vocabulary/CodexTokenUsage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// The reading of one streamed chat-completions answer, as its bytes arrive: server-sent event lines, whose
// "data:" payloads are JSON chunks carrying text deltas and token usage, until "[DONE]", or until a chunk
// carries an error object, with which the endpoint breaks off its answer. Lines that are not data, payloads
// that are not JSON objects, and chunks without text are passed over.
class ChatCompletionsStream {
public:
    void feed(const QByteArray& bytes);
    // The stream has ended: its last, unterminated line is read too.
    void finish();

    // "[DONE]" was read; nothing after it is.
    bool isDone() const { return m_done; }
    // What the endpoint said of the failure that broke off its answer, when a chunk carried an error
    // object; nothing after that chunk is read.
    const std::optional<QString>& failure() const { return m_failure; }
    // No more is read: "[DONE]" or a failure came.
    bool hasEnded() const { return m_done || m_failure; }
    // Every line read, each followed by a line feed, "[DONE]" included.
    const QString& rawText() const { return m_rawText; }
    // The text deltas joined, untrimmed.
    const QString& reply() const { return m_reply; }
    // The last usage a chunk reported.
    const std::optional<CodexTokenUsage>& usage() const { return m_usage; }

    // One chunk's usage, from its "usage" value; none when no count is there.
    static std::optional<CodexTokenUsage> chunkUsage(const QJsonValue& usage);
    // The text of one chunk's first choice: its delta's content, else its message's.
    static std::optional<QString> chunkText(const QJsonObject& chunk);
    // The failure a chunk reports in its "error" value: the error object's message (the object itself when
    // it has none), or the error's text; nothing for a chunk without one.
    static std::optional<QString> chunkFailure(const QJsonObject& chunk);

private:
    void readLines(const QStringList& lines);

    StreamLineReader m_reader;
    QString m_rawText;
    QString m_reply;
    std::optional<CodexTokenUsage> m_usage;
    bool m_done = false;
    std::optional<QString> m_failure;
};

} // namespace corvane
