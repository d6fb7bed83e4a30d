/*
 * Answers the two buttons of the Codex update offer. Skipping gives just a toast, while running
 * awaits the update service and then joins a headline and its report into one message.
 */
#include "Commands/CodexUpdateFeature.h"

#include "Commands/CommandServices.h"

namespace corvane {

bool CodexUpdateFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::CodexUpdateRun>(action.value) ||
           std::holds_alternative<CallbackAction::CodexUpdateSkip>(action.value);
}

QCoro::Task<CommandResult> CodexUpdateFeature::handle(CallbackAction action, const CommandContext& context) {
    BridgeCommandOutput output;
    if (std::holds_alternative<CallbackAction::CodexUpdateSkip>(action.value)) {
        output.callbackToast = QStringLiteral("Okay, skipping update.");
        co_return output;
    }
    // For an action of neither kind the result is empty, on which the registry goes on to the next
    // feature.
    const auto* run = std::get_if<CallbackAction::CodexUpdateRun>(&action.value);
    if (!run)
        co_return std::optional<BridgeCommandOutput>();
    const QString headline =
        QStringLiteral("Running Codex CLI update via %1...")
            .arg(run->method == CodexUpdateMethod::npm ? QStringLiteral("npm") : QStringLiteral("Homebrew"));
    const auto services = context.services; // kept alive across the update
    QString report;
    // Without the service or its function the report stays empty and the message is the headline
    // with two line breaks.
    if (services && services->updates.runCodexUpdate)
        report = co_await services->updates.runCodexUpdate(run->method);
    output.message.text = headline + QStringLiteral("\n\n") + report;
    output.callbackToast = QStringLiteral("Updating Codex CLI...");
    co_return output;
}

} // namespace corvane
