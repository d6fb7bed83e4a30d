/*
 * Builds a quoted literal in one pass over UTF-16 code units. One function decides whether a unit
 * must be escaped, another writes the escape, and the main loop copies the stretches between them
 * whole.
 */
#include "Terminal/TerminalScriptLiteral.h"

namespace corvane {

namespace {

// A surrogate without its partner is not valid JSON text as a raw code unit; escaped, it is.
bool isLoneSurrogate(QStringView text, qsizetype index) {
    const char16_t unit = text[index].unicode();
    // Each half of a surrogate pair looks towards its partner, so a proper pair is copied raw; a
    // half at the text's edge counts as alone.
    if (QChar::isHighSurrogate(unit))
        return index + 1 >= text.size() || !QChar::isLowSurrogate(text[index + 1].unicode());
    if (QChar::isLowSurrogate(unit))
        return index == 0 || !QChar::isHighSurrogate(text[index - 1].unicode());
    return false;
}

bool needsEscape(QStringView text, qsizetype index) {
    const char16_t unit = text[index].unicode();
    return unit < 0x20 || unit == u'"' || unit == u'\\' || unit == 0x2028 || unit == 0x2029 ||
           isLoneSurrogate(text, index);
}

void appendEscaped(QString& out, char16_t unit) {
    switch (unit) {
    case u'"':
        out += QLatin1String("\\\"");
        return;
    case u'\\':
        out += QLatin1String("\\\\");
        return;
    case u'\n':
        out += QLatin1String("\\n");
        return;
    case u'\r':
        out += QLatin1String("\\r");
        return;
    case u'\t':
        out += QLatin1String("\\t");
        return;
    default:
        break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += QLatin1String("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out += QLatin1Char(kHex[(unit >> shift) & 0xF]);
}

} // namespace

QString javaScriptStringLiteral(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out += QLatin1Char('"');
    // Runs of plain characters are copied at once.
    qsizetype runStart = 0;
    // For ab, a newline, then cd, the loop stops at index 2, adds ab and the escape, and moves
    // runStart to 3; the copy after the loop adds cd.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!needsEscape(text, i))
            continue;
        out += text.mid(runStart, i - runStart);
        appendEscaped(out, text[i].unicode());
        runStart = i + 1;
    }
    out += text.mid(runStart);
    out += QLatin1Char('"');
    return out;
}

} // namespace corvane
