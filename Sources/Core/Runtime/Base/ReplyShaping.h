#pragma once

#include "Commands/TextChunking.h"

#include <QString>

namespace corvane {

inline constexpr qsizetype telegramResponseCharacterCap = 12000;
inline constexpr qsizetype telegramChunkCharacters = 3900;
// The text of one Telegram message that cannot be split (one with buttons, an edit): cleaned of terminal
// sequences and cut, with "\n...(truncated)", so that it keeps within `maxCharacters` characters and
// within `maxUnits` UTF-16 units, the limit Telegram really applies. Emoji and other characters outside
// the basic plane take two units each, so a text well under the character count can still be refused.
QString telegramMessageText(const QString& text, qsizetype maxCharacters = telegramChunkCharacters,
                            qsizetype maxUnits = telegramMessageUTF16Limit);
// Trimmed, and past 12000 characters cut there with a note saying so; splitting into messages comes later.
QString telegramSafeResponseText(const QString& text);
// What the chat gets when an answer was made but could not be delivered: why, and the answer's start.
QString telegramDeliveryFailureMessage(const QString& answer, const QString& reason);

} // namespace corvane
