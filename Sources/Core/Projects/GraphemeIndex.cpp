/*
 * Finds a text's character boundaries once and answers cuts and offset lookups from that list.
 */
#include "Projects/GraphemeIndex.h"

#include "Platform/GraphemeText.h"

#include <algorithm>

namespace corvane {

GraphemeIndex::GraphemeIndex(const QString& text) : m_text(text), m_boundaries(graphemeBoundaries(text)) {}

qsizetype GraphemeIndex::indexAtOffset(qsizetype offset) const {
    // With boundaries 0, 2, 3, offset 1 finds the entry 2 at position 1 and gives character 0;
    // offset 3 gives 2, which is count().
    const auto it = std::upper_bound(m_boundaries.cbegin(), m_boundaries.cend(), offset);
    return std::max<qsizetype>(0, (it - m_boundaries.cbegin()) - 1);
}

QString GraphemeIndex::mid(qsizetype start, qsizetype length) const {
    start = std::clamp<qsizetype>(start, 0, count());
    const qsizetype end = std::clamp<qsizetype>(start + length, start, count());
    return m_text.mid(m_boundaries.at(start), m_boundaries.at(end) - m_boundaries.at(start));
}

} // namespace corvane
