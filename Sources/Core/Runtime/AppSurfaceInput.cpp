/*
 * Takes a text typed in the window from input to answer. submit logs and mirrors it, echoes it if
 * it starts a run, and then sends it down one of three paths: the log panel, the pending question,
 * or a command or prompt for the registry. Output passes through the side effects before it is
 * shown through the replies object. The returned outcome is filled only where an answer takes the
 * place of an earlier message; otherwise it is empty.
 */
#include "Runtime/AppSurfaceInput.h"

#include "Commands/CommandRegistry.h"
#include "Runtime/AppSurfaceReplies.h"
#include "Runtime/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/PendingInputs.h"
#include "Runtime/SideEffectApplier.h"
#include "Telegram/TelegramWireTypes.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Presentation = BridgeSurfaceEvent::Presentation;

// Of the Telegram settings only the bot token counts as secret; the other fields are shown as
// typed.
bool asksForSecret(const std::optional<PendingInput>& pending) {
    if (!pending)
        return false;
    if (const auto* settings = std::get_if<PendingInput::TelegramSettings>(&pending->value))
        return settings->field == PendingInput::TelegramSettingsField::botToken;
    // An endpoint's configuration line may carry its API key.
    return std::holds_alternative<PendingInput::LocalModelAddConfig>(pending->value) ||
           std::holds_alternative<PendingInput::LocalModelAddPresetConfig>(pending->value);
}

// Wraps the window's text as a private Telegram message, the form the command context takes its
// inbound message in. The message ID is the current time in seconds, and a quote becomes the
// message replied to, in the same chat.
std::shared_ptr<const TelegramMessage> inboundMessage(const QString& text,
                                                      const std::optional<QString>& quote) {
    auto message = std::make_shared<TelegramMessage>();
    message->chat.type = QStringLiteral("private");
    message->text = text;
    message->messageID = QDateTime::currentSecsSinceEpoch();
    if (quote) {
        TelegramQuotedMessage quoted;
        quoted.chat = message->chat;
        quoted.text = *quote;
        message->replyToMessage = quoted;
    }
    return message;
}

QString failureText(const CommandError& error) {
    return QStringLiteral("Failed to process message: ") + error.description();
}

} // namespace

AppSurfaceInput::AppSurfaceInput(const CommandRegistry& registry, SideEffectApplier& sideEffects,
                                 PendingInputs& pendingInputs, AppSurfaceReplies& replies, BridgeLog& log,
                                 Hooks hooks, QObject* parent)
    : QObject(parent), m_registry(registry), m_sideEffects(sideEffects), m_pendingInputs(pendingInputs),
      m_replies(replies), m_log(log), m_hooks(std::move(hooks)) {}

// A slash command is shown in full even while a secret is awaited, since submit does not treat it
// as the answer. A 12-character token becomes "(hidden: 12 characters)".
QString AppSurfaceInput::shownInput(const QString& text, const std::optional<PendingInput>& pending) {
    if (text.startsWith(QLatin1Char('/')) || !asksForSecret(pending))
        return text;
    return QStringLiteral("(hidden: ") + QString::number(text.size()) + QStringLiteral(" characters)");
}

QCoro::Task<BridgeSurfaceActionOutcome> AppSurfaceInput::submit(QString text,
                                                                std::optional<QString> quotedText) {
    // This object may be destroyed while the coroutine is suspended. After each co_await the
    // pointer is tested before any member is used, and a new suspension point needs the same test.
    QPointer<AppSurfaceInput> self(this);
    const QString chatID = BridgeRuntimeModel::appSurfaceChatID;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        m_replies.emitMessage(BridgeSurfaceMessage{.text = QStringLiteral("Send a command or prompt.")},
                              Kind::generic, Presentation::append());
        co_return BridgeSurfaceActionOutcome();
    }
    // A quote that is blank after trimming counts as no quote.
    std::optional<QString> quote = quotedText ? std::optional(quotedText->trimmed()) : std::nullopt;
    if (quote && quote->isEmpty())
        quote.reset();

    // Has to be worked out while the question is still pending: once the input is taken, nothing
    // would tell that the text is a secret.
    const QString shown = shownInput(trimmed, m_pendingInputs.input(chatID));
    m_log.append(BridgeLogEntry::Kind::inbound, shown);

    const TelegramBridgeCommand command = TelegramBridgeCommand::parse(trimmed);
    const bool isSlash = trimmed.startsWith(QLatin1Char('/'));
    // A plain text that arrives while a question waits is an answer, so it must not be echoed as a
    // new prompt.
    const bool waiting =
        m_pendingInputs.input(chatID) || (m_hooks.hasWaitingQuestion && m_hooks.hasWaitingQuestion());
    // Custom script commands are not registered yet, so every slash word that names no built-in command
    // starts a run of its own.
    const bool startsRun =
        isSlash ? std::holds_alternative<TelegramBridgeCommand::Custom>(command.value) : !waiting;
    // The echo carries the text unmasked. That cannot show the answer to a secret question,
    // because a plain text gets here only when no input is pending.
    if (startsRun) {
        BridgeSurfaceMessage echo;
        echo.text = trimmed;
        echo.replyContext = quote;
        // Attachments go with prompts only; a slash command leaves them out of its echo.
        if (!isSlash && m_hooks.pendingAttachments)
            echo.attachments = m_hooks.pendingAttachments();
        m_replies.emitMessage(echo, isSlash ? Kind::slashCommandSubmitted : Kind::promptSubmitted,
                              Presentation::append());
    }

    // Mirrors the masked form, and waits for it so that the submission is handed on before any
    // answer to it.
    co_await m_replies.mirrorSubmission(shown);
    if (!self)
        co_return BridgeSurfaceActionOutcome();

    // Loaded after the wait, so a setting changed in the meantime already applies to this command.
    const BridgeConfig config = m_hooks.loadConfig();
    const auto inbound = inboundMessage(trimmed, quote);

    // Answered from the hook without the registry, and a pending question stays open.
    if (trimmed == QLatin1String("/logs")) {
        const auto messages = AppSurfaceReplies::expandFollowUpMessages(m_hooks.logsPanelMessage());
        m_replies.logOutboundMessages(messages);
        m_replies.mirrorResponses(messages, m_replies.assignInteractionHostKeys(messages, Kind::generic));
        co_return BridgeSurfaceActionOutcome();
    }
    // Clears the open questions first, then carries on to the ordinary dispatch below, which
    // produces the reply.
    if (std::holds_alternative<TelegramBridgeCommand::Cancel>(command.value)) {
        m_pendingInputs.take(chatID);
        if (m_hooks.cancelPendingScriptInputs)
            m_hooks.cancelPendingScriptInputs();
    }

    // The window's pending question: a free text answers it, handed over and removed first.
    if (!isSlash && m_pendingInputs.input(chatID)) {
        // Read while the question is still pending; it decides below where the answer is placed.
        const std::optional<PendingInputHost> host = m_pendingInputs.host(chatID);
        const PendingInput pending = *m_pendingInputs.take(chatID);
        CommandContext context = m_hooks.makeContext(chatID, config, inbound, pending);
        auto dispatch =
            withThrowsAsErrors(m_registry.dispatchPendingInput(pending, trimmed, std::move(context)));
        const CommandResult result = co_await std::move(dispatch);
        if (!self)
            co_return BridgeSurfaceActionOutcome();
        // The result has two layers: an error, or a success that may hold no output. The failure
        // text is redacted once, before it reaches the log, the mirror and the window.
        if (!result) {
            const QString failure = m_log.redacted(failureText(result.error()));
            m_log.append(BridgeLogEntry::Kind::error, failure);
            m_replies.mirrorInput(failure);
            m_replies.emitMessage(BridgeSurfaceMessage{.text = failure}, Kind::error, Presentation::append());
            co_return BridgeSurfaceActionOutcome();
        }
        // Handled without output: there is no answer to mirror, so the reply target kept for it is
        // dropped.
        if (!*result) {
            m_replies.forgetPendingMirrorReplyTo();
            co_return BridgeSurfaceActionOutcome();
        }
        const BridgeCommandOutput output = co_await m_sideEffects.applyOutput(**result, chatID);
        if (!self)
            co_return BridgeSurfaceActionOutcome();

        // An edit replaces the question, and so does an appended message with a keyboard if the
        // question had a host. Both also need a replacement key; without one the answer is
        // appended further down.
        const bool replacesQuestion = output.presentation == BridgeCommandOutput::Presentation::edit ||
                                      (output.presentation == BridgeCommandOutput::Presentation::append &&
                                       output.message.keyboard && host);
        const std::optional<QString> replacementKey = host ? host->appReplacementKey : std::nullopt;
        // A question asked again stays where the first one was shown, so its answer replaces it too.
        if (output.setsPendingInput() && replacementKey && m_pendingInputs.input(chatID))
            m_pendingInputs.setHost(chatID, *host);

        const auto messages = AppSurfaceReplies::expandFollowUpMessages(output.message);
        // Only the first message takes the question's place. Of three messages, the other two are
        // returned in appended for the caller. The list must not be empty, as first() requires an
        // element.
        if (replacesQuestion && replacementKey) {
            m_replies.logOutboundMessages(messages);
            m_replies.mirrorInput(messages.first().text);
            m_replies.emitMessage(messages.first(), Kind::generic, Presentation::replace(*replacementKey));
            BridgeSurfaceActionOutcome outcome;
            outcome.replacement = messages.first();
            outcome.replacementKey = replacementKey;
            outcome.appended = messages.mid(1);
            co_return outcome;
        }
        m_replies.logOutboundMessages(messages);
        // The tapped panel collapses to the choices made in it, and the answer follows.
        std::optional<BridgeSurfaceMessage> summary;
        if (host && host->interactionHostKey)
            summary = m_replies.takeSelectionSummary(*host->interactionHostKey);
        // The lambda fixes the order: the summary replaces the old panel before the answer's
        // messages are given their keys.
        const auto keys = [&] {
            if (summary && replacementKey)
                m_replies.emitMessage(*summary, Kind::generic, Presentation::replace(*replacementKey));
            return m_replies.assignInteractionHostKeys(messages, Kind::generic);
        }();
        m_replies.mirrorResponses(messages, keys);
        BridgeSurfaceActionOutcome outcome;
        // The outcome names a replacement only if a summary was really put in place; without one
        // it stays empty, although the messages have been handled above.
        if (summary && replacementKey) {
            outcome.replacement = *summary;
            outcome.replacementKey = replacementKey;
            outcome.appended = messages;
        }
        co_return outcome;
    }

    // From here on the text is a slash command or a prompt that answers no pending input.
    BridgeSurfaceMessage reply;
    if (trimmed == QLatin1String("/status")) {
        // The window's full status comes from the context's services instead of the registry. The
        // reply stays empty if they offer none.
        const auto context = m_hooks.makeContext(chatID, config, inbound, m_pendingInputs.input(chatID));
        if (context.services && context.services->status.appFullStatusMessage) {
            auto status = context.services->status.appFullStatusMessage();
            reply = co_await std::move(status);
            if (!self)
                co_return BridgeSurfaceActionOutcome();
        }
    } else {
        CommandContext context = m_hooks.makeContext(chatID, config, inbound, m_pendingInputs.input(chatID));
        auto dispatch = withThrowsAsErrors(m_registry.dispatchCommand(command, std::move(context)));
        const CommandResult result = co_await std::move(dispatch);
        if (!self)
            co_return BridgeSurfaceActionOutcome();
        if (!result) {
            const QString failure = m_log.redacted(failureText(result.error()));
            m_log.append(BridgeLogEntry::Kind::error, failure);
            m_replies.mirrorInput(failure);
            m_replies.emitMessage(BridgeSurfaceMessage{.text = failure}, Kind::error, Presentation::append());
            co_return BridgeSurfaceActionOutcome();
        }
        // An empty result means that no handler took the command, and the user is told so in the
        // window's wording.
        if (*result) {
            const BridgeCommandOutput output = co_await m_sideEffects.applyOutput(**result, chatID);
            if (!self)
                co_return BridgeSurfaceActionOutcome();
            reply = output.message;
        } else {
            reply.text = BridgeRuntimeModel::notHandledText(command, BridgeCommandSurface::app);
        }
    }
    const auto messages = AppSurfaceReplies::expandFollowUpMessages(reply);
    m_replies.logOutboundMessages(messages);
    // The kind is inferred from the reply together with the command, where the other paths use a
    // fixed one.
    m_replies.mirrorResponses(messages, m_replies.assignInteractionHostKeys(
                                            messages, AppSurfaceReplies::inferKind(reply, command)));
    co_return BridgeSurfaceActionOutcome();
}

} // namespace corvane
