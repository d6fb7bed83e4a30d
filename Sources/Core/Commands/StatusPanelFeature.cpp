/*
 * Answers taps on the status panel, choosing the branch by the kind of action. Refresh replaces
 * the tapped message, with a different message for Telegram than for other surfaces; the other
 * buttons append a panel of their own. Toasts are given on Telegram only, and the refresh branch
 * is the only one that can return a side effect.
 */
#include "Commands/StatusPanelFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/ProviderFeature.h"
#include "Telegram/TelegramWireTypes.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// The text is read as Latin-1, so a toast passed here cannot hold characters outside that set.
std::optional<QString> telegramToast(const CommandContext& context, const char* toast) {
    if (context.surface != BridgeCommandSurface::telegram)
        return std::nullopt;
    return QString::fromLatin1(toast);
}

} // namespace

bool StatusPanelFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::StatusRefresh>(action.value) ||
           std::holds_alternative<CallbackAction::StatusProviders>(action.value) ||
           std::holds_alternative<CallbackAction::StatusProjects>(action.value) ||
           std::holds_alternative<CallbackAction::StatusCommands>(action.value);
}

QCoro::Task<CommandResult> StatusPanelFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!canHandle(action) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto services = context.services; // kept alive across the status report
    if (std::holds_alternative<CallbackAction::StatusRefresh>(action.value)) {
        if (context.surface != BridgeCommandSurface::telegram) {
            // Only this local message is used after the wait, so the context reference is not read
            // again once the report comes back.
            BridgeSurfaceMessage full = co_await services->status.appFullStatusMessage();
            co_return commandOutput(std::move(full), {}, std::nullopt, Presentation::edit);
        }
        QList<BridgeSideEffect> sideEffects;
        // Without an inbound message there is no id to record: the panel is still redrawn, but no
        // side effect goes with it.
        if (context.inboundMessage)
            sideEffects.append(BridgeSideEffect::RecordStatusPanelMessage{context.conversationID,
                                                                          context.inboundMessage->messageID});
        co_return commandOutput(services->status.telegramStatusPanelMessage(), std::move(sideEffects),
                                QStringLiteral("Status refreshed"), Presentation::edit);
    }
    if (std::holds_alternative<CallbackAction::StatusProviders>(action.value))
        // Only the panel: whatever else the provider answer would do is not this button's business.
        co_return commandOutput(providerListOutput(context, Presentation::append).message, {},
                                telegramToast(context, "Providers"), Presentation::append);
    if (std::holds_alternative<CallbackAction::StatusProjects>(action.value))
        co_return commandOutput(services->projects.listMessage(0), {}, telegramToast(context, "Projects"),
                                Presentation::append);
    // canHandle let four kinds in and three are dealt with above, so this is StatusCommands. A
    // kind added to canHandle needs its own branch before this line, or it would open the scripts
    // list.
    co_return commandOutput(services->scripts.listMessage(0), {}, telegramToast(context, "Scripts"),
                            Presentation::append);
}

} // namespace corvane
