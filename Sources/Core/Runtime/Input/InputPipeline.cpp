/*
 * Takes a typed text to the one place that should answer it and turns the result into an outcome
 * for the front. A submitted input is parsed, offered to waiting questions if it is no command,
 * and otherwise dispatched to the registry; a feature's output then has its side effects applied
 * before it is shown or put in place of its question. The pending inputs, script inputs and agent
 * decisions are shared state keyed by conversation id. The work suspends at several points, and
 * the pipeline may be destroyed meanwhile, so its life is checked again before members are used.
 */
#include "Runtime/Input/InputPipeline.h"

#include "Commands/CommandRegistry.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/HelpFeature.h"
#include "Commands/ProviderFailureMessages.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Input/SideEffectApplier.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/Questions/ScriptInputs.h"

#include <QPointer>

namespace corvane {

namespace {

const QString failurePrefix = QStringLiteral("Failed to process message: ");

} // namespace

InputPipeline::InputPipeline(const CommandRegistry& registry, SideEffectApplier& sideEffects,
                             PendingInputs& pendingInputs, ScriptInputs& scriptInputs,
                             ProviderDecisions& decisions, BridgeLog& log, Hooks hooks, QObject* parent)
    : QObject(parent), m_registry(registry), m_sideEffects(sideEffects), m_pendingInputs(pendingInputs),
      m_scriptInputs(scriptInputs), m_decisions(decisions), m_log(log), m_hooks(std::move(hooks)) {}

bool InputPipeline::isCommandText(const QString& text) {
    // The leading slash is looked for in the untrimmed text, the further slash in the first word
    // alone. "/run ls /tmp" is a command, because its second slash comes after a space;
    // "/usr/bin/env x" is not, because its first word has another slash at index 4.
    const QString firstWord = text.trimmed().section(QLatin1Char(' '), 0, 0);
    return text.startsWith(QLatin1Char('/')) && firstWord.indexOf(QLatin1Char('/'), 1) < 0;
}

// Only asks and consumes nothing, so a front may call it before it submits the text.
bool InputPipeline::waitsForText(const Conversation& conversation) const {
    const QString id = conversation.id();
    return m_pendingInputs.input(id).has_value() || m_scriptInputs.waitsForInput(id) ||
           m_decisions.textRequestTitle(id).has_value();
}

InputWaits InputPipeline::waits(const Conversation& conversation) const {
    // The callbacks look up the state when they are called, not when they are made. They hold a
    // copy of the conversation but a bare pointer to this pipeline, so they must not be used after
    // it is gone.
    return InputWaits{
        .chatWaitsForText = [this, conversation] { return waitsForText(conversation); },
        .namesStoredScript =
            [this](const QString& name) {
                // Without the hook no name counts as a stored script.
                return m_hooks.namesStoredScript && m_hooks.namesStoredScript(name);
            },
    };
}

QString InputPipeline::notHandledText(const TelegramBridgeCommand& command, BridgeCommandSurface surface) {
    if (const auto* unknown = std::get_if<TelegramBridgeCommand::Unknown>(&command.value))
        return unknown->message + QStringLiteral("\n\n") + helpText(surface);
    return QStringLiteral("Command is not handled by the active feature registry.\n\n") + helpText(surface);
}

quint64 InputPipeline::cancellationRevision() const {
    // Without the hook the stamp and the later reading are both 0, so no prompt is taken for a
    // cancelled one.
    return m_hooks.cancellationRevision ? m_hooks.cancellationRevision() : 0;
}

QCoro::Task<InputPipeline::Outcome> InputPipeline::submit(InboundInput input, BridgeConfig config) {
    // The input and config are taken by value and live in the coroutine's frame; the pipeline does
    // not, hence the guarded pointer.
    QPointer<InputPipeline> self(this);
    const QString conversationID = input.conversation.id();
    const QString text = input.text;
    Outcome outcome;
    outcome.command = TelegramBridgeCommand::parse(text);
    const bool commandText = isCommandText(text);

    // /cancel drops what the conversation waits for before the command itself runs.
    if (std::holds_alternative<TelegramBridgeCommand::Cancel>(outcome.command.value)) {
        // Removed before the context is made below, so the cancel command does not see the dropped
        // input as still pending.
        m_pendingInputs.take(conversationID);
        m_scriptInputs.cancelPendingScriptInputs(conversationID);
    }

    // A plain text answers what waits for this conversation first: a script's question, then an agent's
    // question that takes text, then a command's follow-up question.
    if (!commandText && answerQuestion(conversationID, text, outcome))
        co_return outcome;

    CommandResult result;
    // Read only after scripts and agents have declined the text, since either may hold a question
    // in the same conversation.
    const bool answersPendingInput = !commandText && m_pendingInputs.input(conversationID);
    if (answersPendingInput) {
        outcome.route = Route::pendingInput;
        // Where the question was shown, before answering it forgets that; the question is handed over,
        // and a feature that wants more asks again.
        outcome.questionHost = m_pendingInputs.host(conversationID);
        // Taken before the dispatch suspends: a second text that arrives while the feature works
        // must not answer the same question again.
        const PendingInput pending = *m_pendingInputs.take(conversationID);
        auto context = m_hooks.makeContext(input, config, pending);
        result = co_await m_registry.dispatchPendingInput(pending, text, std::move(context));
    } else if (std::holds_alternative<TelegramBridgeCommand::Ask>(outcome.command.value) &&
               input.cancellationRevision && *input.cancellationRevision != cancellationRevision()) {
        // The prompt was cancelled while its front still held it: it ends before its run, as the run
        // itself would end before its agent, and its files go with it rather than to the next prompt.
        if (!input.attachments.isEmpty() && m_hooks.dropAttachments)
            m_hooks.dropAttachments(conversationID, input.attachments);
        // Only a plain prompt with a stamp can end here. Stamped at revision 4 and submitted at
        // revision 5, it is answered as cancelled and no feature sees it; commands go on
        // regardless.
        outcome.reply = plainMessage(providerRunCancelledMessage(
            m_hooks.agentName ? m_hooks.agentName() : displayName(config.provider)));
        co_return outcome;
    } else {
        // A command is shown what is pending but does not consume it, so the question still waits
        // afterwards unless the command's effects clear it.
        auto context = m_hooks.makeContext(input, config, m_pendingInputs.input(conversationID));
        result = co_await m_registry.dispatchCommand(outcome.command, std::move(context));
    }
    // The guard is tested before the result, because the lines below use members. An empty outcome
    // has no reply to show.
    if (!self)
        co_return Outcome();

    if (!result)
        co_return failedOutcome(std::move(outcome), result.error().description());
    // The result has two layers: an error means that the feature failed, an empty value that none
    // answered. For a pending input the latter stays silent, and its question has already been
    // taken.
    if (!*result) {
        if (!answersPendingInput)
            outcome.reply = plainMessage(notHandledText(outcome.command, input.conversation.front()));
        co_return outcome;
    }
    auto answering = answer(std::move(outcome), std::move(**result), input.conversation, answersPendingInput,
                            std::move(config));
    co_return co_await std::move(answering);
}

bool InputPipeline::answerQuestion(const QString& conversationID, const QString& text, Outcome& outcome) {
    auto scriptReply = m_scriptInputs.answerTypedReply(conversationID, text);
    if (scriptReply.consumed) {
        outcome.route = Route::scriptQuestion;
        outcome.reply = std::move(scriptReply.reply);
        return true;
    }
    // An agent's question leaves the reply empty: the text is passed to the decision and there is
    // nothing to show here.
    if (m_decisions.answerTextReply(conversationID, text)) {
        outcome.route = Route::agentQuestion;
        return true;
    }
    return false;
}

InputPipeline::Outcome InputPipeline::failedOutcome(Outcome outcome, const QString& description) {
    // Redacted once, before use, so the log and the chat get the same cleaned text.
    const QString failure = failurePrefix + m_log.redacted(description);
    m_log.append(BridgeLogEntry::Kind::error, failure);
    outcome.failed = true;
    outcome.reply = plainMessage(failure);
    return outcome;
}

QCoro::Task<InputPipeline::Outcome> InputPipeline::answer(Outcome outcome, BridgeCommandOutput featureOutput,
                                                          Conversation conversation, bool answersPendingInput,
                                                          BridgeConfig config) {
    QPointer<InputPipeline> self(this);
    const QString conversationID = conversation.id();
    BridgeCommandOutput output = co_await m_sideEffects.applyOutput(std::move(featureOutput), conversationID);
    if (!self)
        co_return Outcome();
    // Done after the side effects, since a failed save swaps the whole output for its own message,
    // whose text has to be redacted too.
    output.message.text = m_log.redacted(output.message.text);

    using Presentation = BridgeCommandOutput::Presentation;
    const std::optional<PendingInputHost>& host = outcome.questionHost;
    // An edit takes the question's place; an appended answer does so only if the question's host
    // is known and the answer brings buttons. An appended answer without buttons becomes a new
    // message, and so does the output of a plain command, even one marked as an edit.
    outcome.replacesQuestion =
        answersPendingInput &&
        (output.presentation == Presentation::edit ||
         (output.presentation == Presentation::append && host && output.message.keyboard));
    // Copied, not moved: the message is still needed below, as the edit or as the reply.
    outcome.output = output;
    if (outcome.replacesQuestion && host && host->telegramMessageID && conversation.isTelegram() &&
        m_hooks.editTelegramQuestion) {
        auto editing =
            m_hooks.editTelegramQuestion(conversationID, *host->telegramMessageID, output.message, config);
        const auto edited = co_await std::move(editing);
        if (!self)
            co_return Outcome();
        // The reply stays empty, or the front would show the same answer a second time.
        if (edited)
            co_return outcome;
        // A refused edit becomes a failure reply; the side effects applied above are not undone.
        co_return failedOutcome(std::move(outcome), edited.error());
    }
    outcome.reply = std::move(output.message);
    co_return outcome;
}

} // namespace corvane
