/*
 * Turns typed commands, button presses and awaited replies about CLI providers into bridge
 * outputs: a message with its keyboard, the side effects to apply and how to present it. The class
 * methods only dispatch, while the free functions above them do the work. Adding is a dialogue in
 * which each step returns the next pending input as a side effect, and the name already given
 * travels inside it, so nothing is remembered here between messages. Functions that wait on the
 * store or on a probe hold the store through a QPointer, because it can be destroyed while they
 * are suspended.
 */
#include "Commands/CustomProviderFeature.h"

#include "Commands/CommandServices.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/ProviderFeature.h"
#include "CustomProviders/CustomProviderStore.h"

#include <QPointer>
#include <QRegularExpression>

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Effect = BridgeSideEffect;

QString uuidText(const QUuid& id) {
    // Gives 36 upper-case characters without braces. A removal button's data is then the 23
    // characters of "provider:custom:remove:" plus 36, which makes 59.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString listingLabel(const std::optional<CustomProviderPreset>& preset) {
    return preset ? toString(*preset) : QStringLiteral("not detected");
}

// Starts from no rows at all, so a question offers nothing but the way out of the dialogue.
BridgeSurfaceKeyboard cancelKeyboard() {
    return BridgeSurfaceKeyboard{
        appendCancelButtonRow({}, QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
}

// Each step of the dialogue is built here. What the bridge should wait for is returned as a
// SetPendingInput effect and not stored, so the reply comes back to handlePendingInput only after
// the caller has applied that effect.
BridgeCommandOutput question(const QString& text, PendingInput awaited, std::optional<QString> toast,
                             Presentation presentation) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.keyboard = cancelKeyboard();
    return commandOutput(std::move(message), {Effect::SetPendingInput{std::move(awaited)}}, std::move(toast),
                         presentation);
}

// Used both for "add" without a name and for the Add button; they differ only in the toast and in
// whether a message is appended or edited.
BridgeCommandOutput nameRequest(std::optional<QString> toast, Presentation presentation) {
    return question(QStringLiteral("Send custom provider name. Send /cancel or tap Cancel to stop."),
                    PendingInput{PendingInput::CustomProviderAddName{}}, std::move(toast), presentation);
}

// A provider named like a built-in one would be dropped again by the next reload of the list.
BridgeCommandOutput builtInNameRefusal(const QString& name) {
    return question(QStringLiteral("Provider name ") + name +
                        QStringLiteral(" belongs to a built-in provider. Send another custom provider name."),
                    PendingInput{PendingInput::CustomProviderAddName{}}, std::nullopt, Presentation::append);
}

// Both ways of giving a name, "/custom_provider add <name>" and the reply to the name question,
// pass through here, so the built-in check cannot be skipped by either. The accepted name is put
// into the pending input, from which handlePendingInput takes it when the command arrives.
BridgeCommandOutput commandRequest(const QString& name, Presentation presentation) {
    // Refused before the command is asked for. The refusal waits for a name again, so the user
    // stays in the dialogue and can just send another one.
    if (CustomProviderStore::isBuiltInName(name))
        return builtInNameRefusal(name);
    return question(
        QStringLiteral("Send CLI execution command for ") + name +
            QStringLiteral(".\nExamples: gemini, npx @google/gemini-cli, codex --profile work\nThe "
                           "whole message is saved as the command."),
        PendingInput{PendingInput::CustomProviderAddCommand{name}}, std::nullopt, presentation);
}

// A context without a store reads as an empty list, which lets the list builders do without a null
// check of their own.
QList<CustomProviderDefinition> allProviders(const CommandContext& context) {
    return context.stores.customProviderStore ? context.stores.customProviderStore->providers()
                                              : QList<CustomProviderDefinition>();
}

// Gives an effect only when the removed provider is the one selected in the bridge configuration;
// otherwise that configuration would go on naming an ID the store no longer has. Removing a
// provider that is not selected leaves the selection alone.
std::optional<Effect> clearedSelection(const QUuid& removed, const CommandContext& context) {
    if (context.bridge.customProviderID != removed)
        return std::nullopt;
    return Effect{Effect::SetCustomProviderID{std::nullopt}};
}

// A write that failed leaves the change in memory only: the user has to know it will not last. Read once
// the change was written, from a store that may have gone meanwhile.
QString withSaveWarning(QString text, const QPointer<CustomProviderStore>& store) {
    // The store is looked at before it is used, and one that has gone counts as a failed save with
    // its own text. The explicit std::optional gives both arms of the conditional the same type.
    const std::optional<QString> error =
        store ? store->lastSaveError() : std::optional(QStringLiteral("the bridge has stopped."));
    if (error)
        text += QStringLiteral("\n\nWarning: the provider list could not be saved, so this change will be "
                               "lost: ") +
                *error;
    return text;
}

BridgeCommandOutput builtInRemovalRefusal(const CustomProviderDefinition& definition,
                                          Presentation presentation) {
    return commandOutput(
        plainMessage(QStringLiteral("Built-in providers cannot be removed: ") + definition.name), {},
        QStringLiteral("Built-in"), presentation);
}

// The reference is taken by value so that it lives in the coroutine frame, but the context is only
// referred to and is read again after the wait. The caller must therefore keep the context alive
// until the task has finished.
QCoro::Task<BridgeCommandOutput> removedByReference(QString reference, const CommandContext& context) {
    const QPointer<CustomProviderStore> store = context.stores.customProviderStore;
    // This is a copy of the definition, so its name can still be shown once the store has dropped
    // the entry.
    const auto found = store ? store->provider(reference) : std::nullopt;
    if (!found)
        co_return commandOutput(plainMessage(QStringLiteral("Provider not found.")), {}, std::nullopt,
                                Presentation::append);
    auto removing = store->remove(found->id);
    if (!co_await std::move(removing))
        co_return builtInRemovalRefusal(*found, Presentation::append);
    QList<BridgeSideEffect> effects;
    if (auto cleared = clearedSelection(found->id, context))
        effects.append(*cleared);
    co_return commandOutput(
        plainMessage(withSaveWarning(QStringLiteral("Provider removed: ") + found->name, store)),
        std::move(effects), std::nullopt, Presentation::append);
}

// The button's counterpart to removedByReference: it edits the message that held the button, adds
// a toast, and shows the remaining providers again. An unknown ID is answered as already removed,
// since a button can outlive its provider, for instance when it is tapped twice.
QCoro::Task<BridgeCommandOutput> removedByID(QUuid id, const CommandContext& context) {
    const QPointer<CustomProviderStore> store = context.stores.customProviderStore;
    const auto found = store ? store->provider(id) : std::nullopt;
    if (!found)
        co_return commandOutput(plainMessage(QStringLiteral("Provider not found.")), {},
                                QStringLiteral("Already removed"), Presentation::edit);
    auto removing = store->remove(id);
    const bool removed = co_await std::move(removing);
    // Checked before the result of the removal, so that a store lost during the wait is reported
    // as unavailable and not as a refusal to remove a built-in provider. The list built below
    // would also come out empty without a store.
    if (!store)
        co_return commandOutput(plainMessage(QStringLiteral("Custom providers are not available.")), {},
                                std::nullopt, Presentation::edit);
    if (!removed)
        co_return builtInRemovalRefusal(*found, Presentation::edit);
    QList<BridgeSideEffect> effects;
    if (auto cleared = clearedSelection(id, context))
        effects.append(*cleared);
    // Built after the removal, so the removed provider is no longer listed. The context may still
    // name it as selected, because the clearing effect is only returned from here, but no entry is
    // left to carry that mark.
    BridgeSurfaceMessage message =
        customProvidersMessage(QStringLiteral("Provider removed: ") + found->name, context);
    message.text = withSaveWarning(message.text, store);
    co_return commandOutput(std::move(message), std::move(effects), QStringLiteral("Removed"),
                            Presentation::edit);
}

// Offers only entries without a builtInAgent, as removing a built-in one would just be refused.
BridgeCommandOutput removalList(const CommandContext& context) {
    QList<CustomProviderDefinition> candidates;
    for (const auto& definition : allProviders(context))
        if (!definition.builtInAgent)
            candidates.append(definition);
    // Also reached when the store is missing or holds nothing but built-in providers. The ordinary
    // list is then shown, so the user still has its Add button.
    if (candidates.isEmpty())
        return commandOutput(
            customProvidersMessage(QStringLiteral("No registered providers to remove."), context), {},
            QStringLiteral("No providers"), Presentation::edit);
    QStringList lines{QStringLiteral("Remove provider:")};
    BridgeSurfaceButtonRows rows;
    // The numbers count the candidates alone and can differ from those in the full list: with two
    // built-in providers listed first, the first custom one is 3 there and 1 here.
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        const auto& definition = candidates[index];
        lines << QString::number(index + 1) + QStringLiteral(". ") + definition.name
              << QStringLiteral("   ") + definition.command;
        // The button carries the provider's ID and not its position, so a tap on an old message
        // still means the same provider after others were added or removed.
        rows.append({regularButton(definition.name,
                                   QStringLiteral("provider:custom:remove:") + uuidText(definition.id))});
    }
    rows.append({regularButton(QStringLiteral("← Providers"), QStringLiteral("status:providers"))});
    BridgeSurfaceMessage message = plainMessage(lines.join(QLatin1Char('\n')));
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return commandOutput(std::move(message), {}, QStringLiteral("Remove provider"), Presentation::edit);
}

// Splits the query at its first run of blanks into a subcommand and an argument. For example, "
// Add  My Tool " gives "add" and "My Tool", which leads straight to the question for the command
// line.
QCoro::Task<CommandResult> handleQuery(QString query, const CommandContext& context) {
    const QString trimmed = query.trimmed();
    const auto list = [&] {
        return commandOutput(customProvidersMessage(QStringLiteral("Providers:"), context), {}, std::nullopt,
                             Presentation::append);
    };
    if (trimmed.isEmpty())
        co_return list();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QRegularExpressionMatch gap = blanks.match(trimmed);
    // Only the subcommand is lowered for the comparisons below. The argument keeps its case and
    // inner blanks, because it can become the provider's name.
    const QString subcommand = (gap.hasMatch() ? trimmed.left(gap.capturedStart()) : trimmed).toLower();
    const QString argument = gap.hasMatch() ? trimmed.mid(gap.capturedEnd()).trimmed() : QString();

    if (subcommand == QLatin1String("add")) {
        if (argument.isEmpty())
            co_return nameRequest(std::nullopt, Presentation::append);
        // Everything after "add" is the name, so a command line cannot be given in the same
        // message; it is asked for next.
        co_return commandRequest(argument, Presentation::summarizeThenAppend);
    }
    if (subcommand == QLatin1String("use") || subcommand == QLatin1String("select")) {
        const auto found = context.stores.customProviderStore
                               ? context.stores.customProviderStore->provider(argument)
                               : std::nullopt;
        if (!found)
            co_return commandOutput(plainMessage(QStringLiteral("Provider not found: ") + argument), {},
                                    std::nullopt, Presentation::append);
        auto selection = customProviderSelectionOutput(found->id, context, Presentation::append);
        co_return co_await selection;
    }
    if (subcommand == QLatin1String("remove") || subcommand == QLatin1String("delete")) {
        auto removing = removedByReference(argument, context);
        co_return co_await std::move(removing);
    }
    // An unknown subcommand is not an error: it shows the same list as an empty query.
    co_return list();
}

// Last step of the dialogue: probe the command, store the provider with the probe's result, then
// select it if a preset was found. Name and command are held by value because they are needed
// after the first wait, while the context must outlive the whole task. The store is checked again
// after each wait on the probe or on the write.
QCoro::Task<CommandResult> registered(QString name, QString command, const CommandContext& context) {
    const QPointer<CustomProviderStore> store = context.stores.customProviderStore;
    if (!store || !context.services)
        co_return std::unexpected(CommandError{QStringLiteral("Custom providers are not available.")});
    // The probe comes before the store is touched, so that provider and result are saved together
    // in one call. A probe that detects nothing does not stop the registration.
    auto probing = context.services->agents.probeCustomProvider(name, command);
    const CustomProviderProbeResult probe = co_await probing;
    // The probe runs for seconds; the runtime, and its store with it, may go meanwhile.
    if (!store)
        co_return std::unexpected(CommandError{QStringLiteral("Custom providers are not available.")});
    auto adding = store->add(name, command, probe);
    const auto added = co_await std::move(adding);
    // The write waits for the memory, which the runtime's end does not.
    if (!store)
        co_return std::unexpected(CommandError{QStringLiteral("Custom providers are not available.")});
    if (!added)
        co_return std::unexpected(CommandError{description(added.error())});
    // Refers into the local result, not into the store's list, so it stays valid across the later
    // wait for the selection.
    const CustomProviderDefinition& definition = *added;

    const QString detail =
        definition.detectedPreset
            ? QStringLiteral("Detected: ") + presetLabel(*definition.detectedPreset)
            : QStringLiteral("Probe failed. Saved provider, but it is not runnable until a "
                             "preset is detected.\n") +
                  probeAttemptsSummary(probe);
    const QString text =
        withSaveWarning(QStringLiteral("Provider saved: ") + definition.name + QStringLiteral("\nCommand: ") +
                            definition.command + QLatin1Char('\n') + detail,
                        store);
    // Without a preset the provider is saved but not selected, and the list is shown instead. The
    // pending input is cleared all the same, because the dialogue is over.
    if (!definition.detectedPreset)
        co_return commandOutput(customProvidersMessage(text, context), {Effect::ClearPendingInput{}},
                                std::nullopt, Presentation::append);
    // Selecting is left to the function that also serves "use" and the buttons. Its text, keyboard
    // and side effects are merged into this answer, while its toast and presentation are not taken
    // over.
    auto selecting = customProviderSelectionOutput(definition.id, context, Presentation::append);
    const BridgeCommandOutput selection = co_await selecting;
    BridgeSurfaceMessage message = plainMessage(text + QStringLiteral("\n\n") + selection.message.text);
    message.keyboard = selection.message.keyboard;
    // Clearing the pending input goes first, followed by the effects of the selection in their own
    // order.
    QList<BridgeSideEffect> effects{Effect::ClearPendingInput{}};
    effects.append(selection.sideEffects);
    co_return commandOutput(std::move(message), std::move(effects), std::nullopt, Presentation::append);
}

} // namespace

QString probeAttemptsSummary(const std::optional<CustomProviderProbeResult>& probe) {
    // No probe and a probe without attempts are treated alike: there is nothing to quote, so
    // advice is returned instead of an empty text.
    if (!probe || probe->attempts.isEmpty())
        return QStringLiteral("Run the provider probe again after updating the command.");
    QList<CustomProviderProbeAttempt> chosen;
    for (const auto& attempt : probe->attempts)
        if (!attempt.succeeded)
            chosen.append(attempt);
    if (chosen.isEmpty())
        chosen = probe->attempts;
    QStringList lines;
    // QList::first needs a count within the size, hence the minimum. With five attempts of which
    // two failed, both failures are quoted; if none had failed, the first three would be.
    for (const auto& attempt : chosen.first(std::min<qsizetype>(3, chosen.size())))
        lines.append(QStringLiteral("- ") + attempt.commandLine + QStringLiteral(": ") + attempt.summary);
    return lines.join(QLatin1Char('\n'));
}

// Makes one button row for Add and Remove, then one for each provider, and passes them on for the
// Cancel button. The header is free text, which lets callers put the outcome of an action above
// the refreshed list.
BridgeSurfaceMessage customProvidersMessage(const QString& header, const CommandContext& context) {
    const auto providers = allProviders(context);
    BridgeSurfaceButtonRows rows{
        {regularButton(QStringLiteral("Add"), QStringLiteral("provider:custom:add")),
         regularButton(QStringLiteral("Remove"), QStringLiteral("provider:custom:remove-list"))}};
    QString text;
    if (providers.isEmpty()) {
        text = header + QStringLiteral("\nNo providers yet.\nAdd one with the Add button.");
    } else {
        QStringList entries;
        for (qsizetype index = 0; index < providers.size(); ++index) {
            const auto& definition = providers[index];
            // Marks the selected provider twice, with " selected" in the text and " *" on its
            // button. A selected second entry starts with "2. Name selected", followed by indented
            // lines for command and preset.
            const bool selected = context.bridge.customProviderID == definition.id;
            entries.append(QString::number(index + 1) + QStringLiteral(". ") + definition.name +
                           (selected ? QStringLiteral(" selected") : QString()) +
                           QStringLiteral("\n   command: ") + definition.command +
                           QStringLiteral("\n   preset: ") + listingLabel(definition.detectedPreset));
            rows.append({regularButton(definition.name + (selected ? QStringLiteral(" *") : QString()),
                                       QStringLiteral("provider:custom:use:") + uuidText(definition.id))});
        }
        text = header + QLatin1Char('\n') + entries.join(QLatin1Char('\n')) +
               QStringLiteral("\n\nTap a provider to use it.");
    }
    BridgeSurfaceMessage message = plainMessage(text);
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return message;
}

// The command can arrive in its own form or as a generic custom command with this name. handle()
// tests for the same two forms, so a change to one has to be made in the other.
bool CustomProviderFeature::canHandle(const TelegramBridgeCommand& command) const {
    if (std::holds_alternative<TelegramBridgeCommand::CustomProvider>(command.value))
        return true;
    const auto* custom = std::get_if<TelegramBridgeCommand::Custom>(&command.value);
    return custom && custom->name == QLatin1String("custom_provider");
}

QCoro::Task<CommandResult> CustomProviderFeature::handle(TelegramBridgeCommand command,
                                                         const CommandContext& context) {
    std::optional<QString> query;
    if (const auto* provider = std::get_if<TelegramBridgeCommand::CustomProvider>(&command.value))
        query = provider->query;
    else if (const auto* custom = std::get_if<TelegramBridgeCommand::Custom>(&command.value);
             custom && custom->name == QLatin1String("custom_provider"))
        query = custom->arguments;
    else
        co_return std::optional<BridgeCommandOutput>();
    // A command without a query is passed on as an empty one, which shows the list.
    auto task = handleQuery(query.value_or(QString()), context);
    co_return co_await task;
}

// Has to name the same five actions as the handler below: one accepted here but not handled there
// would produce no output.
bool CustomProviderFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ProviderCustomProviders>(action.value) ||
           std::holds_alternative<CallbackAction::ProviderCustomProviderAdd>(action.value) ||
           std::holds_alternative<CallbackAction::ProviderCustomProviderRemoveList>(action.value) ||
           std::holds_alternative<CallbackAction::ProviderCustomProviderUse>(action.value) ||
           std::holds_alternative<CallbackAction::ProviderCustomProviderRemove>(action.value);
}

// Button presses change the message they belong to, so the calls made here use the edit
// presentation or helpers that edit. The pointers taken from the action stay valid across the
// waits because the action is a by-value parameter of the coroutine.
QCoro::Task<CommandResult> CustomProviderFeature::handle(CallbackAction action,
                                                         const CommandContext& context) {
    if (std::holds_alternative<CallbackAction::ProviderCustomProviders>(action.value))
        co_return providerListOutput(context, Presentation::edit);
    if (std::holds_alternative<CallbackAction::ProviderCustomProviderAdd>(action.value))
        co_return nameRequest(QStringLiteral("Add provider"), Presentation::edit);
    if (std::holds_alternative<CallbackAction::ProviderCustomProviderRemoveList>(action.value))
        co_return removalList(context);
    if (const auto* use = std::get_if<CallbackAction::ProviderCustomProviderUse>(&action.value)) {
        auto selection = customProviderSelectionOutput(use->providerID, context, Presentation::edit);
        co_return co_await selection;
    }
    if (const auto* remove = std::get_if<CallbackAction::ProviderCustomProviderRemove>(&action.value)) {
        auto removing = removedByID(remove->providerID, context);
        co_return co_await std::move(removing);
    }
    co_return std::optional<BridgeCommandOutput>();
}

// Continues the dialogue from the state the bridge hands back. A reply "mytool" to the name
// question leads to the command question with "mytool" in the pending input; a reply "mytool
// --fast" to that one then registers the provider under the kept name. Pending inputs of other
// kinds give no output.
QCoro::Task<CommandResult> CustomProviderFeature::handlePendingInput(PendingInput pending, QString text,
                                                                     const CommandContext& context) {
    const QString reply = text.trimmed();
    if (std::holds_alternative<PendingInput::CustomProviderAddName>(pending.value)) {
        // A blank reply repeats the question with the same pending input, so the dialogue neither
        // advances nor ends.
        if (reply.isEmpty())
            co_return question(QStringLiteral("Provider name is empty. Send custom provider name."),
                               PendingInput{PendingInput::CustomProviderAddName{}}, std::nullopt,
                               Presentation::append);
        co_return commandRequest(reply, Presentation::summarizeThenAppend);
    }
    if (const auto* awaiting = std::get_if<PendingInput::CustomProviderAddCommand>(&pending.value)) {
        if (reply.isEmpty())
            co_return question(QStringLiteral("CLI command is empty. Send the command to launch ") +
                                   awaiting->name + QLatin1Char('.'),
                               PendingInput{PendingInput::CustomProviderAddCommand{awaiting->name}},
                               std::nullopt, Presentation::append);
        // The reply is used whole apart from its outer blanks, so options and inner spacing reach
        // the probe as typed.
        auto task = registered(awaiting->name, reply, context);
        co_return co_await task;
    }
    co_return std::optional<BridgeCommandOutput>();
}

} // namespace corvane
