#include "Runtime/Base/ReplyShaping.h"

#include "Platform/GraphemeText.h"
#include "Process/TerminalOutput.h"
#include "Process/TruncatedText.h"

#include <algorithm>

namespace corvane {

QString telegramMessageText(const QString& text, qsizetype maxCharacters, qsizetype maxUnits) {
    const QString byCharacters = truncatedText(text, int(maxCharacters));
    if (byCharacters.size() <= maxUnits)
        return byCharacters;
    const QString note = QStringLiteral("\n...(truncated)");
    const QString cleaned = normalizeTerminalOutput(text);
    const QList<qsizetype> bounds = graphemeBoundaries(cleaned);
    // The most whole characters, never more than the character limit, that leave room for the note.
    qsizetype kept = std::min<qsizetype>(maxCharacters, bounds.size() - 1);
    while (kept > 0 && bounds[kept] + note.size() > maxUnits)
        --kept;
    return cleaned.left(bounds[kept]) + note;
}

QString telegramSafeResponseText(const QString& text) {
    const QString trimmed = text.trimmed();
    // A character is one UTF-16 unit or more, so a text of few units needs no counting.
    if (trimmed.size() <= telegramResponseCharacterCap ||
        graphemeCountUpTo(trimmed, telegramResponseCharacterCap) <= telegramResponseCharacterCap)
        return trimmed;
    return firstGraphemes(trimmed, telegramResponseCharacterCap) +
           QStringLiteral("\n\n...(truncated by bridge: response too long for Telegram delivery)");
}

QString telegramDeliveryFailureMessage(const QString& answer, const QString& reason) {
    return QStringLiteral("Response was generated, but Telegram delivery failed.\nreason: ") +
           truncatedText(reason, 220) + QStringLiteral("\n\nShort preview:\n") +
           truncatedText(telegramSafeResponseText(answer), 1200);
}

} // namespace corvane
