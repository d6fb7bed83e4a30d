#include "Runtime/WindowFront/AppSurfaceInput.h"

#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/PromptEnvelope.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"

#include <QPointer>
#include <exception>

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Presentation = BridgeSurfaceEvent::Presentation;

bool asksForSecret(const std::optional<PendingInput>& pending) {
    if (!pending)
        return false;
    if (const auto* settings = std::get_if<PendingInput::TelegramSettings>(&pending->value))
        return settings->field == PendingInput::TelegramSettingsField::botToken;
    // An endpoint's configuration line may carry its API key.
    return std::holds_alternative<PendingInput::LocalModelAddConfig>(pending->value) ||
           std::holds_alternative<PendingInput::LocalModelAddPresetConfig>(pending->value);
}

const QString failurePrefix = QStringLiteral("Failed to process message: ");

} // namespace

AppSurfaceInput::AppSurfaceInput(InputPipeline& pipeline, PendingInputs& pendingInputs,
                                 AppSurfaceReplies& replies, BridgeLog& log, Hooks hooks, QObject* parent)
    : QObject(parent), m_pipeline(pipeline), m_pendingInputs(pendingInputs), m_replies(replies), m_log(log),
      m_hooks(std::move(hooks)) {}

QString AppSurfaceInput::shownInput(const QString& text, const std::optional<PendingInput>& pending) {
    if (text.startsWith(QLatin1Char('/')) || !asksForSecret(pending))
        return text;
    return QStringLiteral("(hidden: ") + QString::number(text.size()) + QStringLiteral(" characters)");
}

void AppSurfaceInput::showFailure(const QString& failure, const AppSurfaceReplies::InputCopyHandle& copy) {
    m_replies.mirrorInput(failure, copy);
    m_replies.emitMessage(BridgeSurfaceMessage{.text = failure}, Kind::error, Presentation::append());
}

QCoro::Task<BridgeSurfaceActionOutcome> AppSurfaceInput::submit(QString text,
                                                                std::optional<QString> quotedText) {
    QPointer<AppSurfaceInput> self(this);
    const Conversation window = Conversation::window();
    const QString chatID = window.id();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        m_replies.emitMessage(BridgeSurfaceMessage{.text = QStringLiteral("Send a command or prompt.")},
                              Kind::generic, Presentation::append());
        co_return BridgeSurfaceActionOutcome();
    }
    std::optional<QString> quote = quotedText ? std::optional(quotedText->trimmed()) : std::nullopt;
    if (quote && quote->isEmpty())
        quote.reset();

    const QString shown = shownInput(trimmed, m_pendingInputs.input(chatID));
    m_log.append(BridgeLogEntry::Kind::inbound, shown);

    const TelegramBridgeCommand command = TelegramBridgeCommand::parse(trimmed);
    const bool isSlash = trimmed.startsWith(QLatin1Char('/'));
    const Kind kind = isSlash ? Kind::slashCommandSubmitted : Kind::promptSubmitted;
    // The window shows what it was sent when that starts work, by the rule the chat's echo keeps too: a
    // prompt unless a question waits for the text, or a slash word that names neither a built-in command
    // nor a script of the selected project (a script shows its own run instead).
    if (inputStartsRun(kind, command, m_pipeline.waits(window)))
        echoInput(trimmed, quote, kind);

    // The input takes effect now, in the order typed; its copy follows it to the chat, with its answers
    // after it, however long the chat takes.
    const auto copy = m_replies.mirrorSubmission(shown);

    const BridgeConfig config = m_hooks.loadConfig();

    if (trimmed == QLatin1String("/logs")) {
        m_replies.showReply(m_hooks.logsPanelMessage(), Kind::generic, copy);
        co_return BridgeSurfaceActionOutcome();
    }
    if (trimmed == QLatin1String("/status")) {
        auto status = m_hooks.statusMessage(config);
        const BridgeSurfaceMessage reply = co_await std::move(status);
        if (self)
            m_replies.showReply(reply, AppSurfaceReplies::inferKind(reply, command), copy);
        co_return BridgeSurfaceActionOutcome();
    }

    InputPipeline::Outcome outcome;
    QString thrown;
    InboundInput input{window, trimmed};
    if (quote)
        input.replyContext = quotedTextContext(*quote);
    try {
        auto submitting = m_pipeline.submit(std::move(input), config);
        outcome = co_await std::move(submitting);
    } catch (const std::exception& error) {
        thrown = QString::fromUtf8(error.what());
    } catch (...) {
        thrown = QStringLiteral("unknown error");
    }
    if (!self)
        co_return BridgeSurfaceActionOutcome();
    if (!thrown.isNull()) {
        const QString failure = m_log.redacted(failurePrefix + thrown);
        m_log.append(BridgeLogEntry::Kind::error, failure);
        showFailure(failure, copy);
        co_return BridgeSurfaceActionOutcome();
    }
    if (outcome.failed) {
        showFailure(outcome.reply ? outcome.reply->text : QString(), copy);
        co_return BridgeSurfaceActionOutcome();
    }

    if (outcome.route == InputPipeline::Route::pendingInput)
        co_return showPendingInputAnswer(outcome, copy);

    // An answered script or agent question shows nothing more, unless the script asks again.
    if (outcome.reply)
        m_replies.showReply(*outcome.reply, AppSurfaceReplies::inferKind(*outcome.reply, command), copy);
    co_return BridgeSurfaceActionOutcome();
}

void AppSurfaceInput::echoInput(const QString& text, const std::optional<QString>& quote, Kind kind) {
    BridgeSurfaceMessage sent;
    sent.text = text;
    sent.replyContext = quote;
    if (kind == Kind::promptSubmitted && m_hooks.pendingAttachments)
        sent.attachments = m_hooks.pendingAttachments();
    m_replies.emitMessage(sent, kind, Presentation::append());
}

BridgeSurfaceActionOutcome
AppSurfaceInput::showPendingInputAnswer(const InputPipeline::Outcome& outcome,
                                        const AppSurfaceReplies::InputCopyHandle& copy) {
    const QString chatID = Conversation::window().id();
    if (!outcome.output) {
        m_replies.forgetPendingMirrorReplyTo(copy);
        return BridgeSurfaceActionOutcome();
    }
    const BridgeCommandOutput& output = *outcome.output;
    const std::optional<PendingInputHost>& host = outcome.questionHost;
    const std::optional<QString> replacementKey = host ? host->appReplacementKey : std::nullopt;
    // A question asked again in the first one's place stays there, so its answer replaces it too. One
    // that follows below has no host: its answer goes below it, after everything shown since, and
    // never back into a row above the steps that came after it.
    if (output.setsPendingInput() && replacementKey && outcome.replacesQuestion &&
        m_pendingInputs.input(chatID))
        m_pendingInputs.setHost(chatID, *host);

    const auto messages = AppSurfaceReplies::expandFollowUpMessages(output.message);
    if (outcome.replacesQuestion && replacementKey) {
        m_replies.logOutboundMessages(messages);
        m_replies.mirrorInput(messages.first().text, copy);
        m_replies.emitMessage(messages.first(), Kind::generic, Presentation::replace(*replacementKey));
        BridgeSurfaceActionOutcome replaced;
        replaced.replacement = messages.first();
        replaced.replacementKey = replacementKey;
        replaced.appended = messages.mid(1);
        return replaced;
    }
    m_replies.logOutboundMessages(messages);
    // The tapped panel collapses to the choices made in it, and the answer follows.
    std::optional<BridgeSurfaceMessage> summary;
    if (host && host->interactionHostKey)
        summary = m_replies.takeSelectionSummary(*host->interactionHostKey);
    if (summary && replacementKey)
        m_replies.emitMessage(*summary, Kind::generic, Presentation::replace(*replacementKey));
    m_replies.mirrorResponses(messages, m_replies.assignInteractionHostKeys(messages, Kind::generic), copy);
    BridgeSurfaceActionOutcome collapsed;
    if (summary && replacementKey) {
        collapsed.replacement = *summary;
        collapsed.replacementKey = replacementKey;
        collapsed.appended = messages;
    }
    return collapsed;
}

} // namespace corvane
