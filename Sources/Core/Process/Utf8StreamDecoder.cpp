#include "Process/Utf8StreamDecoder.h"

namespace corvane {

namespace {

// How many bytes at the end of `bytes` start a character that needs more bytes than are there.
qsizetype unfinishedTail(const QByteArray& bytes) {
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(bytes.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

QString Utf8StreamDecoder::decode(const QByteArray& bytes) {
    QByteArray data = m_unfinished + bytes;
    const qsizetype tail = unfinishedTail(data);
    m_unfinished = data.right(tail);
    data.chop(tail);
    return QString::fromUtf8(data);
}

QString Utf8StreamDecoder::finish() {
    return QString::fromUtf8(std::exchange(m_unfinished, QByteArray()));
}

} // namespace corvane
