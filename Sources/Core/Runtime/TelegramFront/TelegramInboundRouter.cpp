/*
 * Takes each Telegram update from the poller to its answer. Button taps go to the callback
 * handler; messages pass the access policy, have their files stored, are echoed to the other
 * fronts, enter the input pipeline and get their reply delivered. Each update runs as its own task
 * that reports its own failure. Two records accompany the work: a ticket per accepted request,
 * taken early and given up once the answer is in the outbox, and a count of running updates that
 * decides when freed memory is handed back. recordUpdate() has to precede handleUpdate() for the
 * early ticket to be found.
 */
#include "Runtime/TelegramFront/TelegramInboundRouter.h"

#include "Platform/MemoryRelease.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/TelegramFront/CallbackQueries.h"
#include "Runtime/TelegramFront/StatusPanel.h"
#include "Runtime/TelegramFront/UnfinishedRequests.h"
#include "Telegram/TelegramInboundAccessPolicy.h"
#include "Vocabulary/PendingInput.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace corvane {

namespace {

// Gives the first kind that is present, or null for an update without a message, such as a tap.
// The pointer leads into the update and is good only as long as that lives.
const TelegramMessage* inboundMessageOf(const TelegramUpdate& update) {
    for (const auto* message :
         {&update.message, &update.editedMessage, &update.channelPost, &update.editedChannelPost})
        if (*message)
            return &**message;
    return nullptr;
}

// Takes the place of a reply that answersSecret() recognises, both in the chat log and in the
// record of unfinished requests.
const QString maskedSecret = QStringLiteral("[secret reply hidden]");

} // namespace

TelegramInboundRouter::TelegramInboundRouter(ChatOutbox& outbox, InputPipeline& pipeline,
                                             CallbackQueries& callbacks, OutboundDelivery& delivery,
                                             PendingInputs& pendingInputs, StatusPanel& statusPanel,
                                             BridgeLog& log, Hooks hooks, QObject* parent)
    : QObject(parent), m_outbox(outbox), m_pipeline(pipeline), m_callbacks(callbacks), m_delivery(delivery),
      m_pendingInputs(pendingInputs), m_statusPanel(statusPanel), m_log(log), m_hooks(std::move(hooks)),
      m_unfinished(UnfinishedRequests::create()) {}

// A coroutine with reference parameters: the caller must keep the arguments alive until it has
// finished, as the callers here do by awaiting it in the expression that calls it. An empty result
// means there is nothing to send.
QCoro::Task<std::optional<BridgeSurfaceMessage>>
TelegramInboundRouter::submit(const QString& chatID, const QString& text, const BridgeConfig& config,
                              std::shared_ptr<const TelegramMessage> message, std::optional<quint64> takenAt,
                              QList<QUrl> files) {
    auto submitting = m_pipeline.submit(InboundInput{Conversation::telegram(chatID), text, std::nullopt,
                                                     std::move(message), takenAt, std::move(files)},
                                        config);
    auto outcome = co_await std::move(submitting);
    co_return std::move(outcome.reply);
}

// Of the Telegram settings only the bot token counts as secret; replies to the other fields appear
// in the log as typed.
bool TelegramInboundRouter::isSecret(const PendingInput& input) {
    if (const auto* settings = std::get_if<PendingInput::TelegramSettings>(&input.value))
        return settings->field == PendingInput::TelegramSettingsField::botToken;
    // Local model configurations carry the endpoint's API key.
    return std::holds_alternative<PendingInput::LocalModelAddConfig>(input.value) ||
           std::holds_alternative<PendingInput::LocalModelAddPresetConfig>(input.value);
}

void TelegramInboundRouter::echoToSurfaces(const TelegramMessage& message,
                                           const std::optional<QString>& rawText, const QString& chatID,
                                           const std::optional<TelegramBridgeCommand>& command,
                                           const QList<BridgeSurfaceAttachment>& pending) {
    const auto echo = inboundEchoMessage(message, rawText, pending);
    if (!echo || !m_hooks.emitSurfaceEvent)
        return;
    const QString typed = rawText.value_or(QString()).trimmed();
    // "/status" is a slash command, "hello" a prompt, and so are files without text. With neither
    // text nor waiting files the event is a plain command.
    const auto kind = typed.startsWith(QLatin1Char('/')) ? BridgeSurfaceEvent::Kind::slashCommandSubmitted
                      : !typed.isEmpty() || !pending.isEmpty() ? BridgeSurfaceEvent::Kind::promptSubmitted
                                                               : BridgeSurfaceEvent::Kind::command;
    // Text meant for a waiting question is not work the other fronts should see start.
    if (!inputStartsRun(kind, command, m_pipeline.waits(Conversation::telegram(chatID))))
        return;
    m_hooks.emitSurfaceEvent(BridgeSurfaceEvent{QUuid::createUuid(), BridgeSurfaceEvent::Origin::telegram,
                                                kind, std::nullopt, *echo,
                                                BridgeSurfaceEvent::Presentation::append(), std::nullopt});
}

// Goes through the chat's outbox without the delivery service and serves the access policy's own
// replies. A failed send is reported even when the router is gone; only the log entry needs the
// router.
QCoro::Task<TelegramInboundRouter::Result> TelegramInboundRouter::sendDirect(QString token, QString chatID,
                                                                             QString text, qint64 replyTo) {
    QPointer<TelegramInboundRouter> self(this);
    auto sending = m_outbox.sendMessage(token, chatID, text, replyTo);
    auto sent = co_await std::move(sending);
    if (!sent)
        co_return std::unexpected(sent.error().description());
    if (self)
        m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, text);
    co_return Result();
}

// Repeats the text and access steps of processMessage() without acting on them, so a change to
// either belongs in both. Messages without text, refused senders and bare chat info requests yield
// nothing, which keeps text from strangers out of the record.
std::optional<UnfinishedRequests::Request> TelegramInboundRouter::requestOf(const TelegramMessage& message,
                                                                            const BridgeConfig& config,
                                                                            qint64 updateID) const {
    const QString chatID = QString::number(message.chat.id);
    const std::optional<QString> rawText =
        message.text ? std::optional(message.text->trimmed())
                     : (message.caption ? std::optional(message.caption->trimmed()) : std::nullopt);
    const TelegramInboundAccessPolicy policy;
    const QString text = rawText ? policy.normalizedText(*rawText, message, config) : QString();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<qint64> senderID =
        message.from ? std::optional<qint64>(message.from->id) : std::nullopt;
    const auto decision = policy.decide(TelegramBridgeCommand::parse(text), chatID, senderID, config);
    const auto* allowed = std::get_if<TelegramInboundAccessDecision::Allowed>(&decision.value);
    if (!allowed || allowed->chatInfoOnly)
        return std::nullopt;
    // A secret is masked before it enters the record. Otherwise just the first line is kept,
    // enough to recognise the request by.
    return UnfinishedRequests::Request{
        updateID, chatID, answersSecret(chatID, text) ? maskedSecret : UnfinishedRequests::firstLineOf(text)};
}

void TelegramInboundRouter::recordUpdate(const TelegramUpdate& update, const BridgeConfig& config) {
    // Taps leave no record; their message is the one carrying the button, not a request of the
    // user.
    const TelegramMessage* message = update.callbackQuery ? nullptr : inboundMessageOf(update);
    if (!message)
        return;
    // Filed under the update ID until processMessage() takes the ticket over. The same update
    // recorded twice leaves one entry.
    if (const auto request = requestOf(*message, config, update.updateID))
        m_recorded.insert_or_assign(update.updateID, m_unfinished->begin(config.botToken, *request));
}

void TelegramInboundRouter::handleUpdate(TelegramUpdate update, BridgeConfig config) {
    runUpdateTask(std::move(update), std::move(config)); // the polling loop does not wait for it
}

// The last stop for errors. Nobody awaits this task, so a failed result or an exception that left
// it would go unseen; both are turned into text here, logged and, for a message, told to the chat.
QCoro::Task<void> TelegramInboundRouter::runUpdateTask(TelegramUpdate update, BridgeConfig config) {
    QPointer<TelegramInboundRouter> self(this);
    QString failure;
    try {
        // The update is passed as a copy, because its ID and message are needed again below if
        // routing fails.
        auto routing = route(update, config);
        const Result routed = co_await std::move(routing);
        if (routed)
            co_return;
        failure = routed.error();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    // Comes before both uses of the text, the log entry and the message to the chat.
    if (m_hooks.redacted)
        failure = m_hooks.redacted(failure);
    m_log.append(BridgeLogEntry::Kind::error,
                 QStringLiteral("Failed to handle update %1: %2").arg(update.updateID).arg(failure));
    // A failed tap has no inbound message and is only logged.
    if (const TelegramMessage* message = inboundMessageOf(update)) {
        auto sending = m_delivery.sendText(config.botToken, QString::number(message->chat.id),
                                           QStringLiteral("Failed to process message: ") + failure);
        co_await std::move(sending);
    }
}

// Hands memory back when the last running update has ended and enough text has passed through
// since the last time. With two updates running, the first to end lowers the count to 1 and
// returns; the second reaches 0 and looks at the character count.
void TelegramInboundRouter::routeEnded() {
    if (--m_inProgress > 0 || m_charactersSinceRelease < releaseAfterCharacters)
        return;
    m_charactersSinceRelease = 0;
    // Later, so that what the poller still holds of the answer (its update list) is gone too.
    QTimer::singleShot(0, this, [this] {
        // Another update may have started before the timer fired; its data is in use, so the
        // release is skipped.
        if (m_inProgress == 0)
            releaseFreedMemory();
    });
}

QCoro::Task<TelegramInboundRouter::Result> TelegramInboundRouter::route(TelegramUpdate update,
                                                                        BridgeConfig config) {
    ++m_inProgress;
    // Runs on every way out, exceptions included, so the count cannot stay raised. The guarded
    // pointer covers a router destroyed while this coroutine was waiting.
    const auto ended = qScopeGuard([self = QPointer<TelegramInboundRouter>(this)] {
        if (self)
            self->routeEnded();
    });
    // What the chat holds up to here is known: a live message sent from now on lies above it.
    const TelegramMessage* tapped =
        update.callbackQuery && update.callbackQuery->message ? &*update.callbackQuery->message : nullptr;
    // Done before the first wait, while the update is still the newest thing known of the chat.
    // For a tap it is the message with the button that counts.
    for (const TelegramMessage* seen : {inboundMessageOf(update), tapped})
        if (seen)
            m_outbox.noteMessageSeen(config.botToken, QString::number(seen->chat.id), seen->messageID);
    if (update.callbackQuery) {
        auto handled = co_await m_callbacks.handle(*update.callbackQuery, config);
        co_return handled;
    }
    const TelegramMessage* found = inboundMessageOf(update);
    if (!found)
        co_return Result();
    // Text and caption are added up: a photo with a caption of 200 characters adds 200. Taps
    // return above and add nothing.
    m_charactersSinceRelease +=
        found->text.value_or(QString()).size() + found->caption.value_or(QString()).size();
    // Shared ownership lets the following coroutines hold the message across their waits without
    // pointing into the update.
    auto handled =
        co_await processMessage(std::make_shared<const TelegramMessage>(*found), config, update.updateID);
    co_return handled;
}

// The way of one message: access decision, ticket, files, pipeline, answer. The order matters:
// nothing is stored or logged as chat text before the sender is allowed, and the files are in
// place before the text that refers to them is submitted. A success result means handled, which
// includes ignored messages and those already answered with a notice.
QCoro::Task<TelegramInboundRouter::Result>
TelegramInboundRouter::processMessage(std::shared_ptr<const TelegramMessage> message, BridgeConfig config,
                                      qint64 updateID) {
    QPointer<TelegramInboundRouter> self(this);
    const QString chatID = QString::number(message->chat.id);
    const std::optional<QString> rawText =
        message->text ? std::optional(message->text->trimmed())
                      : (message->caption ? std::optional(message->caption->trimmed()) : std::nullopt);

    // Recorded as the update was taken, when the poller took it: held from here to the end of its handling.
    UnfinishedRequests::Ticket unfinished;
    // Taken out of the map so that it holds just the updates not yet handled. From here the local
    // variable owns the ticket, and each early return lets it go.
    if (const auto recorded = m_recorded.find(updateID); recorded != m_recorded.end()) {
        unfinished = std::move(recorded->second);
        m_recorded.erase(recorded);
    }
    const TelegramInboundAccessPolicy policy;
    const QString text = rawText ? policy.normalizedText(*rawText, *message, config) : QString();
    std::optional<TelegramBridgeCommand> command;
    if (!text.isEmpty())
        command = TelegramBridgeCommand::parse(text);
    const std::optional<qint64> senderID =
        message->from ? std::optional<qint64>(message->from->id) : std::nullopt;
    // The command is empty for a message without text, so one that carries only files passes the
    // same access check.
    const auto decision = policy.decide(command, chatID, senderID, config);
    if (const auto* reply = std::get_if<TelegramInboundAccessDecision::Reply>(&decision.value)) {
        auto sent = co_await sendDirect(config.botToken, chatID, reply->text, message->messageID);
        co_return sent;
    }
    if (const auto* ignored = std::get_if<TelegramInboundAccessDecision::Ignored>(&decision.value)) {
        m_log.append(BridgeLogEntry::Kind::system, ignored->reason);
        co_return Result();
    }
    // The other outcomes have returned above, so Allowed is what remains; std::get would throw on
    // a further alternative added without a branch here.
    if (std::get<TelegramInboundAccessDecision::Allowed>(decision.value).chatInfoOnly) {
        auto answering = answerChatInfo(chatID, config, message);
        co_return co_await std::move(answering);
    }

    // Else before the first wait, in the same turn of the event loop that took the update from Telegram (a
    // message routed without the poller).
    if (!unfinished.isHeld())
        if (const auto request = requestOf(*message, config, updateID))
            unfinished = m_unfinished->begin(config.botToken, *request);

    // A cancel while the message's files are stored reaches its prompt even so, and the files that would
    // have gone with the prompt go with its cancel: those waiting now and the message's own.
    const quint64 takenAt = m_pipeline.cancellationRevision();
    // Counts prompts whose files are still being received. Commands and messages without text are
    // left out.
    const bool prompt = !text.isEmpty() && !InputPipeline::isCommandText(text);
    if (prompt)
        ++m_promptsOnTheirWay;
    auto receiving = receiveFiles(message, config, rawText, command, text.isEmpty());
    std::expected<QList<QUrl>, Result> files = co_await std::move(receiving);
    if (!self)
        co_return Result();
    // Lowered before the returns below, so a refused file does not leave the count raised. It has
    // to follow the check above, as it touches a member.
    if (prompt)
        --m_promptsOnTheirWay;
    // The error holds a complete result, which may itself be a success: then receiveFiles() has
    // already answered and there is nothing to report.
    if (!files)
        co_return files.error();
    // Files without text are done at this point: they are stored, and any notice about them has
    // been sent.
    if (text.isEmpty())
        co_return Result();
    // Asked again: the pending input may have changed while the files were stored.
    m_log.appendChatMessage(BridgeLogEntry::Kind::inbound, chatID,
                            answersSecret(chatID, text) ? maskedSecret : text,
                            QStringLiteral("[%1] ").arg(chatID));

    const auto answer = co_await submit(chatID, text, config, message, takenAt, std::move(*files));
    if (!self)
        co_return Result();
    // Without a reply nothing is delivered and the ticket ends with this call. The panel is still
    // refreshed, as the text may have changed the selection.
    if (!answer) {
        co_await m_statusPanel.refresh(config.botToken, chatID);
        co_return Result();
    }
    // The ticket moves along, because the request counts as finished only when its answer is in
    // the outbox.
    auto delivering = deliverAnswer(message, config, *answer, command, std::move(unfinished));
    co_return co_await std::move(delivering);
}

// Text starting with a slash is taken for a command, even while a secret is awaited, and is
// therefore not masked.
bool TelegramInboundRouter::answersSecret(const QString& chatID, const QString& text) const {
    const auto pending = m_pendingInputs.input(chatID);
    return pending && isSecret(*pending) && !text.startsWith(QLatin1Char('/'));
}

QCoro::Task<TelegramInboundRouter::Result>
TelegramInboundRouter::answerChatInfo(QString chatID, BridgeConfig config,
                                      std::shared_ptr<const TelegramMessage> message) {
    QPointer<TelegramInboundRouter> self(this);
    // Any chat may ask who it is, and that is all it gets: what else the message carries (files,
    // text for a waiting question) is neither read nor stored nor logged.
    const auto answer = co_await submit(chatID, QStringLiteral("/chat_info"), config, message);
    if (!self || !answer)
        co_return Result();
    // Neither a ticket nor a panel refresh belongs to this answer, since it may go to a chat that
    // has no other access.
    auto sent = co_await m_delivery.sendMessage(config.botToken, chatID, *answer, message->messageID);
    if (!sent)
        co_return std::unexpected(sent.error().description());
    co_return Result();
}

// Collects the files that go with the message: first those already waiting in the chat, then its
// own. On the way it sends what the intake or a memory import has to say and echoes the message to
// the other fronts. It returns the files to go on with, or a wrapped result that tells
// processMessage() to stop and what to return.
QCoro::Task<std::expected<QList<QUrl>, TelegramInboundRouter::Result>>
TelegramInboundRouter::receiveFiles(std::shared_ptr<const TelegramMessage> message, BridgeConfig config,
                                    std::optional<QString> rawText,
                                    std::optional<TelegramBridgeCommand> command, bool textIsEmpty) {
    QPointer<TelegramInboundRouter> self(this);
    const QString chatID = QString::number(message->chat.id);
    QList<QUrl> files;
    // Read before the message's own files are taken in; those are added further down from the
    // intake's list, so the older ones come first.
    if (m_hooks.pendingAttachments)
        for (const BridgeSurfaceAttachment& waiting : m_hooks.pendingAttachments(chatID))
            files.append(waiting.fileURL);
    std::optional<BridgeSurfaceMessage> notice;
    if (m_hooks.ingestAttachments) {
        auto ingesting = m_hooks.ingestAttachments(message, config.botToken, chatID);
        const auto intake = co_await std::move(ingesting);
        // An empty result wrapped as an error: stop here, but with nothing to report.
        if (!self)
            co_return std::unexpected(Result());
        if (!intake) {
            // The message goes no further: its text would run without the files it was sent with.
            auto sending = m_outbox.sendMessage(config.botToken, chatID, intake.error(), message->messageID);
            const auto sent = co_await std::move(sending);
            // Two layers again: the outer one says stop, the inner one carries the failure that
            // runUpdateTask() will log.
            if (!sent)
                co_return std::unexpected(Result(std::unexpected(sent.error().description())));
            if (self)
                m_log.append(BridgeLogEntry::Kind::error, intake.error());
            co_return std::unexpected(Result());
        }
        if (intake->notice)
            notice = BridgeSurfaceMessage{.text = *intake->notice};
        files.append(intake->stored);
    }
    std::optional<BridgeSurfaceMessage> memoryReply;
    if (m_hooks.importMemoryExport) {
        auto importing = m_hooks.importMemoryExport(chatID);
        memoryReply = co_await std::move(importing);
        if (!self)
            co_return std::unexpected(Result());
    }

    // The pending files are asked for again, so the echo shows them as they stand after the intake
    // and the import, not as they were on arrival.
    echoToSurfaces(*message, rawText, chatID, command,
                   m_hooks.pendingAttachments ? m_hooks.pendingAttachments(chatID)
                                              : QList<BridgeSurfaceAttachment>());
    // A replaced memory is always reported, with its backup, even when a text came along; the notice
    // about stored files only when nothing else answers the message.
    const auto reply = memoryReply ? memoryReply : (textIsEmpty ? notice : std::nullopt);
    if (reply) {
        // Published before sending, because the send needs the host key that ties the Telegram
        // message to its copy on the other fronts.
        const std::optional<QString> hostKey = m_hooks.publish ? m_hooks.publish(*reply) : std::nullopt;
        auto sending = m_delivery.sendMessage(config.botToken, chatID, *reply, message->messageID, hostKey);
        const auto sent = co_await std::move(sending);
        // A reply that could not be sent stops the message, so its text is not submitted either.
        if (!sent)
            co_return std::unexpected(Result(std::unexpected(sent.error().description())));
    }
    co_return files;
}

// Sends the answer and, once it is delivered, refreshes the panel and runs the follow-up hook. If
// delivery fails, the chat gets a substitute text with the reason instead.
QCoro::Task<TelegramInboundRouter::Result> TelegramInboundRouter::deliverAnswer(
    std::shared_ptr<const TelegramMessage> message, BridgeConfig config, BridgeSurfaceMessage answer,
    std::optional<TelegramBridgeCommand> command, UnfinishedRequests::Ticket unfinished) {
    QPointer<TelegramInboundRouter> self(this);
    const QString chatID = QString::number(message->chat.id);
    const std::optional<QString> hostKey = m_hooks.publish ? m_hooks.publish(answer) : std::nullopt;
    // Finished once its answer is in the outbox: from there it reaches the chat whatever happens to this
    // program, so a later one does not report it as not completed.
    auto ticket = std::make_shared<UnfinishedRequests::Ticket>(std::move(unfinished));
    // The ticket is shared between the callback and this coroutine. Assigning an empty one gives
    // it up at once, without waiting for the message to reach Telegram; if the callback is not
    // called, it lasts until both have let go.
    auto delivering = m_delivery.sendMessage(config.botToken, chatID, answer, message->messageID, hostKey,
                                             [ticket] { *ticket = UnfinishedRequests::Ticket(); });
    auto sent = co_await std::move(delivering);
    if (!self)
        co_return Result();
    if (sent) {
        co_await m_statusPanel.refresh(config.botToken, chatID);
        // Checked again, since the refresh was another wait. The hook runs only after a delivered
        // answer, and for messages that had a command.
        if (self && command && m_hooks.afterAnswer) {
            auto after = m_hooks.afterAnswer(config.botToken, chatID, *command);
            co_await std::move(after);
        }
        co_return Result();
    }
    const QString reason = m_hooks.redacted(sent.error().description());
    const QString fallback = telegramDeliveryFailureMessage(answer.text, reason);
    // Straight to the outbox, past the delivery that has just failed.
    auto telling = m_outbox.sendMessage(config.botToken, chatID, fallback, message->messageID);
    co_await std::move(telling);
    if (!self)
        co_return Result();
    m_log.append(BridgeLogEntry::Kind::error, QStringLiteral("Failed to send response: ") + reason);
    m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, fallback);
    co_await m_statusPanel.refresh(config.botToken, chatID);
    // A success although the answer was not delivered: the failure has been logged and told here,
    // and an error would make runUpdateTask() do both a second time.
    co_return Result();
}

} // namespace corvane
