#include "Runtime/RuntimeRecords.h"

#include "Platform/GraphemeText.h"

namespace corvane {

namespace {

QStringList graphemes(const QString& text) {
    QStringList pieces;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    for (qsizetype i = 1; i < boundaries.size(); ++i)
        pieces.append(text.mid(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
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
