/*
 * Serves the add, use and remove buttons of the local model panel and the typed replies that
 * follow an add. An add tap answers with instructions and sets a pending input; the user's text
 * then arrives in handlePendingInput(), which parses and saves it or asks again. Use and remove
 * first resolve the button's value to a stored entry. Saving and removing go straight to the
 * command services, while the choice of provider and model goes out as side effects.
 */
#include "Commands/LocalModelsFeature.h"

#include "Commands/ButtonData.h"
#include "Commands/FeatureOutputs.h"
#include "Endpoints/LocalModelConfig.h"

namespace corvane {

namespace {

using Effect = BridgeSideEffect;
using Presentation = BridgeCommandOutput::Presentation;

BridgeCommandOutput edited(BridgeSurfaceMessage message, QList<BridgeSideEffect> effects = {},
                           std::optional<QString> toast = std::nullopt) {
    return commandOutput(std::move(message), std::move(effects), std::move(toast), Presentation::edit);
}

// Takes only the keyboard from the panel; callers that want the panel's text as well put it into
// the text themselves.
BridgeSurfaceMessage withKeyboardOf(const QString& text, const BridgeSurfaceMessage& panel) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.keyboard = panel.keyboard;
    return message;
}

// The entry a button names: its id, or the digest that stands for an id too long for the button.
std::optional<LocalLLMModelCatalogEntry> entryNamed(const QString& carried,
                                                    const CommandServices::Models& models) {
    // The value is tried as a plain id first, so the ids are gathered for the digest search only
    // when that finds nothing.
    if (auto entry = models.localModelEntry(carried))
        return entry;
    QStringList ids;
    for (const auto& entry : models.localModelEntries())
        ids.append(entry.id);
    if (const auto id = resolveButtonValue(carried, ids))
        return models.localModelEntry(*id);
    return std::nullopt;
}

BridgeCommandOutput modelNotFound() {
    return edited(plainMessage(QStringLiteral("Model not found.")));
}

BridgeCommandOutput unknownPreset() {
    return edited(plainMessage(QStringLiteral("Unknown preset.")));
}

BridgeCommandOutput registered(const LocalLLMModelCatalogEntry& entry,
                               const CommandServices::Models& models) {
    // Saved before the panel is composed, so that the catalogue shown under the confirmation is
    // asked for with the new entry already stored.
    models.saveLocalModelEntry(entry);
    const BridgeSurfaceMessage panel = models.localModelCatalogMessage();
    return edited(withKeyboardOf(QStringLiteral("Local model registered: ") + entry.displayName +
                                     QStringLiteral("\n\n") + panel.text,
                                 panel));
}

BridgeCommandOutput selected(const LocalLLMModelCatalogEntry& entry, const CommandContext& context) {
    // The project list is merged into the confirmation, text and keyboard, so a project can be
    // tapped right after the model.
    const BridgeSurfaceMessage projects = context.services->projects.listMessage(0);
    const QString text =
        LocalModelConfig::joinSections(QStringLiteral("Local LLM model selected: ") + entry.displayName +
                                           QStringLiteral("\nEndpoint: ") + entry.endpointURL,
                                       projects.text);
    // The provider is set along with the model even if the local one is already in force. The
    // model effect carries the entry's modelID, not the catalogue id by which the button named it.
    return edited(withKeyboardOf(text, projects),
                  {Effect::SetProvider{AgentProvider::localLLM}, Effect::SetModel{entry.modelID}},
                  QStringLiteral("Selected"));
}

// The entry is the caller's own copy, so its name is still there for the message after the store
// has dropped it.
BridgeCommandOutput removed(const LocalLLMModelCatalogEntry& entry, const CommandServices::Models& models) {
    models.removeLocalModelEntry(entry);
    const BridgeSurfaceMessage panel = models.localModelCatalogMessage();
    return edited(
        withKeyboardOf(QStringLiteral("Removed: ") + entry.displayName + QStringLiteral("\n\n") + panel.text,
                       panel),
        {}, QStringLiteral("Removed"));
}

} // namespace

bool LocalModelsFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::LocalModelAdd>(action.value) ||
           std::holds_alternative<CallbackAction::LocalModelAddPreset>(action.value) ||
           std::holds_alternative<CallbackAction::LocalModelUse>(action.value) ||
           std::holds_alternative<CallbackAction::LocalModelDelete>(action.value);
}

QCoro::Task<CommandResult> LocalModelsFeature::handle(CallbackAction action, const CommandContext& context) {
    // Without the command services no store can be reached, so the action is left unhandled, just
    // like one of a foreign type.
    if (!canHandle(action) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto& models = context.services->models;
    if (std::holds_alternative<CallbackAction::LocalModelAdd>(action.value))
        co_return edited(plainMessage(LocalModelConfig::configInstructions()),
                         {Effect::SetPendingInput{PendingInput::LocalModelAddConfig{}}},
                         QStringLiteral("Add custom"));
    if (const auto* add = std::get_if<CallbackAction::LocalModelAddPreset>(&action.value)) {
        const auto preset = LocalLLMPreset::preset(add->presetID);
        if (!preset)
            co_return unknownPreset();
        // The pending input remembers the preset by its id alone, and the reply looks the preset
        // up again.
        co_return edited(plainMessage(LocalModelConfig::presetInstructions(*preset)),
                         {Effect::SetPendingInput{PendingInput::LocalModelAddPresetConfig{preset->id}}},
                         QStringLiteral("Add ") + preset->displayName);
    }
    if (const auto* use = std::get_if<CallbackAction::LocalModelUse>(&action.value)) {
        const auto entry = entryNamed(use->modelID, models);
        co_return entry ? selected(*entry, context) : modelNotFound();
    }
    // canHandle() lets four types through and the three others have returned above, so std::get
    // cannot throw here.
    const auto& remove = std::get<CallbackAction::LocalModelDelete>(action.value);
    const auto entry = entryNamed(remove.modelID, models);
    co_return entry ? removed(*entry, models) : modelNotFound();
}

QCoro::Task<CommandResult> LocalModelsFeature::handlePendingInput(PendingInput pending, QString text,
                                                                  const CommandContext& context) {
    if (!context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto& models = context.services->models;
    if (std::holds_alternative<PendingInput::LocalModelAddConfig>(pending.value)) {
        const auto entry = LocalModelConfig::parse(text);
        if (entry)
            co_return registered(*entry, models);
        // A rejected text is answered with the reason and the instructions, and the same pending
        // input is set again, so the user can send a corrected one without another tap.
        co_return edited(plainMessage(QStringLiteral("Invalid local model config.\n") +
                                      entry.error().description + QStringLiteral("\n\n") +
                                      LocalModelConfig::configInstructions()),
                         {Effect::SetPendingInput{PendingInput::LocalModelAddConfig{}}});
    }
    if (const auto* awaiting = std::get_if<PendingInput::LocalModelAddPresetConfig>(&pending.value)) {
        const auto preset = LocalLLMPreset::preset(awaiting->presetID);
        // An id that matches no preset ends the exchange, as no pending input is set again.
        if (!preset)
            co_return unknownPreset();
        const auto entry = LocalModelConfig::parsePreset(text, *preset);
        if (entry)
            co_return registered(*entry, models);
        co_return edited(plainMessage(QStringLiteral("Invalid preset config.\n") + entry.error().description +
                                      QStringLiteral("\n\n") + LocalModelConfig::presetInstructions(*preset)),
                         {Effect::SetPendingInput{PendingInput::LocalModelAddPresetConfig{preset->id}}});
    }
    // Any other pending input is not this feature's and yields an empty optional.
    co_return std::optional<BridgeCommandOutput>();
}

} // namespace corvane
