/*
 * Turns chat text into an agent run. The command path and the pending path meet in execute(),
 * which derives a reply context from the inbound message when the context brings none, waits for
 * the ask service and returns its reply as a new message. An empty prompt is answered with a
 * SetPendingInput effect instead, and the text that follows comes in through handlePendingInput().
 */
#include "Commands/AskFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

namespace {

// Sets the AskPrompt wait anew with each refusal, so two blank texts in a row still leave the chat
// waiting for a prompt.
BridgeCommandOutput askAgain(const QString& text) {
    return commandOutput(plainMessage(text), {BridgeSideEffect::SetPendingInput{PendingInput::AskPrompt{}}},
                         std::nullopt, BridgeCommandOutput::Presentation::append);
}

// The prompt runs as typed; trimming only decides whether there is one.
QCoro::Task<BridgeCommandOutput> execute(QString prompt, const CommandContext& context) {
    const auto services = context.services; // kept alive across the run
    std::optional<QString> replyContext = context.replyContext;
    // A reply context already supplied wins; the inbound message is consulted only in its absence.
    if (!replyContext && context.inboundMessage)
        replyContext = services->ask.telegramReplyContext(*context.inboundMessage);
    BridgeSurfaceMessage reply = co_await services->ask.execute(
        std::move(prompt), context.conversationID, std::move(replyContext), false, std::nullopt, false);
    co_return commandOutput(std::move(reply), {}, std::nullopt, BridgeCommandOutput::Presentation::append);
}

} // namespace

bool AskFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Ask>(command.value);
}

QCoro::Task<CommandResult> AskFeature::handle(TelegramBridgeCommand command, const CommandContext& context) {
    const auto* ask = std::get_if<TelegramBridgeCommand::Ask>(&command.value);
    if (!ask || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    if (!ask->prompt || ask->prompt->trimmed().isEmpty())
        co_return askAgain(QStringLiteral("Send prompt text.\nSend /help to reset."));
    co_return co_await execute(*ask->prompt, context);
}

QCoro::Task<CommandResult> AskFeature::handlePendingInput(PendingInput pending, QString text,
                                                          const CommandContext& context) {
    if (!std::holds_alternative<PendingInput::AskPrompt>(pending.value) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    // On this path the trimmed text is what runs, while handle() passes the prompt on as it
    // received it.
    const QString prompt = text.trimmed();
    if (prompt.isEmpty())
        co_return askAgain(QStringLiteral("Prompt is empty. Send prompt text."));
    co_return co_await execute(prompt, context);
}

} // namespace corvane
