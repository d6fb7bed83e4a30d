/*
 * Carries a button tap in Telegram from the access check to its visible result. An allowed tap
 * goes to the shared action path; the outcome is then published to the other fronts, the tap is
 * answered, the tapped message is replaced, further messages are appended and the status panel is
 * refreshed, in that order. The publishing step comes first because it yields the host keys the
 * appended messages are sent with. Each wait may outlive this object, so members are touched again
 * only after the guarded pointer has been checked, and the first failure ends the sequence with
 * its text.
 */
#include "Runtime/TelegramFront/CallbackQueries.h"

#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/BridgeMessagePublishing.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Delivery/TappedMessageReplacement.h"
#include "Runtime/Input/SurfaceActions.h"
#include "Runtime/TelegramFront/StatusPanel.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramCallbackAccessPolicy.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>

namespace corvane {

CallbackQueries::CallbackQueries(TelegramFrontAdapter& front, SurfaceActions& actions,
                                 OutboundDelivery& delivery, ChatOutbox& outbox, InteractionHosts& hosts,
                                 StatusPanel& statusPanel, BridgeLog& log, QObject* parent)
    : QObject(parent), m_front(front), m_actions(actions), m_delivery(delivery), m_outbox(outbox),
      m_hosts(hosts), m_statusPanel(statusPanel), m_log(log) {}

QCoro::Task<void> CallbackQueries::answer(QString token, QString queryID, std::optional<QString> text) {
    // Straight to the Bot API, beside the chat's outbox: an answer is of use only while the tap is fresh, and
    // a lost one only leaves the button's spinner running a little longer, never worth failing for.
    co_await m_front.botAPI->answerCallbackQuery(token, queryID, text, false);
}

QCoro::Task<CallbackQueries::Result> CallbackQueries::handle(TelegramCallbackQuery query,
                                                             BridgeConfig config) {
    QPointer<CallbackQueries> self(this);
    const auto decision = TelegramCallbackAccessPolicy().decide(query, config);
    if (std::holds_alternative<TelegramCallbackAccessDecision::UnsupportedCallback>(decision.value)) {
        co_await answer(config.botToken, query.id, QStringLiteral("Unsupported callback."));
        co_return Result();
    }
    if (std::holds_alternative<TelegramCallbackAccessDecision::UnknownAction>(decision.value)) {
        co_await answer(config.botToken, query.id, QStringLiteral("Unknown action."));
        co_return Result();
    }
    const auto* allowed = std::get_if<TelegramCallbackAccessDecision::Allowed>(&decision.value);
    if (!allowed)
        co_return Result(); // ignored: no answer

    const QString chatID = allowed->chatID;
    const qint64 messageID = allowed->message.messageID;
    // The tapped message goes by two keys, which may be equal: the one built from chat and message
    // ID, and the canonical one the hosts give for it. The canonical key is the action's source
    // and the default target of the replacement.
    const QString telegramKey = InteractionHosts::telegramKey(chatID, messageID);
    const QString hostKey = m_hosts.canonicalKey(telegramKey);
    SurfaceActions::Context context{hostKey, std::nullopt,
                                    std::make_shared<const TelegramMessage>(allowed->message)};
    const auto outcome = co_await m_actions.handle(query.data.value_or(QString()), config, chatID, context);
    if (!self)
        co_return Result();
    // This method has published and sent nothing yet, so after a failed action the caller gets the
    // reason and the tapped message stays as it was.
    if (!outcome)
        co_return std::unexpected(outcome.error().description());

    // A key named by the outcome wins; otherwise the replacement belongs to the message that was
    // tapped.
    const QString replacementKey = outcome->replacementKey.value_or(hostKey);
    QList<std::optional<QString>> appendedHostKeys;
    if (m_publishing) {
        // The outcome is const, so a copy carries the resolved key. Without it the other fronts
        // would not be told which message to replace when the outcome names none.
        BridgeSurfaceActionOutcome published = *outcome;
        published.replacementKey = replacementKey;
        appendedHostKeys =
            m_publishing->publishCommandOutput(published, BridgeSurfaceEvent::Origin::telegram);
    }

    // The tap is answered before the edit and the sends, which go through slower paths and would
    // otherwise hold up the notice.
    co_await answer(config.botToken, query.id, outcome->callbackToast);
    if (!self)
        co_return Result();

    if (outcome->replacement) {
        const QString trimmed = outcome->replacement->text.trimmed();
        // A replacement of nothing but white space edits nothing, and the remembered titles stay
        // too; this differs from having no replacement, which clears them below.
        if (!trimmed.isEmpty()) {
            // Remembered before the edit is awaited, so that a quick tap on a new button finds its
            // title. Both keys get the titles when they differ, because a later lookup may come by
            // either.
            m_hosts.rememberButtonTitles(telegramKey, *outcome->replacement);
            if (replacementKey != telegramKey)
                m_hosts.rememberButtonTitles(replacementKey, *outcome->replacement);
            auto replacing = replaceTappedMessage(m_outbox, config.botToken, chatID, messageID,
                                                  telegramMessageText(trimmed), *outcome->replacement);
            const auto replaced = co_await std::move(replacing);
            if (!self)
                co_return Result();
            // Stops before the appended messages, so they do not appear under a message that still
            // shows its old content.
            if (!replaced)
                co_return std::unexpected(replaced.error());
            m_log.append(BridgeLogEntry::Kind::outbound, QStringLiteral("[edited] ") + trimmed);
        }
    } else {
        // The tapped message stays as it is, but what its buttons meant is no longer known.
        m_hosts.rememberButtonTitles(telegramKey, BridgeSurfaceMessage());
    }

    // Sent one after another to keep their order; the first failure leaves out the rest. Without a
    // publisher the key list is empty, and the bounds check then gives each message no host key.
    for (qsizetype index = 0; index < outcome->appended.size(); ++index) {
        const auto messageHostKey = index < appendedHostKeys.size() ? appendedHostKeys[index] : std::nullopt;
        auto sent = co_await m_delivery.sendMessage(config.botToken, chatID, outcome->appended[index],
                                                    std::nullopt, messageHostKey);
        if (!self)
            co_return Result();
        if (!sent)
            co_return std::unexpected(sent.error().description());
    }
    // Last, because the action may have changed the selected agent or project that the panel
    // shows.
    co_await m_statusPanel.refresh(config.botToken, chatID);
    co_return Result();
}

} // namespace corvane
