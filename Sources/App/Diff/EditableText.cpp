#include "Diff/EditableText.h"

#include <QList>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>

namespace corvane {

std::optional<EditableText> EditableText::decode(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error, not state held back for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    EditableText result;
    if (decoded.startsWith(QChar(0xFEFF))) {
        result.byteOrderMark = true;
        decoded.remove(0, 1);
    }
    result.original.reserve(decoded.size());
    qsizetype counts[3] = {0, 0, 0};
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded.at(i);
        if (c != u'\r' && c != u'\n') {
            result.original.append(c);
            continue;
        }
        LineEnd end = lf;
        if (c == u'\r') {
            end = i + 1 < decoded.size() && decoded.at(i + 1) == u'\n' ? crlf : cr;
            if (end == crlf)
                ++i;
        }
        result.original.append(u'\n');
        result.lineEnds.append(end);
        ++counts[end];
    }
    // Ties go to LF, then CR LF: the more common spellings.
    result.usualEnd = counts[crlf] > counts[lf] && counts[crlf] >= counts[cr] ? crlf
                      : counts[cr] > counts[lf] && counts[cr] > counts[crlf]  ? cr
                                                                              : lf;
    return result;
}

QString EditableText::spelling(char end) {
    switch (end) {
    case crlf:
        return QStringLiteral("\r\n");
    case cr:
        return QStringLiteral("\r");
    default:
        return QStringLiteral("\n");
    }
}

QByteArray EditableText::encode(const QString& edited) const {
    const QList<QStringView> before = QStringView(original).split(u'\n');
    const QList<QStringView> after = QStringView(edited).split(u'\n');
    // Lines kept at the start and at the end keep their ends; between them, an edit that replaced
    // lines one for one keeps the ends by position.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const qsizetype shift = before.size() - after.size();

    QString out;
    out.reserve(edited.size() + edited.size() / 16 + 1);
    if (byteOrderMark)
        out.append(QChar(0xFEFF));
    for (qsizetype line = 0; line < after.size(); ++line) {
        out.append(after[line]);
        if (line + 1 == after.size())
            break;
        // The end after `line` belongs to it; a line in the kept tail maps back by the size change.
        qsizetype source = -1;
        if (line < head)
            source = line;
        else if (line >= after.size() - tail)
            source = line + shift;
        else if (line - head < before.size() - tail - head)
            source = line;
        char end = usualEnd;
        if (source >= 0 && source < lineEnds.size())
            end = lineEnds.at(source);
        out.append(spelling(end));
    }
    return out.toUtf8();
}

} // namespace corvane
