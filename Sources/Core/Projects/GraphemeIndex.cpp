#include "Projects/GraphemeIndex.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace corvane {

GraphemeIndex::GraphemeIndex(const QString& text) : m_text(text) {
    m_boundaries.append(0);
    if (text.isEmpty())
        return;
    // Plain ASCII without CR has one character per code unit; skip the boundary finder for it.
    bool simple = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c == QLatin1Char('\r')) {
            simple = false;
            break;
        }
    }
    if (simple) {
        m_boundaries.resize(text.size() + 1);
        for (qsizetype i = 0; i <= text.size(); ++i)
            m_boundaries[i] = i;
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary())
        m_boundaries.append(next);
    if (m_boundaries.last() != text.size())
        m_boundaries.append(text.size());
}

qsizetype GraphemeIndex::indexAtOffset(qsizetype offset) const {
    const auto it = std::upper_bound(m_boundaries.cbegin(), m_boundaries.cend(), offset);
    return std::max<qsizetype>(0, (it - m_boundaries.cbegin()) - 1);
}

QString GraphemeIndex::mid(qsizetype start, qsizetype length) const {
    start = std::clamp<qsizetype>(start, 0, count());
    const qsizetype end = std::clamp<qsizetype>(start + length, start, count());
    return m_text.mid(m_boundaries.at(start), m_boundaries.at(end) - m_boundaries.at(start));
}

} // namespace corvane
