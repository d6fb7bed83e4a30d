/*
 * Tells a chat that a newer Codex CLI exists and offers buttons to update or put it off. An offer
 * passes a per-chat time limit, then asks the probe hook for a finding, then sends the message
 * built from it; a delivered offer restarts the limit. Both the probe and the sending are hooks
 * that may be waited on for long, so the object's survival is checked after each.
 */
#include "Runtime/TelegramFront/CodexUpdateOffer.h"

#include "Runtime/Base/BridgeLog.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"
#include "Vocabulary/CallbackAction.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QPointer>

namespace corvane {

namespace {

QString methodTitle(CodexUpdateMethod method) {
    return method == CodexUpdateMethod::brew ? QStringLiteral("Homebrew") : QStringLiteral("npm");
}

} // namespace

CodexUpdateOffer::CodexUpdateOffer(BridgeLog& log, Hooks hooks, QObject* parent)
    : QObject(parent), m_log(log), m_hooks(std::move(hooks)) {}

// An empty answering agent compares unequal to codex, so it needs no check of its own.
bool CodexUpdateOffer::isCodexAskForUpdateOffer(const TelegramBridgeCommand& command,
                                                std::optional<AgentProvider> answering) {
    return std::holds_alternative<TelegramBridgeCommand::Ask>(command.value) &&
           answering == AgentProvider::codex;
}

BridgeSurfaceMessage CodexUpdateOffer::offerMessage(const CodexUpdateFinding& finding) {
    BridgeSurfaceMessage message;
    message.text = QStringLiteral("Codex CLI update is available.\nsource: ") + methodTitle(finding.method) +
                   QLatin1Char('\n') + finding.detail + QStringLiteral("\n\nDo you want to update now?");
    // The package manager travels in the button's data, so the tap asks for the same method the
    // text named, without a new probe.
    const QString run = CallbackAction{CallbackAction::CodexUpdateRun{finding.method}}.data();
    const QString skip = CallbackAction{CallbackAction::CodexUpdateSkip{}}.data();
    BridgeSurfaceButtonRows rows{
        {BridgeSurfaceButton{QStringLiteral("Update now (") + methodTitle(finding.method) + QLatin1Char(')'),
                             run, BridgeSurfaceButton::Role::regular, std::nullopt},
         BridgeSurfaceButton{QStringLiteral("Later"), skip, BridgeSurfaceButton::Role::regular,
                             std::nullopt}}};
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return message;
}

QCoro::Task<void> CodexUpdateOffer::offer(QString token, QString chatID) {
    QPointer<CodexUpdateOffer> self(this);
    // The iterator is used only before the first wait. While this coroutine is suspended another
    // offer may insert into the hash and invalidate it.
    const auto last = m_lastOfferAtByChatID.constFind(chatID);
    // With an offer delivered at 12:00:00, a prompt at 12:29:59 is 1799 seconds later and is
    // turned away; at 12:30:00 the difference is 1800 and the check goes ahead.
    if (last != m_lastOfferAtByChatID.cend() &&
        last->secsTo(m_hooks.now()) < std::chrono::duration_cast<std::chrono::seconds>(throttle).count())
        co_return;
    // Leaving out either hook switches the offers off; calling an empty std::function would throw.
    if (!m_hooks.availableUpdate || !m_hooks.send)
        co_return;
    auto check = m_hooks.availableUpdate();
    const std::optional<CodexUpdateFinding> finding = co_await std::move(check);
    if (!self || !finding)
        co_return;
    // The token is not needed again and is moved; the chat ID is copied because it is the hash key
    // below.
    auto sending = m_hooks.send(std::move(token), chatID, offerMessage(*finding));
    const auto sent = co_await std::move(sending);
    if (!self)
        co_return;
    // The clock is read again after the send, so the half hour runs from delivery and not from the
    // prompt.
    if (sent)
        m_lastOfferAtByChatID.insert(chatID, m_hooks.now());
    else
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Failed to send Codex update offer: ") + sent.error());
}

} // namespace corvane
