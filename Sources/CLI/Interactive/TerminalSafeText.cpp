/*
 * Rewrites text in one pass over its UTF-16 units, each adding at most one unit to the result.
 */
#include "Interactive/TerminalSafeText.h"

namespace corvane {

namespace {

constexpr char16_t kTab = 0x09;
constexpr char16_t kLineFeed = 0x0A;
constexpr char16_t kCarriageReturn = 0x0D;
constexpr char16_t kDelete = 0x7F;
constexpr char16_t kControlPictures = 0x2400; // U+2400 + c pictures the C0 control c
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kReplacement = 0xFFFD;

} // namespace

QString terminalSafeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == kCarriageReturn) {
            // A CR before an LF adds nothing, since the LF is copied on the next turn: "a\r\nb"
            // and "a\rb" both give "a\nb".
            if (i + 1 == size || text.at(i + 1).unicode() != kLineFeed)
                out.append(QChar(kLineFeed));
        } else if (c == kLineFeed || c == kTab) {
            out.append(QChar(c));
        } else if (c < 0x20) {
            // Tab, LF and CR must be taken by the branches above, or they would turn into pictures
            // too. ESC gives 0x2400 + 0x1B = U+241B.
            out.append(QChar(char16_t(kControlPictures + c)));
        } else if (c == kDelete) {
            out.append(QChar(kDeletePicture));
        } else if (c >= 0x80 && c <= 0x9F) {
            out.append(QChar(kReplacement));
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

} // namespace corvane
