#include "Platform/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace corvane {

qsizetype graphemeCountUpTo(const QString& text, qsizetype limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count > limit)
            break;
    }
    return count;
}

qsizetype graphemeCount(const QString& text) {
    return graphemeCountUpTo(text, std::numeric_limits<qsizetype>::max() - 1);
}

QString firstGraphemes(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
    }
    return text.left(position);
}

QString lastGraphemes(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        position = previous;
    }
    return text.mid(position);
}

} // namespace corvane
