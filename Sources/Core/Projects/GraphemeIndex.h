#pragma once

#include <QList>
#include <QString>

namespace corvane {

// The character boundaries of a text (one grapheme cluster is one character), for cutting windows out of
// it by character position and mapping UTF-16 offsets back to characters. Plain counting and cutting
// live in Platform/GraphemeText.h.
class GraphemeIndex {
public:
    explicit GraphemeIndex(const QString& text);

    qsizetype count() const { return m_boundaries.size() - 1; }
    // UTF-16 offset at which character `index` starts (count() gives the end of the text).
    qsizetype offsetOf(qsizetype index) const { return m_boundaries.at(index); }
    // The character index that contains UTF-16 offset `offset`.
    qsizetype indexAtOffset(qsizetype offset) const;
    QString mid(qsizetype start, qsizetype length) const;
    QString left(qsizetype length) const { return mid(0, length); }

private:
    QString m_text;
    QList<qsizetype> m_boundaries; // starts of every character, then the text's length
};

} // namespace corvane
