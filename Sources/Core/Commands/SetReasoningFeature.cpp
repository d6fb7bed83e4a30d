/*
 * Sets, clears or offers the Codex reasoning effort, and refuses while another provider is active.
 * Typed commands and button taps end in the same two helpers, which differ per caller in toast and
 * presentation. The change itself leaves as a side effect holding the effort as text, with an
 * empty string for the default. Without a value the command shows a picker, whose buttons return
 * to the callback handler.
 */
#include "Commands/SetReasoningFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// The order is that of the picker's rows. The message for an invalid effort spells out the same
// names by hand, so an effort added here must be added there too.
const CodexReasoningEffort allEfforts[] = {CodexReasoningEffort::minimal, CodexReasoningEffort::low,
                                           CodexReasoningEffort::medium, CodexReasoningEffort::high,
                                           CodexReasoningEffort::xhigh};

// The empty string in the effect is what clears; it is not an effort name.
BridgeCommandOutput cleared(std::optional<QString> toast, Presentation presentation) {
    return commandOutput(
        plainMessage(QStringLiteral("Codex reasoning effort cleared. Codex default will be used.")),
        {BridgeSideEffect::SetCodexReasoningEffort{QString()}}, std::move(toast), presentation);
}

// Text and effect both use toString, so what is stored has the canonical spelling and not the
// typed one: " High " is stored as "high".
BridgeCommandOutput set(CodexReasoningEffort effort, std::optional<QString> toast,
                        Presentation presentation) {
    return commandOutput(plainMessage(QStringLiteral("Codex reasoning effort set: ") + toString(effort)),
                         {BridgeSideEffect::SetCodexReasoningEffort{toString(effort)}}, std::move(toast),
                         presentation);
}

// Carries no side effect, so an effort that was set earlier is left as it was.
BridgeCommandOutput refusal(std::optional<QString> toast, Presentation presentation) {
    return commandOutput(
        plainMessage(QStringLiteral("Reasoning effort is available only when the active provider is "
                                    "Codex.")),
        {}, std::move(toast), presentation);
}

// One effort a row, then the default choice, then Close. The current value is the configured text
// and is compared by checkedTitle as such; the effort's name ends the callback data, as in
// "reasoning:select:high".
BridgeCommandOutput picker(const QString& current) {
    BridgeSurfaceButtonRows rows;
    for (const auto effort : allEfforts)
        rows.append({regularButton(checkedTitle(toString(effort), current),
                                   QStringLiteral("reasoning:select:") + toString(effort))});
    rows.append({regularButton(defaultChoiceTitle(current), QStringLiteral("reasoning:clear"))});
    BridgeSurfaceMessage message =
        plainMessage(QStringLiteral("Choose Codex reasoning effort.\nCurrent: ") + displayValue(current));
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
    return commandOutput(std::move(message), {}, std::nullopt, Presentation::append);
}

} // namespace

bool SetReasoningFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::SetReasoning>(command.value);
}

QCoro::Task<CommandResult> SetReasoningFeature::handle(TelegramBridgeCommand command,
                                                       const CommandContext& context) {
    const auto* request = std::get_if<TelegramBridgeCommand::SetReasoning>(&command.value);
    if (!request)
        co_return std::optional<BridgeCommandOutput>();
    // Comes before the missing-value case, so the picker is not offered under another provider
    // either.
    if (context.bridge.provider != AgentProvider::codex)
        co_return refusal(std::nullopt, Presentation::append);
    if (!request->effort)
        co_return picker(context.config.codexReasoningEffort);
    // Normalized once for both checks below, so " DEFAULT " clears and "HIGH" reaches the parser
    // as "high".
    const QString value = request->effort->trimmed().toLower();
    if (value == QLatin1String("-") || value == QLatin1String("default"))
        co_return cleared(std::nullopt, Presentation::append);
    const auto effort = parseCodexReasoningEffort(value);
    if (!effort)
        co_return commandOutput(plainMessage(QStringLiteral(
                                    "Reasoning effort must be one of: minimal, low, medium, high, xhigh")),
                                {}, std::nullopt, Presentation::append);
    co_return set(*effort, std::nullopt, Presentation::append);
}

bool SetReasoningFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ReasoningSelect>(action.value) ||
           std::holds_alternative<CallbackAction::ReasoningClear>(action.value);
}

QCoro::Task<CommandResult> SetReasoningFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!canHandle(action))
        co_return std::optional<BridgeCommandOutput>();
    // Checked again on the tap, because the provider may have changed since the picker was shown
    // and its buttons remain in the chat.
    if (context.bridge.provider != AgentProvider::codex)
        co_return refusal(QStringLiteral("Codex only"), Presentation::edit);
    if (const auto* select = std::get_if<CallbackAction::ReasoningSelect>(&action.value))
        co_return set(select->effort, QStringLiteral("Reasoning updated"), Presentation::edit);
    // The guard lets two kinds through and the select is handled above, so what remains is the
    // clear button.
    co_return cleared(QStringLiteral("Reasoning cleared"), Presentation::edit);
}

} // namespace corvane
