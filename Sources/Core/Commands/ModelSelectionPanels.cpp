/*
 * Composes the text and button rows of the model panels from lists the caller supplies. The two
 * pickers number their models and return, beside the message, the ids in button order; a tap
 * carries only an index, so it has to be resolved against the ids of the very panel that was
 * shown. The endpoint catalog works differently: its buttons carry preset and entry ids, so it
 * returns a message alone. Each keyboard built here gets its Cancel row last.
 */
#include "Commands/ModelSelectionPanels.h"

#include "Commands/ButtonData.h"
#include "Commands/PanelButtons.h"

namespace corvane {

namespace {

BridgeSurfaceButton button(const QString& title, const QString& actionID,
                           BridgeSurfaceButton::Role role = BridgeSurfaceButton::Role::regular) {
    return BridgeSurfaceButton{title, actionID, role, std::nullopt};
}

// The index counts from zero while the visible number counts from one: the button titled "3. ..."
// sends "model:select:2".
QString selectAction(qsizetype index) {
    return QStringLiteral("model:select:") + QString::number(index);
}

// Cut for the endpoint panel's own, narrower buttons: at `limit` characters or more.
QString cutAt(const QString& text, int limit, int keep) {
    // With a limit of 15 and a keep of 13, a name of 14 is left whole, and one of 15 becomes its
    // first 13 and three dots. Sizes are UTF-16 units, whereas trimmedTitle counts graphemes.
    const QString trimmed = text.trimmed();
    return trimmed.size() >= limit ? trimmed.left(keep) + QStringLiteral("...") : trimmed;
}

} // namespace

// The options are shown in the order given, and exampleModelID is only printed, never offered as a
// button. An empty configuredModel reads as "default" in the text.
ModelPanel modelPresetPanel(AgentProvider agent, ModelProvider modelProvider,
                            const QList<ProviderModelSelectionOption>& options, const QString& exampleModelID,
                            const QString& configuredModel) {
    ModelPanel panel;
    QStringList lines{displayName(modelProvider) + QStringLiteral(" model presets for ") +
                          displayName(agent) + QStringLiteral(" agent:"),
                      QStringLiteral("Tap a model to select."),
                      QStringLiteral("Current: ") +
                          (configuredModel.isEmpty() ? QStringLiteral("default") : configuredModel)};
    BridgeSurfaceButtonRows rows;
    for (qsizetype index = 0; index < options.size(); ++index) {
        const auto& option = options[index];
        // The comparison ignores case, as modelSelectionOptions does, so a configured model that
        // was matched there is also marked here.
        const QString mark = option.modelID.compare(configuredModel, Qt::CaseInsensitive) == 0
                                 ? QStringLiteral(" *")
                                 : QString();
        const QString number = QString::number(index + 1) + QStringLiteral(". ");
        lines.append(number + option.displayName + mark);
        // The id gets its own line only when it differs from the label. A current model that
        // modelSelectionOptions put in front has its id as label and so takes one line.
        if (option.displayName != option.modelID)
            lines.append(QStringLiteral("   ") + option.modelID);
        // The mark is added after trimming, so a long name cannot push it off the button.
        rows.append({button(number + trimmedTitle(option.displayName, 28) + mark, selectAction(index))});
        // Filled in the same pass as the buttons, which keeps modelIDs[n] the id behind
        // "model:select:n". Skipping an option for one of them but not the other would make taps
        // pick the wrong model.
        panel.modelIDs.append(option.modelID);
    }
    lines << QString() << QStringLiteral("Use Default to clear the custom model.")
          << QStringLiteral("Use Manual input to send another model id directly.")
          << QStringLiteral("Example: ") + exampleModelID;
    // These two use fixed actions without an index, so they add nothing to modelIDs.
    rows.append({button(QStringLiteral("Default"), QStringLiteral("model:clear")),
                 button(QStringLiteral("Manual input"), QStringLiteral("model:manual"))});
    panel.message.text = lines.join(QLatin1Char('\n'));
    panel.message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return panel;
}

// Gathers the ids first, registered entries before recent ones, and then draws the lines and
// buttons from that single list, so that numbering and indexes run on across both groups.
ModelPanel localModelListPanel(const QList<LocalLLMModelCatalogEntry>& configuredModels,
                               const QStringList& recentModelIDs, const QString& configuredModel) {
    ModelPanel panel;
    QSet<QString> seen;
    const auto entries = uniqueLocalModelCatalogEntries(configuredModels, seen);
    for (const auto& entry : entries)
        panel.modelIDs.append(entry.modelID);
    for (const QString& recent : recentModelIDs) {
        // Case is ignored, so a recent "Qwen" is left out when "qwen" is registered, and the
        // registered entry with its endpoint is the one shown.
        const bool registered = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.modelID.compare(recent, Qt::CaseInsensitive) == 0;
        });
        if (!registered)
            panel.modelIDs.append(recent);
    }
    // With nothing to pick, the function returns before any keyboard is set, so this reply has no
    // Cancel row either.
    if (panel.modelIDs.isEmpty()) {
        panel.message.text =
            QStringLiteral("No Local LLM models registered yet.\nRegister one with /provider local-llm.");
        return panel;
    }
    QStringList lines{QStringLiteral("Local LLM models:"), QStringLiteral("Tap a model to select.")};
    BridgeSurfaceButtonRows rows;
    for (qsizetype index = 0; index < panel.modelIDs.size(); ++index) {
        const QString& id = panel.modelIDs[index];
        // The loop runs over ids, so the entry has to be looked up again. A recent model has none:
        // its id then serves as the label and the endpoint line is left out.
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& candidate) { return candidate.modelID == id; });
        const QString mark = id == configuredModel ? QStringLiteral(" *") : QString();
        const QString number = QString::number(index + 1) + QStringLiteral(". ");
        const QString label = entry != entries.end() ? entry->displayName : id;
        lines.append(number + label + mark);
        if (entry != entries.end())
            lines.append(QStringLiteral("   ") + entry->endpointURL + QStringLiteral(" · ") + entry->modelID);
        rows.append({button(number + trimmedTitle(label, 28) + mark, selectAction(index))});
    }
    // A model is added with the endpoint that serves it: one set by name alone would answer no prompt.
    lines << QString() << QStringLiteral("Use /provider local-llm to register more.");
    panel.message.text = lines.join(QLatin1Char('\n'));
    panel.message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return panel;
}

// The keyboard is taken over unchanged, so its select buttons still refer to the modelIDs of the
// panel the list came from.
BridgeSurfaceMessage localModelRequiredMessage(const BridgeSurfaceMessage& localModelList) {
    BridgeSurfaceMessage message;
    message.text = QStringLiteral("Local LLM needs a selected model before project selection.\n\n") +
                   localModelList.text;
    message.keyboard = localModelList.keyboard;
    return message;
}

BridgeSurfaceMessage localModelCatalogMessage(const QList<LocalLLMModelCatalogEntry>& configuredModels) {
    QSet<QString> seen;
    const auto entries = uniqueLocalModelCatalogEntries(configuredModels, seen);
    QStringList lines{
        QStringLiteral("OpenAI-compatible endpoints:"),
        QStringLiteral("Pick a preset to register a backend (or use Custom for anything else)."), QString(),
        QStringLiteral("Quick setup — supply the model name when prompted; the endpoint is pre-filled:")};
    BridgeSurfaceButtonRows rows;
    for (const auto& preset : localLLMPresets()) {
        lines.append(QStringLiteral("• ") + preset.displayName + QStringLiteral(" → ") + preset.endpointURL);
        const auto presetButton = button(QStringLiteral("+ ") + cutAt(preset.displayName, 15, 13),
                                         QStringLiteral("llm:add:") + preset.id);
        // Presets fill rows of two, so five of them give rows of 2, 2 and 1. The emptiness test
        // must come first, because last() needs a list that has an element.
        if (rows.isEmpty() || rows.last().size() == 2)
            rows.append({presetButton});
        else
            rows.last().append(presetButton);
    }
    // The bare action, with no preset id after it, tells Custom apart from the "llm:add:<id>"
    // buttons, and it always starts a row of its own.
    rows.append({button(QStringLiteral("+ Custom…"), QStringLiteral("llm:add"))});
    lines.append(QString());
    if (entries.isEmpty())
        lines.append(QStringLiteral("No endpoints registered yet."));
    else
        lines.append(QStringLiteral("Registered:"));
    // The number appears only in the text. The buttons below carry the entry's id, so they do not
    // depend on its position.
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        lines << QString::number(index + 1) + QStringLiteral(". ") + entry.displayName
              << QStringLiteral("   ") + entry.summary << QStringLiteral("   model: ") + entry.modelID
              << QStringLiteral("   endpoint: ") + entry.endpointURL;
        BridgeSurfaceButton remove =
            button(QStringLiteral("🗑"), buttonActionID(QStringLiteral("llm:delete:"), entry.id),
                   BridgeSurfaceButton::Role::destructive);
        // The visible title is just an icon and would be the same for every entry, so the spoken
        // one names the model to be deleted.
        remove.spokenTitle = BridgeLocalizedText{QStringLiteral("command.button.deleteNamed"),
                                                 {entry.displayName},
                                                 QStringLiteral("Delete ") + entry.displayName};
        rows.append({button(QStringLiteral("Use ") + cutAt(entry.displayName, 21, 19),
                            buttonActionID(QStringLiteral("llm:use:"), entry.id)),
                     remove});
    }
    BridgeSurfaceMessage message;
    message.text = lines.join(QLatin1Char('\n'));
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return message;
}

} // namespace corvane
