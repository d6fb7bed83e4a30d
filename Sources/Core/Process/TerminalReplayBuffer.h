#pragma once

#include <QString>
#include <deque>

namespace corvane {

// The newest output of a terminal, bounded in Unicode scalars, so that a view attaching late can redraw
// the screen. Kept as a queue of chunks with their scalar counts: trimming drops whole chunks from the
// front and cuts at most one, instead of copying the whole text on every append.
class TerminalReplayBuffer {
public:
    static constexpr qsizetype kDefaultScalarLimit = 500'000;

    explicit TerminalReplayBuffer(qsizetype scalarLimit = kDefaultScalarLimit);

    // Adds `text` at the end; when that takes the buffer past the limit, scalars are dropped from the
    // start until exactly the limit remains. A cut never splits a surrogate pair.
    void append(const QString& text);
    void clear();

    QString text() const;
    qsizetype scalarCount() const { return m_scalarCount; }
    bool isEmpty() const { return m_scalarCount == 0; }

    static qsizetype countScalars(const QString& text);

private:
    struct Chunk {
        QString text;
        qsizetype scalars = 0;
    };

    qsizetype m_limit;
    qsizetype m_scalarCount = 0;
    std::deque<Chunk> m_chunks;
};

} // namespace corvane
