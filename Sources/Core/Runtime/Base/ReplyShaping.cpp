#include "Runtime/Base/ReplyShaping.h"

#include "Platform/GraphemeText.h"
#include "Process/TruncatedText.h"

namespace corvane {

QString telegramSafeResponseText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (graphemeCountUpTo(trimmed, telegramResponseCharacterCap) <= telegramResponseCharacterCap)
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
