#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// One output stream's text as its bytes arrive. A character split across two reads stays whole, and an
// invalid byte becomes U+FFFD: the text is the same however the stream was cut into reads, as if it had
// been decoded at once.
class Utf8StreamDecoder {
public:
    QString decode(const QByteArray& bytes);
    // What the stream's end leaves: replacement characters when it stopped inside a character.
    QString finish();

private:
    // The bytes of a character the last read began but did not finish, kept for the next read.
    QByteArray m_unfinished;
};

} // namespace corvane
