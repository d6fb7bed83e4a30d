#include "Runtime/RuntimeRecords.h"

#include <QTextBoundaryFinder>

namespace corvane {

namespace {

QStringList graphemes(const QString& text) {
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            pieces.append(text.mid(start, end - start));
        start = end;
    }
    return pieces;
}

} // namespace

bool ProviderProgressCoalescer::isTextContinuation(const QString& a, const QString& b) {
    const QStringList longer = graphemes(a);
    const QStringList shorter = graphemes(b);
    if (shorter.size() >= longer.size())
        return false;
    qsizetype common = 0;
    while (common < shorter.size() && longer[common] == shorter[common])
        ++common;
    if (common == shorter.size())
        return true;
    return double(common) / double(shorter.size()) >= 0.85;
}

} // namespace corvane
