/*
 * Turns a usage limit met by an agent into a message with buttons and carries out the choice made
 * on it. offer stores the limited work under a short id that the buttons carry; schedule takes the
 * entry out and hands the scheduler a callback, while dismiss drops it. When the callback runs,
 * fire either sends the reminder or goes through retry, which sends the same reminder, waits for
 * its turn and a free agent, runs the stored work and passes the result to answerRetry. Coroutines
 * that need the object after a wait test a QPointer to it first. Failed sends end in the log, not
 * with the caller.
 */
#include "Runtime/Questions/RateLimitRecovery.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Questions/ReminderScheduler.h"
#include "Vocabulary/Conversation.h"

#include <QPointer>
#include <QUuid>

namespace corvane {

namespace {

BridgeSurfaceMessage textMessage(const QString& text) {
    BridgeSurfaceMessage message;
    message.text = text;
    return message;
}

BridgeSurfaceButton button(const QString& title, const QString& actionID, BridgeSurfaceButton::Role role) {
    return BridgeSurfaceButton{title, actionID, role, std::nullopt};
}

// A task that ends at once, so the scheduled callback can still return a task when the object is
// gone.
QCoro::Task<void> nothing() {
    co_return;
}

} // namespace

// The scheduler and the log are kept by reference, so both must outlive this object. The
// loadConfig hook must be set, because it is called untested and an empty std::function throws;
// the other hooks are tested before each use.
RateLimitRecovery::RateLimitRecovery(ReminderScheduler& scheduler, BridgeLog& log, Hooks hooks,
                                     QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_log(log), m_hooks(std::move(hooks)) {}

QDateTime RateLimitRecovery::now() const {
    return m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
}

QString RateLimitRecovery::reminderText(const QDateTime& fireDate, const QDateTime& now) {
    return QStringLiteral("토큰 대기 시간이 끝났어요. 이제 다시 메시지를 보내보세요. (") +
           formatRateLimitResetTime(fireDate, now) + QLatin1Char(')');
}

// A given resetsAt counts only when strictly later than now: at 14:00, 15:00 is taken as it
// stands, while 13:50 or 14:00 itself falls back to the time read from the text. One reading of
// the clock serves the comparison, the parsing and the shown time, so they cannot disagree.
BridgeSurfaceMessage RateLimitRecovery::offer(const QString& limitText, const QString& chatID,
                                              std::optional<RateLimitRecoveryAction> action,
                                              std::optional<QDateTime> resetsAt) {
    const QDateTime reference = now();
    // A moment already past would ring at once: the text's own time is asked then. The text tells a
    // limit, whatever its words: it is offered for one.
    const auto resetDate =
        resetsAt && *resetsAt > reference ? resetsAt : limitResetDate(limitText, reference);
    // Without a date there is nothing to schedule, so no offer is stored and the message gets no
    // buttons, but it is still marked as telling a limit.
    if (!resetDate) {
        BridgeSurfaceMessage told = textMessage(limitText);
        told.tellsUsageLimit = true;
        return told;
    }
    // The first eight hex digits of the UUID, the part before its first hyphen: 3f2a9c10-... gives
    // "limit:retry:3f2a9c10". Inserting under an id already present would replace that offer.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const bool repeatable = action.has_value();
    m_offers.insert(
        id, PendingRateLimitRecovery{id, Conversation::fromID(chatID), *resetDate, std::move(action)});

    using Role = BridgeSurfaceButton::Role;
    BridgeSurfaceKeyboard keyboard;
    keyboard.rows.append({button(QStringLiteral("복구 시간에 알림등록"), QStringLiteral("limit:remind:") + id,
                                 Role::regular)});
    // An offer without an action has nothing to send again, so it shows only the reminder and
    // close rows.
    if (repeatable)
        keyboard.rows.append({button(QStringLiteral("복구 시간에 자동 재입력"),
                                     QStringLiteral("limit:retry:") + id, Role::regular)});
    keyboard.rows.append(
        {button(QStringLiteral("닫기"), QStringLiteral("limit:dismiss:") + id, Role::cancel)});
    BridgeSurfaceMessage message = textMessage(limitText + QStringLiteral("\n\n복구 예상 시간: ") +
                                               formatRateLimitResetTime(*resetDate, reference) +
                                               QStringLiteral("\n원하는 동작을 선택하세요."));
    message.keyboard = keyboard;
    message.tellsUsageLimit = true;
    return message;
}

// An offer can be scheduled once: it leaves m_offers before the scheduler gets it, so a second tap
// on either button, or a tap after dismiss, is answered as expired.
BridgeSurfaceMessage RateLimitRecovery::schedule(const QString& id, bool resend) {
    const auto found = m_offers.find(id);
    if (found == m_offers.end())
        return textMessage(QStringLiteral("Token recovery action expired."));
    const PendingRateLimitRecovery entry = std::move(*found);
    m_offers.erase(found);
    // The callback may run long after this call, so it holds its own copy of the entry and a
    // QPointer, not a bare this.
    QPointer<RateLimitRecovery> self(this);
    m_scheduler.schedule(entry.conversation.id(), entry.fireDate,
                         [self, entry, resend] { return self ? self->fire(entry, resend) : nothing(); });
    return textMessage((resend ? QStringLiteral("Token recovery auto retry scheduled: ")
                               : QStringLiteral("Token recovery reminder scheduled: ")) +
                       formatRateLimitResetTime(entry.fireDate, now()));
}

void RateLimitRecovery::dismiss(const QString& id) {
    const auto found = m_offers.find(id);
    if (found == m_offers.end())
        return;
    // Copied first, since erase invalidates the iterator. A scheduled offer has already left the
    // table, so the reminder cancelled here was set from another offer of the same chat; an
    // unknown id returns above and cancels nothing.
    const QString chatID = found->conversation.id();
    m_offers.erase(found);
    m_scheduler.cancel(chatID);
}

QCoro::Task<void> RateLimitRecovery::fire(PendingRateLimitRecovery entry, bool resend) {
    if (resend)
        co_await retry(std::move(entry));
    else
        co_await sendReminder(entry.conversation, entry.fireDate);
}

// The parameters are taken by value because the coroutine still uses them after its caller's
// objects may have gone.
QCoro::Task<void> RateLimitRecovery::sendReminder(Conversation conversation, QDateTime fireDate) {
    QPointer<RateLimitRecovery> self(this);
    const QString text = reminderText(fireDate, now());
    const QString chatID = conversation.id();
    // The window's and the terminal's chats are not Telegram chats: their reminder is shown there as an
    // event and copied to the configured chat, never posted to a chat of that name.
    if (conversation.isLocal()) {
        // The terminal shows the bridge's own notices, not the window's conversation.
        const auto origin = conversation.origin().value_or(BridgeSurfaceEvent::Origin::automation);
        if (m_hooks.emitSurfaceEvent)
            m_hooks.emitSurfaceEvent(BridgeSurfaceEvent{
                QUuid::createUuid(), origin, BridgeSurfaceEvent::Kind::usageLimit, std::nullopt,
                textMessage(text), BridgeSurfaceEvent::Presentation::append(), std::nullopt});
        // The event above needs no Telegram settings; only the copy does, so an unconfigured bot
        // skips it without a log entry.
        const BridgeConfig config = m_hooks.loadConfig();
        if (config.hasBotToken() && config.hasChatID() && m_hooks.sendText) {
            const auto sent = co_await m_hooks.sendText(config.botToken, config.chatID.trimmed(), text);
            if (self && !sent)
                m_log.append(BridgeLogEntry::Kind::error,
                             QStringLiteral("Failed to send token recovery reminder: ") + sent.error());
        }
        co_return;
    }
    const BridgeConfig config = m_hooks.loadConfig();
    if (config.botToken.trimmed().isEmpty() || !m_hooks.sendText) {
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Cannot send token recovery reminder: Telegram config is missing."));
        co_return;
    }
    const auto sent = co_await m_hooks.sendText(config.botToken, chatID, text);
    // m_log is reached through this object, so it must not be touched if the object was destroyed
    // during the send.
    if (!self)
        co_return;
    if (sent)
        m_log.append(BridgeLogEntry::Kind::outbound, text);
    else
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Failed to send token recovery reminder: ") + sent.error());
}

// The reminder goes out first, and a failure to send it is only logged, so the work is still
// repeated. The config is read now, when the reset time has come, so settings changed since the
// offer apply.
QCoro::Task<void> RateLimitRecovery::retry(PendingRateLimitRecovery entry) {
    QPointer<RateLimitRecovery> self(this);
    co_await sendReminder(entry.conversation, entry.fireDate);
    if (!self)
        co_return;
    const BridgeConfig config = m_hooks.loadConfig();
    if (!entry.action) {
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Token recovery retry was requested without a retry action."));
        co_return;
    }
    // Its turn comes after the re-sends due before it, once the agent has finished what it runs, as a
    // prompt queued behind another waits for it.
    auto taking = m_resends.take(resendLine, CancellationFlag());
    // The turn is held in this frame through the wait for the agent and the run itself, which
    // keeps two re-sends from running together. An empty turn means the re-send is dropped.
    std::optional<ConversationRunTurns::Turn> turn = co_await std::move(taking);
    if (!self || !turn)
        co_return;
    if (m_hooks.agentFree) {
        auto freeing = m_hooks.agentFree();
        co_await std::move(freeing);
        if (!self)
            co_return;
    }
    const QString chatID = entry.conversation.id();
    BridgeSurfaceMessage result;
    QString input;
    // The pointer stays valid across the wait because entry lives in the coroutine frame. If the
    // matching run hook is unset, result stays a default message and is still passed on as the
    // answer.
    if (const auto* prompt = std::get_if<RateLimitRecoveryAction::Prompt>(&entry.action->value)) {
        input = prompt->text;
        if (m_hooks.runPrompt)
            result = co_await m_hooks.runPrompt(*prompt, chatID, config);
    } else {
        input = std::get<RateLimitRecoveryAction::Command>(entry.action->value).text;
        if (m_hooks.runCommand)
            result = co_await m_hooks.runCommand(input, chatID, config);
    }
    if (!self)
        co_return;
    turn.reset(); // the next re-send need not wait for this one's answer to reach its front
    co_await answerRetry(entry.conversation, std::move(result), std::move(input));
}

QCoro::Task<void> RateLimitRecovery::answerRetry(Conversation conversation, BridgeSurfaceMessage result,
                                                 QString input) {
    QPointer<RateLimitRecovery> self(this);
    switch (conversation.front()) {
    case BridgeCommandSurface::app:
        // As the answer to the same input typed in the window would be: an agent's row for a prompt.
        if (m_hooks.publishToWindow)
            m_hooks.publishToWindow(result, input);
        co_return;
    case BridgeCommandSurface::cli:
        if (m_hooks.showOnTerminal)
            m_hooks.showOnTerminal(result);
        co_return;
    case BridgeCommandSurface::telegram:
        break;
    }
    // Only Telegram conversations get here. The config is loaded afresh, since the run before this
    // may have taken long enough for the token to change.
    const BridgeConfig config = m_hooks.loadConfig();
    if (config.botToken.trimmed().isEmpty() || !m_hooks.deliver) {
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Cannot send token recovery retry result: Telegram config is missing."));
        co_return;
    }
    const auto delivered = co_await m_hooks.deliver(config.botToken, conversation.id(), result);
    if (self && !delivered)
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Failed to send token recovery retry result: ") + delivered.error());
}

} // namespace corvane
