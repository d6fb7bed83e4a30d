/*
 * Answers one button tap in the desktop window and carries the answer to the window, the bridge
 * log and the Telegram copy. The log panel's refresh and clear are handled here; any other action
 * id goes to the shared surface actions, and both paths meet in one result that is either an error
 * or an outcome. The window's events are emitted first, then a panel that Telegram already shows
 * is edited, and only then are new copies queued. Each wait can outlive this object, so a guarded
 * pointer is checked after it, before members are used again.
 */
#include "Runtime/WindowFront/AppWindowActions.h"

#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Vocabulary/Conversation.h"

#include <QLocale>
#include <QPointer>
#include <QStringList>

namespace corvane {

namespace {

using Presentation = BridgeSurfaceEvent::Presentation;

} // namespace

AppWindowActions::AppWindowActions(SurfaceActions& actions, AppSurfaceReplies& replies, BridgeLog& log,
                                   Hooks hooks, QObject* parent)
    : QObject(parent), m_actions(actions), m_replies(replies), m_log(log), m_hooks(std::move(hooks)) {}

BridgeSurfaceMessage AppWindowActions::logsPanelMessage() const {
    const QList<BridgeLogEntry>& entries = m_log.entries();
    QStringList blocks;
    // Starts at the last `logsPanelEntries` entries, oldest of them first: with 100 entries and a
    // limit of 40 it runs from 60 to 99. With 5 entries the difference is -35, and the lower bound
    // of 0 keeps the index valid.
    for (qsizetype index = std::max<qsizetype>(0, entries.size() - logsPanelEntries); index < entries.size();
         ++index) {
        const BridgeLogEntry& entry = entries[index];
        blocks.append(
            QLatin1Char('[') +
            QLocale::system().toString(entry.date.toLocalTime().time(), QStringLiteral("HH:mm:ss")) +
            QStringLiteral("] ") + toString(entry.kind).toUpper() + QLatin1Char('\n') +
            truncatedText(entry.text, logsPanelEntryCharacters));
    }
    BridgeSurfaceMessage message;
    message.text = blocks.isEmpty() ? QStringLiteral("No logs yet.") : blocks.join(QStringLiteral("\n\n"));
    // The first two ids must match the ones `perform` compares against. The cancel id is not among
    // them, so a tap on it goes through the shared surface actions.
    message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(
        {{BridgeSurfaceButton{QStringLiteral("Refresh"), QStringLiteral("app:logs:refresh"),
                              BridgeSurfaceButton::Role::regular, std::nullopt},
          BridgeSurfaceButton{QStringLiteral("Clear"), QStringLiteral("app:logs:clear"),
                              BridgeSurfaceButton::Role::destructive, std::nullopt}}},
        QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return message;
}

void AppWindowActions::clearLog() {
    // The order matters: a line appended before the clear would be wiped with the rest.
    m_log.clear();
    m_log.append(BridgeLogEntry::Kind::system, QStringLiteral("Bridge logs cleared from app."));
}

QCoro::Task<BridgeSurfaceActionOutcome> AppWindowActions::perform(QString actionID,
                                                                  std::optional<QString> sourceHostKey,
                                                                  std::optional<QString> selectedTitle) {
    QPointer<AppWindowActions> self(this);
    const BridgeConfig config = m_hooks.loadConfig();

    SurfaceActions::Result handled;
    if (actionID == QLatin1String("app:logs:refresh") || actionID == QLatin1String("app:logs:clear")) {
        if (actionID == QLatin1String("app:logs:clear"))
            clearLog();
        BridgeSurfaceActionOutcome panel;
        panel.replacement = logsPanelMessage();
        // The panel is redrawn in the place it was tapped. When the tap carries no key, the
        // panel's keyboard makes the code below give it a new one.
        panel.replacementKey = sourceHostKey;
        handled = panel;
    } else {
        SurfaceActions::Context context{sourceHostKey, selectedTitle, nullptr};
        auto handling = m_actions.handle(actionID, config, Conversation::window().id(), std::move(context));
        try {
            // What the handler throws while it runs comes out when its task is awaited, so both
            // catches turn it into the same error result that a normal failure gives.
            handled = co_await std::move(handling);
        } catch (const std::exception& error) {
            handled = std::unexpected(CommandError{QString::fromUtf8(error.what())});
        } catch (...) {
            handled = std::unexpected(CommandError{QStringLiteral("unknown error")});
        }
        // The object went away during the wait, so nothing may be logged or mirrored through its
        // members.
        if (!self)
            co_return BridgeSurfaceActionOutcome();
    }

    if (!handled) {
        // Redacted once, up front, because the same string goes to the log, the chat, the window
        // and the caller.
        const QString failure =
            m_log.redacted(QStringLiteral("Failed to process action: ") + handled.error().description());
        m_log.append(BridgeLogEntry::Kind::error, failure);
        m_replies.mirrorInput(failure);
        BridgeSurfaceActionOutcome outcome;
        outcome.appended = {BridgeSurfaceMessage{.text = failure}};
        m_replies.emitMessage(outcome.appended.first(), BridgeSurfaceEvent::Kind::error,
                              Presentation::append());
        co_return outcome;
    }

    BridgeSurfaceActionOutcome outcome = *handled;
    // A replacement with buttons needs a key to be found under later, so a missing one is made
    // here. One without a keyboard may stay without a key, and is then appended instead of
    // replacing anything.
    if (!outcome.replacementKey && outcome.replacement && outcome.replacement->keyboard)
        outcome.replacementKey = InteractionHosts::newInteractionKey();
    m_replies.logOutboundMessages(outcome.appended);

    if (outcome.replacement)
        m_replies.emitMessage(
            *outcome.replacement, AppSurfaceReplies::inferKind(*outcome.replacement, std::nullopt),
            outcome.replacementKey ? Presentation::replace(*outcome.replacementKey) : Presentation::append());
    AppSurfaceReplies::HostKeys keys;
    // Called with one message at a time because the call takes a single kind for its whole list,
    // while the kind is inferred for each message. This adds one key per message, so `keys` stays
    // parallel to `outcome.appended`.
    for (const BridgeSurfaceMessage& message : outcome.appended)
        keys.append(m_replies.assignInteractionHostKeys({message},
                                                        AppSurfaceReplies::inferKind(message, std::nullopt)));

    // Read before the wait below, so that the choice after it rests on whether the chat had the
    // panel when the edit began.
    const bool telegramShowsPanel =
        outcome.replacementKey && m_replies.hasTelegramCopy(*outcome.replacementKey);
    if (outcome.replacement && outcome.replacementKey) {
        co_await m_replies.syncMirroredMessage(*outcome.replacementKey, *outcome.replacement);
        if (!self)
            co_return outcome;
    }
    if (telegramShowsPanel || !outcome.replacement) {
        m_replies.mirrorResponses(outcome.appended, keys);
    } else {
        // The chat has not seen this panel, so it is sent as a new message ahead of the appended
        // ones. Its key goes to the front of `keys` for the same reason: panel P with appended A
        // and B gives messages P, A, B and keys of P, A, B. When the chat has the panel already,
        // the branch above sends only A and B.
        QList<BridgeSurfaceMessage> messages{*outcome.replacement};
        messages.append(outcome.appended);
        keys.prepend(outcome.replacementKey);
        m_replies.mirrorResponses(messages, keys);
    }
    co_return outcome;
}

} // namespace corvane
