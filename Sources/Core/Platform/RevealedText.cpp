/*
 * Rewrites text so that each code point appears either as itself or as a bracketed code, and
 * assembles questions from such text. One predicate decides for each code point, while
 * revealHiddenCharacters walks the text and keeps the running count of marks the predicate needs.
 * RevealedQuestion sends labels and values through that function, collects finished lines and
 * remembers which parts held codes. Its text() then joins the lines and puts the notices last.
 * What is given to line(), and the `what` names, are not rewritten, so they must be the program's
 * own words.
 */
#include "Platform/RevealedText.h"

#include <QChar>

namespace corvane {

namespace {

constexpr char16_t codeOpen = u'\u27E6';
constexpr char16_t codeClose = u'\u27E7';
// More marks on one letter than a written language stacks can draw over the lines around it.
constexpr int marksShownOnALetter = 2;

// Code points that a display draws as nothing whatever their category: Unicode's default ignorable
// code points, among them letters and marks (the Hangul fillers, the combining grapheme joiner, the
// variation selectors), and the braille blank, a symbol.
bool drawsNothing(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    // Both ends are inclusive, so a single code point has equal ends; U+200D, for example, falls
    // in 200B to 200F.
    static constexpr Range ranges[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F}, {0x2800, 0x2800},
        {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Range& range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

bool isLetter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

// The one rule: what is shown as itself, given how many marks the letter before it carries already
// (-1 when what comes before is no letter shown as itself).
bool shownAsItself(char32_t c, RevealedLines lines, int marksOnLetter) {
    // Space and tab must pass here, because their categories (separator and control) fall to the
    // refusing default below.
    if (c == U' ' || c == U'\t')
        return true;
    if (c == U'\n')
        return lines == RevealedLines::kept;
    // This has to come before the category checks: the brackets count as punctuation, U+3164 as a
    // letter and U+2800 as a symbol, so each would otherwise be shown as itself.
    if (c == codeOpen || c == codeClose || drawsNothing(c))
        return false;
    if (isLetter(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
        // The count excludes the mark being judged, so 0 and 1 pass and a third mark, arriving at
        // 2, becomes a code.
        return marksOnLetter >= 0 && marksOnLetter < marksShownOnALetter;
    default:
        return false;
    }
}

QString codeOf(char32_t c) {
    // Padding gives at least four digits: a line feed becomes U+000A, while U+E0001 keeps its
    // five.
    return QChar(codeOpen) + QStringLiteral("U+") +
           QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) + QChar(codeClose);
}

} // namespace

RevealedText revealHiddenCharacters(const QString& text, RevealedLines lines) {
    RevealedText shown;
    shown.text.reserve(text.size());
    int marksOnLetter = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        char32_t c = unit.unicode();
        qsizetype units = 1;
        // A surrogate without its partner stays a single unit; its category falls to the default
        // above, so it comes out as a code.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            units = 2;
        }
        if (shownAsItself(c, lines, marksOnLetter)) {
            shown.text += text.mid(i, units);
            const QChar::Category category = QChar::category(c);
            // A mark gets here only with a count of 0 or more, so the increment never starts from
            // -1. A letter with three accents counts 0, 1, 2, and then the third accent is
            // refused.
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining)
                ++marksOnLetter;
            else
                marksOnLetter = isLetter(c) ? 0 : -1;
        } else {
            shown.text += codeOf(c);
            shown.revealed = true;
            // A mark after a code would be drawn on the closing bracket, so it is refused until
            // another letter is shown.
            marksOnLetter = -1;
        }
        i += units - 1;
    }
    return shown;
}

QString hiddenCharactersNotice(const QString& what) {
    return what + QStringLiteral(" holds characters that a display would hide, blend or reorder, or that "
                                 "could be taken for such a code; each is shown here as its code, as in "
                                 "\u27E6U+202E\u27E7.");
}

RevealedQuestion& RevealedQuestion::line(const QString& text) {
    m_lines << text;
    return *this;
}

RevealedQuestion& RevealedQuestion::field(const QString& label, const QString& value, const QString& what) {
    // Line feeds in either part turn into codes, so neither can start a new line in the question.
    const RevealedText name = revealHiddenCharacters(label, RevealedLines::shownAsCodes);
    const RevealedText shown = revealHiddenCharacters(value, RevealedLines::shownAsCodes);
    m_lines << (label.isEmpty() ? shown.text : name.text + QStringLiteral(": ") + shown.text);
    if (name.revealed || shown.revealed)
        noteRevealed(what);
    return *this;
}

RevealedQuestion& RevealedQuestion::block(const QString& label, const QString& value, const QString& what) {
    if (!value.contains(QLatin1Char('\n')))
        return field(label, value, what);
    const RevealedText name = revealHiddenCharacters(label, RevealedLines::shownAsCodes);
    const RevealedText shown = revealHiddenCharacters(value);
    m_lines << name.text + QLatin1Char(':');
    // Empty pieces are kept: "a", a blank line and "b" give three barred lines, the middle one a
    // bare bar.
    for (const QString& each : shown.text.split(QLatin1Char('\n')))
        m_lines << (each.isEmpty() ? QStringLiteral("\u2502") : QStringLiteral("\u2502 ") + each);
    if (name.revealed || shown.revealed)
        noteRevealed(what);
    return *this;
}

void RevealedQuestion::noteRevealed(const QString& what) {
    // Several fields may share one `what`; they get a single notice.
    if (!m_revealedParts.contains(what))
        m_revealedParts << what;
}

QString RevealedQuestion::text() const {
    // Works on a copy, so the notices never enter m_lines and text() can be called again after
    // more lines are added.
    QStringList all = m_lines;
    for (const QString& what : m_revealedParts)
        all << hiddenCharactersNotice(what);
    return all.join(QLatin1Char('\n'));
}

} // namespace corvane
