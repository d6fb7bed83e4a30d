#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace corvane {

// One output stream's text as its bytes arrive: a character split across two reads stays whole, and an
// invalid byte becomes U+FFFD instead of emptying the piece it came in.
class Utf8StreamDecoder {
public:
    QString decode(const QByteArray& bytes) { return m_decoder.decode(bytes); }

    // What the stream's end leaves: a replacement character when it stopped inside a character.
    QString finish() {
        const bool partial = m_decoder.holdsPartialCharacter();
        m_decoder.resetState();
        return partial ? QString(QChar::ReplacementCharacter) : QString();
    }

private:
    // The decoder keeps the bytes of an unfinished character in its state, which only a subclass sees.
    struct Decoder : QStringDecoder {
        Decoder() : QStringDecoder(QStringDecoder::Utf8) {}
        bool holdsPartialCharacter() const { return state.remainingChars != 0; }
    };

    Decoder m_decoder;
};

} // namespace corvane
