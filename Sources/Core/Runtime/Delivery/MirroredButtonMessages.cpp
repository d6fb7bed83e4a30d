/*
 * Edits the Telegram copy of a button message once an action has replaced the original. One
 * coroutine looks the copy up by the replacement's key, stores the new button titles, awaits the
 * edit and logs how it ended. The record of the copy is dropped when the replacement has no
 * keyboard, unless an edit was tried and failed.
 */
#include "Runtime/Delivery/MirroredButtonMessages.h"

#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Delivery/TappedMessageReplacement.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Vocabulary/BridgeConfig.h"

namespace corvane {

namespace {

constexpr int mirroredTextLimit = 3900;

} // namespace

MirroredButtonMessages::MirroredButtonMessages(ChatOutbox& outbox, InteractionHosts& hosts, BridgeLog& log)
    : m_outbox(outbox), m_hosts(hosts), m_log(log) {}

QCoro::Task<void> MirroredButtonMessages::sync(BridgeSurfaceActionOutcome outcome, BridgeConfig config) {
    if (!config.hasBotToken() || !config.hasChatID() || !outcome.replacement || !outcome.replacementKey)
        co_return;
    const QString replacementKey = *outcome.replacementKey;
    const auto mirror = m_hosts.telegramMirrorMessage(replacementKey);
    if (!mirror)
        co_return;
    const BridgeSurfaceMessage replacement = *outcome.replacement;
    const QString text = replacement.text.trimmed();
    // A replacement without text leaves the chat's message as it is.
    if (!text.isEmpty()) {
        const QString telegramKey = InteractionHosts::telegramKey(mirror->chatID, mirror->messageID);
        // Stored before the edit is awaited, so that a tap on the new buttons finds their titles
        // as soon as they show. When both keys are the same string, one store is enough.
        m_hosts.rememberButtonTitles(telegramKey, replacement);
        if (replacementKey != telegramKey)
            m_hosts.rememberButtonTitles(replacementKey, replacement);
        auto replacing = replaceTappedMessage(m_outbox, config.botToken, mirror->chatID, mirror->messageID,
                                              telegramMessageText(text, mirroredTextLimit), replacement);
        // Taken before the wait, because `this` may be gone on resumption. No member may be
        // touched before `alive` is tested; the arguments were taken by value and live in the
        // coroutine's frame.
        const auto alive = m_life.watch();
        const auto replaced = co_await std::move(replacing);
        if (!alive)
            co_return;
        if (!replaced) {
            // The mirror stays known: a later action may still reach the message.
            m_log.append(BridgeLogEntry::Kind::error,
                         QStringLiteral("Failed to sync mirrored Telegram button message: ") +
                             replaced.error());
            co_return;
        }
        m_log.append(BridgeLogEntry::Kind::outbound, QStringLiteral("[edited] ") + text);
    }
    // Without buttons the chat's copy has nothing left to keep in step.
    if (!replacement.keyboard)
        m_hosts.forgetTelegramMirrorMessage(m_hosts.canonicalKey(replacementKey));
}

} // namespace corvane
