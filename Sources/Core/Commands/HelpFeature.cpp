/*
 * Builds the help text of each surface from the command table's lines, a fixed block of tips and
 * the build label, and returns the one that fits the surface the command came from. The texts are
 * composed on the first request and then reused.
 */
#include "Commands/HelpFeature.h"

#include "Commands/BuildStamp.h"
#include "Vocabulary/BridgeSlashCommand.h"

#include <array>

namespace corvane {

namespace {

QString composeHelpText(BridgeCommandSurface surface) {
    return QStringLiteral("Commands:\n") + helpLines(surface).join(QLatin1Char('\n')) +
           QStringLiteral(
               "\n(plain text) send prompt to selected provider in selected project\n\nTips:\n"
               "- select project first via /projects.\n"
               "- prompts run as fresh one-shot provider turns.\n"
               "- local turns require selecting a registered endpoint via /provider local-llm.\n"
               "- in group chats, if plain text is ignored, mention @botusername with the prompt.\n"
               "\nbuild: ") +
           buildLabel();
}

} // namespace

QString helpText(BridgeCommandSurface surface) {
    // Made of the command table and the build's stamp alone, so each front's text is composed once.
    static_assert(int(BridgeCommandSurface::app) == 0 && int(BridgeCommandSurface::cli) == 2);
    // The surface is cast to an index below, so the order here must follow the enum's values: cli
    // is 2 and picks the third text. A surface added to the enum needs its text added here, or the
    // index runs past the array.
    static const std::array texts{composeHelpText(BridgeCommandSurface::app),
                                  composeHelpText(BridgeCommandSurface::telegram),
                                  composeHelpText(BridgeCommandSurface::cli)};
    return texts[size_t(surface)];
}

bool HelpFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Help>(command.value);
}

QCoro::Task<CommandResult> HelpFeature::handle(TelegramBridgeCommand command, const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    BridgeCommandOutput output;
    output.message.text = helpText(context.surface);
    output.sideEffects = {BridgeSideEffect::ClearPendingInput{}};
    co_return output;
}

} // namespace corvane
