#pragma once

#include <QString>

namespace corvane {

inline constexpr qsizetype telegramResponseCharacterCap = 12000;
inline constexpr qsizetype telegramChunkCharacters = 3900;

// Trimmed, and past 12000 characters cut there with a note saying so; splitting into messages comes later.
QString telegramSafeResponseText(const QString& text);
// What the chat gets when an answer was made but could not be delivered: why, and the answer's start.
QString telegramDeliveryFailureMessage(const QString& answer, const QString& reason);

} // namespace corvane
