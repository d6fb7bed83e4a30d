#include "Platform/GraphemeText.h"

#include "Platform/ThreadCharacterBreaks.h"

#include <unicode/ubrk.h>

#include <limits>
#include <memory>

namespace corvane {

namespace {

// The thread's iterator over `text`, for the length of one call. Without ICU's data, or for a text
// beyond ICU's 32-bit offsets, there is none and callers step by code point instead.
class Breaks {
public:
    explicit Breaks(const QString& text) : m_text(text) {
        if (text.size() > std::numeric_limits<int32_t>::max())
            return;
        UBreakIterator* iterator = threadCharacterBreaks();
        if (!iterator)
            return;
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(iterator, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
        if (U_SUCCESS(status))
            m_iterator = iterator;
    }

    qsizetype first() { return m_iterator ? ubrk_first(m_iterator) : (m_position = 0); }
    qsizetype last() { return m_iterator ? ubrk_last(m_iterator) : (m_position = m_text.size()); }

    // The next boundary after the current one, or -1 at the end.
    qsizetype next() {
        if (m_iterator)
            return done(ubrk_next(m_iterator));
        if (m_position >= m_text.size())
            return -1;
        m_position += isPair(m_position) ? 2 : 1;
        return m_position;
    }

    // The boundary before the current one, or -1 at the start.
    qsizetype previous() {
        if (m_iterator)
            return done(ubrk_previous(m_iterator));
        if (m_position <= 0)
            return -1;
        m_position -= m_position >= 2 && isPair(m_position - 2) ? 2 : 1;
        return m_position;
    }

    // The last boundary before `offset`, or -1 when there is none.
    qsizetype preceding(qsizetype offset) {
        if (m_iterator)
            return done(ubrk_preceding(m_iterator, int32_t(offset)));
        m_position = offset;
        return previous();
    }

private:
    static qsizetype done(int32_t boundary) { return boundary == UBRK_DONE ? -1 : boundary; }
    bool isPair(qsizetype at) const {
        return at + 1 < m_text.size() && m_text.at(at).isHighSurrogate() &&
               m_text.at(at + 1).isLowSurrogate();
    }

    const QString& m_text;
    UBreakIterator* m_iterator = nullptr;
    qsizetype m_position = 0;
};

// Text of plain ASCII but for CR (which joins a following LF) has one character per code unit.
// Whether every code unit is a grapheme of its own, so that ICU need not be asked: no carriage return (it
// joins a line feed), nothing from the combining marks (U+0300) on, except the general punctuation and the
// arrows that replies are written with (dashes, quotes, ellipsis, "→"), none of which joins a neighbour.
bool isSimple(const QString& text) {
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x0300) {
            if (unit == u'\r')
                return false;
            continue;
        }
        const bool punctuation = (unit >= 0x2010 && unit <= 0x2027) || (unit >= 0x2030 && unit <= 0x205E);
        const bool arrow = unit >= 0x2190 && unit <= 0x21FF;
        if (!punctuation && !arrow)
            return false;
    }
    return true;
}

} // namespace

qsizetype graphemeCountUpTo(const QString& text, qsizetype limit) {
    if (isSimple(text))
        return std::min(text.size(), limit + 1);
    Breaks breaks(text);
    breaks.first();
    qsizetype count = 0;
    while (count <= limit && breaks.next() >= 0)
        ++count;
    return count;
}

qsizetype graphemeCount(const QString& text) {
    if (isSimple(text))
        return text.size();
    return graphemeCountUpTo(text, std::numeric_limits<qsizetype>::max() - 1);
}

QString firstGraphemes(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    Breaks breaks(text);
    qsizetype position = breaks.first();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = breaks.next();
        if (next < 0)
            return text;
        position = next;
    }
    return text.left(position);
}

QString lastGraphemes(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    Breaks breaks(text);
    qsizetype position = breaks.last();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype previous = breaks.previous();
        if (previous < 0)
            return text;
        position = previous;
    }
    return text.mid(position);
}

QList<qsizetype> graphemeBoundaries(const QString& text) {
    QList<qsizetype> boundaries;
    if (isSimple(text)) {
        boundaries.resize(text.size() + 1);
        for (qsizetype i = 0; i <= text.size(); ++i)
            boundaries[i] = i;
        return boundaries;
    }
    Breaks breaks(text);
    boundaries.append(breaks.first());
    for (qsizetype next = breaks.next(); next >= 0; next = breaks.next())
        boundaries.append(next);
    return boundaries;
}

qsizetype previousGraphemeBoundary(const QString& text, qsizetype offset) {
    if (offset <= 0)
        return 0;
    Breaks breaks(text);
    return std::max<qsizetype>(0, breaks.preceding(std::min(offset, text.size())));
}

} // namespace corvane
