/*
 * Lists the user's scripts, pages through them, removes them and prints the command lines to paste
 * into BotFather. The scripts service builds the panels and does the removal, while this code
 * picks the call and how its answer is shown. Typed commands append a message; paging and a
 * successful removal edit the panel in place. No state is kept here, so each panel is requested
 * anew from the service.
 */
#include "Commands/ScriptsFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Vocabulary/BridgeSlashCommand.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// Shared by the typed command, which passes no toast, and the panel button, which does. Both
// append, so a panel that led here stays as it is.
BridgeCommandOutput botFatherTemplate(std::optional<QString> toast) {
    BridgeSurfaceMessage message =
        plainMessage(QStringLiteral("Copy the next message into BotFather after /setcommands."));
    // A message of its own, so that it can be copied whole.
    message.followUpTexts = {botFatherCommandLines().join(QLatin1Char('\n'))};
    return commandOutput(std::move(message), {}, std::move(toast), Presentation::append);
}

} // namespace

bool ScriptsFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Scripts>(command.value) ||
           std::holds_alternative<TelegramBridgeCommand::BotFatherCommands>(command.value);
}

QCoro::Task<CommandResult> ScriptsFeature::handle(TelegramBridgeCommand command,
                                                  const CommandContext& context) {
    if (!canHandle(command) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    if (std::holds_alternative<TelegramBridgeCommand::BotFatherCommands>(command.value))
        co_return botFatherTemplate(std::nullopt);
    co_return commandOutput(context.services->scripts.listMessage(0), {}, std::nullopt, Presentation::append);
}

// The handler tests the first three kinds and treats what is left as the BotFather button, so a
// kind added here without a branch there would be answered with the template.
bool ScriptsFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::CustomCommandPage>(action.value) ||
           std::holds_alternative<CallbackAction::CustomCommandRemove>(action.value) ||
           std::holds_alternative<CallbackAction::CustomCommandRemoveList>(action.value) ||
           std::holds_alternative<CallbackAction::CustomCommandBotFatherTemplate>(action.value);
}

QCoro::Task<CommandResult> ScriptsFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!canHandle(action) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto& scripts = context.services->scripts;
    if (const auto* page = std::get_if<CallbackAction::CustomCommandPage>(&action.value))
        co_return commandOutput(scripts.listMessage(page->page), {}, std::nullopt, Presentation::edit);
    if (const auto* remove = std::get_if<CallbackAction::CustomCommandRemove>(&action.value)) {
        auto removing = scripts.removeByID(remove->commandID);
        // Two results are nested here. An empty outer value is answered as an expired list, an
        // inner error holds the reason of the failure, and an inner value is the text put after
        // "Removed " in the toast.
        const ScriptRemoval removed = co_await std::move(removing);
        if (!removed)
            co_return commandOutput(BridgeSurfaceMessage(), {}, QStringLiteral("List expired. Run /scripts."),
                                    Presentation::edit);
        // Appended instead of edited, so the removal list stays in place for another try.
        if (!*removed)
            co_return commandOutput(
                plainMessage(QStringLiteral("Failed to remove script: ") + removed->error()), {},
                QStringLiteral("Remove failed."), Presentation::append);
        // Built after the await, so the list is requested once the removal has finished, and the
        // next script can be removed from the same message.
        co_return commandOutput(scripts.removePromptMessage(), {}, QStringLiteral("Removed ") + **removed,
                                Presentation::edit);
    }
    if (std::holds_alternative<CallbackAction::CustomCommandRemoveList>(action.value))
        co_return commandOutput(scripts.removePromptMessage(), {}, QStringLiteral("Remove script"),
                                Presentation::edit);
    co_return botFatherTemplate(QStringLiteral("BotFather template"));
}

} // namespace corvane
