#include "Platform/RevealedText.h"

#include <QChar>

namespace corvane {

namespace {

bool hiddenByADisplay(char32_t c) {
    if (c == U'\t' || c == U'\n')
        return false;
    // Blank fillers that a display draws as nothing, though they are letters.
    if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString codeOf(char32_t c) {
    if (c <= 0xFFFF)
        return QStringLiteral("\\u") + QString::number(uint(c), 16).rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("\\U") + QString::number(uint(c), 16).rightJustified(8, QLatin1Char('0'));
}

} // namespace

RevealedText revealHiddenCharacters(const QString& text) {
    RevealedText shown;
    shown.text.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        char32_t c = unit.unicode();
        qsizetype units = 1;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            units = 2;
        }
        if (hiddenByADisplay(c)) {
            shown.text += codeOf(c);
            shown.revealed = true;
        } else {
            shown.text += text.mid(i, units);
        }
        i += units - 1;
    }
    return shown;
}

QString hiddenCharactersNotice(const QString& what) {
    return what + QStringLiteral(" holds characters that a display would hide or reorder; each is shown "
                                 "here as its code (\\u...).");
}

} // namespace corvane
