/*
 * Turns the raw bytes of a stream into text and lines: append decodes, takeCompleteLines cuts what
 * has arrived, and finish, called last, also hands out an unterminated line. The whole text stays
 * in m_text, and the two offsets into it only move forward.
 */
#include "Claude/ClaudeOutputStream.h"

namespace corvane {

namespace {

// Whether the bytes end inside a multi-byte UTF-8 sequence, which the decoder holds back.
bool endsInsideCharacter(const QByteArray& bytes) {
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(bytes.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        if (byte < 0x80)
            return false;
        // For the final bytes E2 82, the lead E2 asks for 3 bytes but stands 2 from the end, so
        // the character is unfinished.
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back;
    }
    return false;
}

QString withoutCarriageReturn(QString line) {
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace

QString ClaudeOutputStream::append(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return {};
    // Joined with the old tail, since a character may be spread over several small reads.
    m_tail = (m_tail + chunk).right(4);
    const QString text = m_decoder.decode(chunk);
    m_text += text;
    return text;
}

QStringList ClaudeOutputStream::takeCompleteLines() {
    QStringList lines;
    while (true) {
        const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_scanned);
        if (end < 0) {
            m_scanned = m_text.size();
            return lines;
        }
        lines << withoutCarriageReturn(m_text.mid(m_lineStart, end - m_lineStart));
        m_lineStart = m_scanned = end + 1;
    }
}

QStringList ClaudeOutputStream::finish() {
    if (endsInsideCharacter(m_tail)) {
        // Added before the lines are cut, so that the mark lands in the last line.
        m_text += QChar(QChar::ReplacementCharacter);
        m_tail.clear();
    }
    QStringList lines = takeCompleteLines();
    if (m_lineStart < m_text.size())
        lines << withoutCarriageReturn(m_text.mid(m_lineStart));
    m_lineStart = m_scanned = m_text.size();
    return lines;
}

} // namespace corvane
