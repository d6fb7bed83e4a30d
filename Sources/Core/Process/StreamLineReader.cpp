/*
 * Keeps the text after the last line feed in m_pending between calls, so a line may arrive over
 * several feeds.
 */
#include "Process/StreamLineReader.h"

namespace corvane {

QStringList StreamLineReader::feed(const QByteArray& bytes) {
    return feedText(m_decoder.decode(bytes));
}

QStringList StreamLineReader::feedText(const QString& text) {
    m_pending += text;
    return takeLines();
}

// The decoder is flushed first, since its remaining text belongs to the last line.
QStringList StreamLineReader::finish() {
    m_pending += m_decoder.finish();
    QStringList lines = takeLines();
    if (!m_pending.isEmpty()) {
        if (m_pending.endsWith(QLatin1Char('\r')))
            m_pending.chop(1);
        lines.append(std::exchange(m_pending, QString()));
    }
    return lines;
}

QStringList StreamLineReader::takeLines() {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf(QLatin1Char('\n')); end >= 0;
         end = m_pending.indexOf(QLatin1Char('\n'), start)) {
        qsizetype length = end - start;
        // For "a\r\nb" the feed is at 2, the length drops to 1, "a" is returned and "b" stays
        // pending.
        if (length > 0 && m_pending.at(end - 1) == QLatin1Char('\r'))
            --length;
        lines.append(m_pending.mid(start, length));
        start = end + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

} // namespace corvane
