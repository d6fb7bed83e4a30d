/*
 * Answers requests to pick, type or clear the model of the active agent. Nothing is stored here:
 * the change travels as side effects beside the message, and a SetModel effect with an empty
 * string is the clearing one. A command without a model opens the picker, whose buttons come back
 * as an index into the conversation's selection. The manual button sets a pending input instead,
 * and the text that follows goes through the same function as a typed id.
 */
#include "Commands/SetModelFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/ModelOptions.h"

#include <algorithm>

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// The English text goes in twice, as the plain message and as the last field of the localized
// text, next to the key and its arguments. A change of wording at a call site therefore reaches
// both.
BridgeSurfaceMessage localized(const QString& text, const QString& key, QStringList arguments) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.localizedText = BridgeLocalizedText{key, std::move(arguments), text};
    return message;
}

// The agents other than the three named ones fall under "Antigravity" in the cleared text.
QString clearedAgentName(AgentProvider agent) {
    // Spelled out for codex and claude; a local agent would get the Antigravity name here, so
    // callers that can meet one handle it before or pass a name of their own.
    return agent == AgentProvider::codex || agent == AgentProvider::claude
               ? displayName(agent)
               : displayName(AgentProvider::antigravity);
}

// The name always shows in the English text, but it is a localization argument just for the
// non-local key. For a name X the text reads "Model cleared. X default model will be used."
BridgeCommandOutput clearedWithName(AgentProvider agent, const QString& name, std::optional<QString> toast,
                                    Presentation presentation) {
    const QString text =
        QStringLiteral("Model cleared. ") + name + QStringLiteral(" default model will be used.");
    BridgeSurfaceMessage message = agent == AgentProvider::localLLM
                                       ? localized(text, QStringLiteral("command.model.localCleared"), {})
                                       : localized(text, QStringLiteral("command.model.cleared"), {name});
    return commandOutput(std::move(message), {BridgeSideEffect::SetModel{QString()}}, std::move(toast),
                         presentation);
}

// Whether a local prompt would find the model: a local run needs a registered endpoint that serves it,
// matched as the run matches it.
bool servedLocally(const QString& model, const CommandContext& context) {
    // With no services or no catalog callback there is nothing to check against, so the model
    // counts as served and no warning is given. An empty catalog is a different case: any_of over
    // no entries is false, and the warning appears.
    if (!context.services || !context.services->models.localModelEntries)
        return true;
    const auto entries = context.services->models.localModelEntries();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const LocalLLMModelCatalogEntry& entry) { return entry.serves(model); });
}

// A typed or given model id: "-" clears, anything else is stored as it is, trimmed.
BridgeCommandOutput answerForText(const QString& text, const CommandContext& context) {
    // The agent active now decides both the wording and the local check; the typed text cannot
    // switch agents.
    const AgentProvider agent = context.bridge.provider;
    const QString model = text.trimmed();
    // Compared after trimming, so " - " clears too, while "-x" is stored as a model id.
    if (model == QLatin1String("-"))
        return modelClearedOutput(agent, std::nullopt, Presentation::append);
    // Blank text also clears, but a local agent gets the default-model wording here, where "-"
    // gives it the request to select a local model. The name is chosen inline because
    // clearedAgentName has no local case.
    if (model.isEmpty())
        return clearedWithName(
            agent, agent == AgentProvider::localLLM ? displayName(agent) : clearedAgentName(agent),
            std::nullopt, Presentation::append);
    BridgeSurfaceMessage message =
        localized(QStringLiteral("Model set: ") + model, QStringLiteral("command.model.set"), {model});
    // Replaces the localized message with a plain one that has no key, so this warning is in
    // English on every path. For "foo" it reads "Model set: foo" and, on the next line, "No
    // registered endpoint serves foo" with the advice to register one. The side effect below is
    // the same either way.
    if (agent == AgentProvider::localLLM && !servedLocally(model, context)) {
        // Stored all the same, but the next prompt would fail on it: the user hears it here, not then.
        message = plainMessage(QStringLiteral("Model set: ") + model +
                               QStringLiteral("\nNo registered endpoint serves ") + model +
                               QStringLiteral(", so local prompts fail until one does: register it with "
                                              "/provider local-llm."));
    }
    return commandOutput(std::move(message), {BridgeSideEffect::SetModel{model}}, std::nullopt,
                         Presentation::append);
}

// The agent selects the sentence and its key, while the example id comes from the model provider,
// so the two parameters must describe the same setup. The local text shows no example and passes
// no arguments.
BridgeCommandOutput manualPrompt(AgentProvider agent, ModelProvider modelProvider) {
    const QString example = defaultModelID(modelProvider);
    BridgeSurfaceMessage message;
    switch (agent) {
    case AgentProvider::codex:
        message = localized(QStringLiteral("Send model id (e.g. ") + example +
                                QStringLiteral("). Send '-' to clear."),
                            QStringLiteral("command.model.manual.codex"), {example});
        break;
    case AgentProvider::claude:
        message = localized(QStringLiteral("Send model id or alias (e.g. ") + example +
                                QStringLiteral(", opus). Send '-' to clear."),
                            QStringLiteral("command.model.manual.claude"), {example});
        break;
    case AgentProvider::antigravity:
        message = localized(QStringLiteral("Send Antigravity model id (e.g. ") + example +
                                QStringLiteral("). Send '-' to clear."),
                            QStringLiteral("command.model.manual.antigravity"), {example});
        break;
    case AgentProvider::localLLM:
        message = localized(QStringLiteral("Send model id or GGUF model name. Send '-' to clear."),
                            QStringLiteral("command.model.manual.localLLM"), {});
        break;
    }
    // Cancel is the sole row, since the answer is expected as typed text.
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow({}, QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    // The prompt and this effect belong together: the pending SetModel marks the next text as a
    // model id, and handlePendingInput accepts no other pending kind.
    return commandOutput(std::move(message),
                         {BridgeSideEffect::SetPendingInput{PendingInput{PendingInput::SetModel{}}}},
                         QStringLiteral("Send model id"), Presentation::edit);
}

} // namespace

// Clearing is the same empty SetModel effect for each agent; the text is what differs. The local
// branch has its own English sentence yet shares its key with clearedWithName, so a translation
// under that key serves both.
BridgeCommandOutput modelClearedOutput(AgentProvider agent, std::optional<QString> toast,
                                       Presentation presentation) {
    if (agent == AgentProvider::localLLM) {
        const QString text = QStringLiteral("Model cleared. Select a local model before choosing a project.");
        return commandOutput(localized(text, QStringLiteral("command.model.localCleared"), {}),
                             {BridgeSideEffect::SetModel{QString()}}, std::move(toast), presentation);
    }
    return clearedWithName(agent, clearedAgentName(agent), std::move(toast), presentation);
}

bool SetModelFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::SetModel>(command.value);
}

QCoro::Task<CommandResult> SetModelFeature::handle(TelegramBridgeCommand command,
                                                   const CommandContext& context) {
    const auto* request = std::get_if<TelegramBridgeCommand::SetModel>(&command.value);
    if (!request)
        co_return std::optional<BridgeCommandOutput>();
    // An absent model and a blank one differ: the first opens the picker, the second goes on to
    // answerForText and clears the model.
    if (!request->model)
        co_return commandOutput(context.services->models.pickerMessage(context.conversationID), {},
                                std::nullopt, Presentation::append);
    co_return answerForText(*request->model, context);
}

bool SetModelFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ModelSelect>(action.value) ||
           std::holds_alternative<CallbackAction::ModelClear>(action.value) ||
           std::holds_alternative<CallbackAction::ModelManualInput>(action.value);
}

QCoro::Task<CommandResult> SetModelFeature::handle(CallbackAction action, const CommandContext& context) {
    if (const auto* select = std::get_if<CallbackAction::ModelSelect>(&action.value)) {
        // The button holds a position, not a model id. It is resolved against the selection of
        // this conversation, the same id the typed command passes when it asks for the picker; a
        // position that finds nothing is answered as an expired list.
        const auto chosen = context.services->models.selection(context.conversationID, select->index);
        if (!chosen)
            co_return modelListExpired();
        // The chosen model may belong to another agent than the active one, so the effects are
        // worked out from both providers instead of a bare SetModel.
        QList<BridgeSideEffect> effects =
            modelChoiceEffects(chosen->provider, chosen->modelID, context.bridge.provider);
        // Follows the provider of the choice, not the active agent, so picking a local model from
        // another agent still gets the local wording.
        const bool local = chosen->provider == AgentProvider::localLLM;
        auto message = local ? localized(QStringLiteral("Local LLM model selected: ") + chosen->modelID,
                                         QStringLiteral("command.model.localSelected"), {chosen->modelID})
                             : localized(QStringLiteral("Model set: ") + chosen->modelID,
                                         QStringLiteral("command.model.set"), {chosen->modelID});
        co_return commandOutput(std::move(message), std::move(effects), QStringLiteral("Model selected"),
                                Presentation::edit);
    }
    if (std::holds_alternative<CallbackAction::ModelClear>(action.value))
        co_return modelClearedOutput(context.bridge.provider, QStringLiteral("Model cleared"),
                                     Presentation::edit);
    if (std::holds_alternative<CallbackAction::ModelManualInput>(action.value))
        co_return manualPrompt(context.bridge.provider, context.bridge.modelProvider);
    // There is no guard at the top of this handler; an action of another kind passes the three
    // tests and ends here without an output.
    co_return std::optional<BridgeCommandOutput>();
}

// Takes the text sent after the manual prompt. It shares answerForText with the typed command, so
// "-" and blank text clear here as well, and a local model that no endpoint serves gets the same
// warning.
QCoro::Task<CommandResult> SetModelFeature::handlePendingInput(PendingInput pending, QString text,
                                                               const CommandContext& context) {
    if (!std::holds_alternative<PendingInput::SetModel>(pending.value))
        co_return std::optional<BridgeCommandOutput>();
    co_return answerForText(text, context);
}

} // namespace corvane
