#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace corvane {

// One output stream of a Claude process, decoded as it arrives and cut into lines. One stateful decoder
// per stream keeps a character split across two reads whole, and invalid bytes become U+FFFD instead of
// losing the chunk. Only the text after the last complete line is scanned again, so a long turn costs
// time in proportion to its length. A line ends at LF; a CR before it belongs to the line break.
class ClaudeOutputStream {
public:
    // The text the chunk adds (possibly empty while a character is still incomplete).
    QString append(const QByteArray& chunk);
    // The lines completed since the last call, without their line breaks, empty ones included.
    QStringList takeCompleteLines();
    // At the end of the stream: what the decoder still holds and the unfinished last line (if not empty).
    QStringList finish();

    const QString& text() const { return m_text; }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_text;
    qsizetype m_lineStart = 0; // where the first line not yet taken begins
    qsizetype m_scanned = 0;   // how far the search for a line feed has gone
    QByteArray m_tail;         // the last bytes read, to tell an unfinished character at the end
};

} // namespace corvane
