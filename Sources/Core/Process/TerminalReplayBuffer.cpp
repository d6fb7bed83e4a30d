#include "Process/TerminalReplayBuffer.h"

namespace corvane {

namespace {

constexpr qsizetype kJoinBelow = 4096;

// The code-unit index after the first `scalars` scalars of `text`.
qsizetype offsetAfterScalars(const QString& text, qsizetype scalars) {
    qsizetype index = 0;
    for (; scalars > 0 && index < text.size(); --scalars) {
        const bool pair = text.at(index).isHighSurrogate() && index + 1 < text.size() &&
                          text.at(index + 1).isLowSurrogate();
        index += pair ? 2 : 1;
    }
    return index;
}

} // namespace

TerminalReplayBuffer::TerminalReplayBuffer(qsizetype scalarLimit) : m_limit(scalarLimit) {}

qsizetype TerminalReplayBuffer::countScalars(const QString& text) {
    qsizetype pairs = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i + 1 < size; ++i) {
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    }
    return size - pairs;
}

void TerminalReplayBuffer::append(const QString& text) {
    if (text.isEmpty())
        return;
    const qsizetype scalars = countScalars(text);
    // Typed echoes arrive a few characters at a time: small chunks join the last one, so the queue
    // holds a few hundred entries at the limit rather than one per keystroke.
    if (!m_chunks.empty() && m_chunks.back().text.size() < kJoinBelow) {
        m_chunks.back().text += text;
        m_chunks.back().scalars += scalars;
    } else {
        m_chunks.push_back({text, scalars});
    }
    m_scalarCount += scalars;
    qsizetype excess = m_scalarCount - m_limit;
    while (excess > 0 && !m_chunks.empty()) {
        Chunk& front = m_chunks.front();
        if (front.scalars <= excess) {
            excess -= front.scalars;
            m_scalarCount -= front.scalars;
            m_chunks.pop_front();
            continue;
        }
        front.text.remove(0, offsetAfterScalars(front.text, excess));
        front.scalars -= excess;
        m_scalarCount -= excess;
        excess = 0;
    }
}

void TerminalReplayBuffer::clear() {
    m_chunks.clear();
    m_scalarCount = 0;
}

QString TerminalReplayBuffer::text() const {
    qsizetype size = 0;
    for (const Chunk& chunk : m_chunks)
        size += chunk.text.size();
    QString joined;
    joined.reserve(size);
    for (const Chunk& chunk : m_chunks)
        joined += chunk.text;
    return joined;
}

} // namespace corvane
