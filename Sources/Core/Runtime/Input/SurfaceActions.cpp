#include "Runtime/Input/SurfaceActions.h"

#include "Commands/CommandRegistry.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Input/SideEffectApplier.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/CallbackAction.h"
#include "Vocabulary/Conversation.h"

#include <QPointer>
#include <QUuid>

namespace corvane {

namespace {

// The conversation whose answer a tapped card is, when another conversation shows a copy of it: a window
// card copied to Telegram, or a chat's message that the window shows.
std::optional<QString> showingConversation(const InteractionHosts& hosts, const QString& canonicalKey) {
    if (hosts.isWindowCard(canonicalKey))
        return Conversation::window().id();
    if (const auto copy = hosts.telegramMirrorMessage(canonicalKey))
        return copy->chatID;
    return std::nullopt;
}

// A numbered model button means an entry of the list that was shown with it, which is the list of the
// conversation the card belongs to, not of the one where its copy was tapped.
void readPickerOfShowingConversation(CommandContext& context, const QString& chatID,
                                     const InteractionHosts& hosts, const QString& canonicalKey) {
    const auto shownIn = showingConversation(hosts, canonicalKey);
    if (!shownIn || *shownIn == chatID || !context.services || !context.services->models.selection)
        return;
    auto services = std::make_shared<CommandServices>(*context.services);
    services->models.selection = [select = services->models.selection, list = *shownIn](
                                     const QString&, qint64 index) { return select(list, index); };
    context.services = std::move(services);
}

// The status panel's Providers, Projects and Scripts buttons.
bool opensListBelowThePanel(const CallbackAction& action) {
    return std::holds_alternative<CallbackAction::StatusProviders>(action.value) ||
           std::holds_alternative<CallbackAction::StatusProjects>(action.value) ||
           std::holds_alternative<CallbackAction::StatusCommands>(action.value);
}

} // namespace

SurfaceActions::SurfaceActions(const CommandRegistry& registry, SideEffectApplier& sideEffects,
                               PendingInputs& pendingInputs, InteractionHosts& hosts, MakeContext makeContext,
                               QObject* parent)
    : QObject(parent), m_registry(registry), m_sideEffects(sideEffects), m_pendingInputs(pendingInputs),
      m_hosts(hosts), m_makeContext(std::move(makeContext)) {}

QCoro::Task<SurfaceActions::Result> SurfaceActions::handle(QString actionID, BridgeConfig config,
                                                           QString chatID, Context context) {
    QPointer<SurfaceActions> self(this);
    if (context.sourceHostKey)
        recordSelection(actionID, context);
    if (auto panel = logsPanelAction(actionID))
        co_return std::move(*panel);

    const auto action = CallbackAction::fromData(actionID);
    if (!action) {
        BridgeSurfaceActionOutcome unknown;
        unknown.appended.append(BridgeSurfaceMessage{.text = QStringLiteral("Unknown action.")});
        co_return unknown;
    }

    CommandContext commandContext =
        m_makeContext(chatID, config, context.inboundMessage, m_pendingInputs.input(chatID));
    if (context.sourceHostKey) {
        commandContext.tappedHostKey = m_hosts.canonicalKey(*context.sourceHostKey);
        readPickerOfShowingConversation(commandContext, chatID, m_hosts, *commandContext.tappedHostKey);
    }
    const CommandResult result = co_await m_registry.dispatchCallback(*action, std::move(commandContext));
    if (!self)
        co_return BridgeSurfaceActionOutcome();
    if (!result)
        co_return std::unexpected(result.error());
    if (!*result) // no feature claimed it: running work's own buttons, or nothing to show
        co_return m_unclaimed ? m_unclaimed(*action, chatID, context) : BridgeSurfaceActionOutcome();
    const BridgeCommandOutput output = co_await m_sideEffects.applyOutput(**result, chatID);
    if (!self)
        co_return BridgeSurfaceActionOutcome();
    co_return present(output, *action, chatID, context);
}

void SurfaceActions::recordSelection(const QString& actionID, const Context& context) {
    const QString canonical = m_hosts.canonicalKey(*context.sourceHostKey);
    std::optional<QString> title =
        context.selectedTitle ? std::optional(context.selectedTitle->trimmed()) : std::nullopt;
    if (!title || title->isEmpty())
        title = m_hosts.buttonTitle(canonical, actionID);
    if (title && !title->isEmpty())
        m_hosts.appendSelection(*title, canonical);
}

std::optional<BridgeSurfaceActionOutcome> SurfaceActions::logsPanelAction(const QString& actionID) {
    if (!m_logsPanel.message ||
        (actionID != QLatin1String("app:logs:refresh") && actionID != QLatin1String("app:logs:clear")))
        return std::nullopt;
    if (actionID == QLatin1String("app:logs:clear") && m_logsPanel.clear)
        m_logsPanel.clear();
    BridgeSurfaceActionOutcome panel;
    panel.replacement = m_logsPanel.message();
    return panel;
}

BridgeSurfaceActionOutcome SurfaceActions::present(const BridgeCommandOutput& output,
                                                   const CallbackAction& action, const QString& chatID,
                                                   const Context& context) {
    const BridgeCommandSurface surface = Conversation::fromID(chatID).front();
    std::optional<QString> replacementKey;
    if (surface == BridgeCommandSurface::app && output.setsPendingInput())
        replacementKey =
            QStringLiteral("pending-input:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    using Presentation = BridgeCommandOutput::Presentation;
    BridgeSurfaceActionOutcome outcome;
    outcome.callbackToast = output.callbackToast;
    if (output.presentation == Presentation::unchanged) {
        // Nothing to show of the tap: what it selected goes with it.
        if (context.sourceHostKey)
            (void)m_hosts.takeSelectionSummary(*context.sourceHostKey);
        return outcome;
    }
    // The chat's status panel is what later refreshes edit: the lists its buttons open come below it and
    // leave it as it was. The window shows a list in place of its full report, which it can show again.
    const bool listsBelowThePanel =
        surface == BridgeCommandSurface::telegram && opensListBelowThePanel(action);
    const bool replaces =
        output.presentation == Presentation::edit ||
        (output.presentation == Presentation::append && output.message.keyboard && !listsBelowThePanel);

    if (const auto pending = m_pendingInputs.input(chatID); pending && output.setsPendingInput()) {
        if (replacementKey)
            m_pendingInputs.setHost(chatID, PendingInputHost{.telegramMessageID = std::nullopt,
                                                             .appReplacementKey = replacementKey,
                                                             .interactionHostKey = context.sourceHostKey});
        else if (replaces && surface == BridgeCommandSurface::telegram && context.inboundMessage)
            // The question is shown in the tapped message itself: its answer can take the same place.
            m_pendingInputs.setHost(chatID,
                                    PendingInputHost{.telegramMessageID = context.inboundMessage->messageID,
                                                     .appReplacementKey = std::nullopt,
                                                     .interactionHostKey = context.sourceHostKey});
        else
            m_pendingInputs.set(chatID, *pending); // keeps the question, drops where it was shown
    }

    if (replaces) {
        if (context.sourceHostKey)
            m_hosts.rememberButtonTitles(*context.sourceHostKey, output.message);
        outcome.replacement = output.message;
        outcome.replacementKey = replacementKey ? replacementKey : context.sourceHostKey;
        return outcome;
    }
    if (context.sourceHostKey) {
        // The trail is spent either way; a panel that stays as it was does not show it.
        auto summary = m_hosts.takeSelectionSummary(*context.sourceHostKey);
        if (summary && !listsBelowThePanel) {
            outcome.replacement = std::move(*summary);
            outcome.replacementKey = context.sourceHostKey;
        }
    }
    outcome.appended.append(output.message);
    return outcome;
}

} // namespace corvane
