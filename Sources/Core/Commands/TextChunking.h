#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// Telegram refuses a message longer than this many UTF-16 code units, whatever its character count.
inline constexpr qsizetype telegramMessageUTF16Limit = 4096;

// Cuts `text` into consecutive pieces of at most `maxLength` user-perceived characters, at line feeds
// where it can and inside a long line where it must. Line feeds at a cut and empty lines that a piece
// would start with are dropped; everything else is kept in order. A text that fits is returned whole
// (an empty text as one empty piece). Each piece also stays within `maxUnits` UTF-16 code units, so
// that emoji-heavy text still fits one Telegram message; no piece splits a character or a surrogate
// pair (only a single character longer than `maxUnits` is cut, at a code point).
QStringList splitTextIntoChunks(const QString& text, qsizetype maxLength,
                                qsizetype maxUnits = telegramMessageUTF16Limit);

} // namespace corvane
