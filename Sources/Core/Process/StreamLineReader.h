#pragma once

#include "Process/Utf8StreamDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvane {

// Splits a byte stream that arrives in pieces into text lines. One stateful UTF-8 decoder per stream, so
// a character split across two reads stays whole; invalid bytes become U+FFFD. A line ends at a line
// feed, and a carriage return just before it is dropped with it.
class StreamLineReader {
public:
    // The lines the bytes complete, without their terminators.
    QStringList feed(const QByteArray& bytes);
    // The same for text the caller has already decoded.
    QStringList feedText(const QString& text);
    // What is left once the stream has ended: the last, unterminated line, if any.
    QStringList finish();

private:
    QStringList takeLines();

    Utf8StreamDecoder m_decoder;
    QString m_pending;
};

} // namespace corvane
