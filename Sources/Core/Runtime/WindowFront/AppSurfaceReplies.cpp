/*
 * Carries what the window's conversation says to the log, to the window as surface events, and to
 * the Telegram chat as copies. Window events go out at once; chat copies become queued sends that
 * one coroutine works off in order, so a slow chat does not hold up the window. Each send's pieces
 * are also put into the outbox, held, when it is queued, and its turn then sends or withdraws
 * them. An input's copy is a shared handle that gets its message ID once sent; answers queued
 * behind it read that ID to reply to it.
 */
#include "Runtime/WindowFront/AppSurfaceReplies.h"

#include "Commands/TextChunking.h"
#include "Process/TerminalOutput.h"
#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Delivery/TappedMessageReplacement.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>

namespace corvane {

namespace {

constexpr int loggedReplyCharacters = 2000;
constexpr int mirroredInputCharacters = 3900;

QString droppedCopiesText(qsizetype dropped) {
    return dropped == 1
               ? QStringLiteral("1 message from the app was not copied here: the chat did not keep up.")
               : QStringLiteral("%1 messages from the app were not copied here: the chat did not "
                                "keep up.")
                     .arg(dropped);
}

} // namespace

// The task is taken by value, so it lives in this coroutine's frame while it is awaited. Whatever
// it throws comes back as an error value, which leaves the caller one way of failing to check.
QCoro::Task<CommandResult> withThrowsAsErrors(QCoro::Task<CommandResult> dispatch) {
    try {
        co_return co_await std::move(dispatch);
    } catch (const std::exception& error) {
        co_return std::unexpected(CommandError{QString::fromUtf8(error.what())});
    } catch (...) {
        co_return std::unexpected(CommandError{QStringLiteral("unknown error")});
    }
}

AppSurfaceReplies::AppSurfaceReplies(ChatOutbox& outbox, OutboundDelivery& delivery, InteractionHosts& hosts,
                                     BridgeLog& log, Hooks hooks, QObject* parent)
    : QObject(parent), m_outbox(outbox), m_delivery(delivery), m_hosts(hosts), m_log(log),
      m_hooks(std::move(hooks)) {}

// The first entry keeps the keyboard and attachments, and each follow-up becomes a plain text
// behind it: two follow-ups give three entries. The list always has at least one, so callers may
// take `first()` unchecked.
QList<BridgeSurfaceMessage> AppSurfaceReplies::expandFollowUpMessages(const BridgeSurfaceMessage& message) {
    QList<BridgeSurfaceMessage> messages{message};
    messages.first().followUpTexts.clear();
    for (const QString& followUp : message.followUpTexts) {
        BridgeSurfaceMessage plain;
        plain.text = followUp;
        messages.append(plain);
    }
    return messages;
}

BridgeSurfaceEvent::Kind AppSurfaceReplies::inferKind(const BridgeSurfaceMessage& message,
                                                      const std::optional<TelegramBridgeCommand>& command) {
    using Kind = BridgeSurfaceEvent::Kind;
    // What the message itself suggests comes first; the command only decides a generic one, where
    // the answer to an ask counts as the final response.
    const Kind inferred = inferSurfaceEventKind(message);
    if (inferred == Kind::generic && command &&
        std::holds_alternative<TelegramBridgeCommand::Ask>(command->value))
        return Kind::finalResponse;
    return inferred;
}

void AppSurfaceReplies::showReply(const BridgeSurfaceMessage& reply, BridgeSurfaceEvent::Kind kind,
                                  InputCopyHandle answering) {
    const auto messages = expandFollowUpMessages(reply);
    logOutboundMessages(messages);
    // The window's events go out while the keys are made, before the chat copies are queued: the
    // copies need those keys.
    mirrorResponses(messages, assignInteractionHostKeys(messages, kind), std::move(answering));
}

void AppSurfaceReplies::logOutboundMessages(const QList<BridgeSurfaceMessage>& messages) {
    // A message of buttons or attachments alone leaves no line in the log.
    for (const BridgeSurfaceMessage& message : messages)
        if (!message.text.isEmpty())
            m_log.append(BridgeLogEntry::Kind::outbound, truncatedText(message.text, loggedReplyCharacters));
}

void AppSurfaceReplies::emitMessage(const BridgeSurfaceMessage& message, BridgeSurfaceEvent::Kind kind,
                                    BridgeSurfaceEvent::Presentation presentation) {
    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = BridgeSurfaceEvent::Origin::app;
    event.kind = kind;
    event.message = message;
    event.presentation = std::move(presentation);
    if (m_hooks.emitEvent)
        m_hooks.emitEvent(event);
}

// The result runs parallel to `messages`, with nothing for a message without a keyboard: three
// messages with buttons on the second give nothing, a key, nothing. `mirrorResponses` looks the
// keys up by index, so no entry may be left out.
AppSurfaceReplies::HostKeys
AppSurfaceReplies::assignInteractionHostKeys(const QList<BridgeSurfaceMessage>& messages,
                                             BridgeSurfaceEvent::Kind kind) {
    HostKeys keys;
    for (const BridgeSurfaceMessage& message : messages) {
        if (!message.keyboard) {
            emitMessage(message, kind, BridgeSurfaceEvent::Presentation::append());
            keys.append(std::nullopt);
            continue;
        }
        const QString key = InteractionHosts::newInteractionKey();
        // Remembered before the event goes out, so that whatever the hook runs at once already
        // finds the titles.
        m_hosts.rememberButtonTitles(key, message);
        emitMessage(message, kind, BridgeSurfaceEvent::Presentation::replace(key));
        keys.append(key);
    }
    return keys;
}

std::optional<BridgeSurfaceMessage> AppSurfaceReplies::takeSelectionSummary(const QString& hostKey) {
    return m_hosts.takeSelectionSummary(m_hosts.canonicalKey(hostKey));
}

// Reads the configuration afresh for each copy, so a changed token or chat counts from the next
// one on. Sends already queued keep the target they were made with.
std::optional<AppSurfaceReplies::Target> AppSurfaceReplies::mirrorTarget() const {
    if (!m_hooks.loadConfig)
        return std::nullopt;
    const BridgeConfig config = m_hooks.loadConfig();
    const QString token = config.botToken.trimmed();
    const QString chatID = config.chatID.trimmed();
    // A token Telegram refused takes nothing to the chat: the window's copies are not even queued.
    if (token.isEmpty() || chatID.isEmpty() || m_outbox.refusesToken(token))
        return std::nullopt;
    return Target{token, chatID};
}

// Returns a handle even when nothing is mirrored: its message ID then stays empty and the answers
// reply to nothing. The previous input's handle is let go first, so an answer without a handle of
// its own cannot land under the older copy.
AppSurfaceReplies::InputCopyHandle AppSurfaceReplies::mirrorSubmission(const QString& text) {
    auto copy = std::make_shared<InputCopy>();
    m_pendingMirror.reset();
    const auto target = mirrorTarget();
    if (!target)
        return copy;
    m_pendingMirror = copy;
    const QString header = QStringLiteral("📱 app\n");
    // The header counts against Telegram's limit too: the emoji takes two UTF-16 units, the space,
    // "app" and the line break five more, so the text gets the limit less 7.
    enqueue(QueuedSend{.target = *target,
                       .copy = copy,
                       .text = header + telegramMessageText(text, mirroredInputCharacters,
                                                            telegramMessageUTF16Limit - header.size())});
    return copy;
}

// Empty in two cases: no input waits for its answer, or its copy has not been sent yet.
// `pendingMirrorReplyToOnceSent` waits out the second.
std::optional<qint64> AppSurfaceReplies::pendingMirrorReplyTo() const {
    return m_pendingMirror ? m_pendingMirror->messageID : std::nullopt;
}

QCoro::Task<void> AppSurfaceReplies::copiesSent(QPointer<AppSurfaceReplies> self) {
    if (!self)
        co_return;
    // The mark is read once, at the call: with 5 sends queued so far it waits for number 5, and
    // what is queued meanwhile does not prolong it.
    auto waiting = self->m_sent.until(self->m_queued);
    co_await std::move(waiting);
}

QCoro::Task<std::optional<qint64>>
AppSurfaceReplies::pendingMirrorReplyToOnceSent(QPointer<AppSurfaceReplies> self) {
    auto waiting = copiesSent(self);
    co_await std::move(waiting);
    // The object may be gone after the wait; there is nothing to reply to then.
    co_return self ? self->pendingMirrorReplyTo() : std::nullopt;
}

void AppSurfaceReplies::forgetPendingMirrorReplyTo(const InputCopyHandle& copy) {
    // By identity: a newer input may have taken the place since, and its handle must stay.
    if (m_pendingMirror == copy)
        m_pendingMirror.reset();
}

// Settles which input copy an answer replies to. Without a handle it takes the pending one and
// clears it, so a second answer without a handle replies to nothing. With a handle that one is
// used, and the pending one is cleared only if it is the same.
AppSurfaceReplies::InputCopyHandle AppSurfaceReplies::takeAnswered(InputCopyHandle answering) {
    if (!answering)
        return std::exchange(m_pendingMirror, nullptr);
    forgetPendingMirrorReplyTo(answering);
    return answering;
}

void AppSurfaceReplies::mirrorInput(const QString& text, InputCopyHandle answering) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Taken after the check for an empty text, which answers nothing, but before the target is
    // known: the input counts as answered even when no copy can go to the chat.
    auto replyTo = takeAnswered(std::move(answering));
    const auto target = mirrorTarget();
    if (!target)
        return;
    enqueue(QueuedSend{.target = *target, .answering = std::move(replyTo), .text = trimmed});
}

void AppSurfaceReplies::mirrorResponses(const QList<BridgeSurfaceMessage>& messages, const HostKeys& hostKeys,
                                        InputCopyHandle answering) {
    QList<std::pair<BridgeSurfaceMessage, std::optional<QString>>> kept;
    // An index loop, because messages with nothing to send are skipped here while `hostKeys` still
    // has an entry for them.
    for (qsizetype index = 0; index < messages.size(); ++index) {
        const BridgeSurfaceMessage& message = messages[index];
        if (message.text.trimmed().isEmpty() && !message.keyboard && message.attachments.isEmpty())
            continue;
        const auto hostKey = index < hostKeys.size() ? hostKeys[index] : std::nullopt;
        // Done before the target is looked up, so the card is marked even when no copy of it is
        // made.
        if (hostKey)
            m_hosts.markWindowCard(*hostKey);
        kept.append({message, hostKey});
    }
    if (kept.isEmpty())
        return;
    auto replyTo = takeAnswered(std::move(answering));
    const auto target = mirrorTarget();
    if (!target)
        return;
    // One entry for each kept message, in the same order, possibly empty. `sendOne` hands each on
    // with its message by index, so the two lists must stay in step.
    QList<std::optional<quint64>> claims;
    for (const auto& entry : std::as_const(kept))
        claims.append(m_delivery.claimRepeated(target->chatID, entry.first));
    enqueue(QueuedSend{.target = *target,
                       .answering = std::move(replyTo),
                       .messages = std::move(kept),
                       .claims = std::move(claims)});
}

// `from` leaves out the claims already handed on with their messages. When the second of three
// messages fails, `part` is 2 and only the third's claim is released here.
void AppSurfaceReplies::releaseClaims(const QueuedSend& send, qsizetype from) {
    for (qsizetype index = from; index < send.claims.size(); ++index)
        if (const auto claim = send.claims[index])
            m_delivery.releaseClaim(send.target.token, send.target.chatID, *claim);
}

void AppSurfaceReplies::enqueue(QueuedSend send) {
    // The newest send is dropped, not the oldest, so what already waits keeps its order. The send
    // on its way has left the queue and does not count. A dropped input copy leaves its handle
    // without a message ID, so its answers go without a reply.
    if (m_queue.size() >= queueLimit) {
        ++m_dropped;
        m_droppedTarget = send.target;
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("App mirror dropped a message: the chat is not keeping up."));
        releaseClaims(send);
        return;
    }
    // Numbered only once it is sure to be queued: a dropped send takes no number, so `copiesSent`
    // does not wait for one that never goes.
    send.number = ++m_queued;
    // In the chat's outbox, and so on disk, at once: held there as it is, so that a kill before its turn
    // loses nothing and puts nothing made later above it; in its turn the same pieces go as they should (in
    // reply to its input's copy), from that place.
    send.keptCopy = queueAsItIs(send);
    m_queue.push_back(std::move(send));
    // The running coroutine reaches the new entry in its own loop; a second one beside it would
    // break the order.
    if (m_sending)
        return;
    // Set before the call: a QCoro task starts running at once, and clears the flag itself when
    // the queue is empty.
    m_sending = true;
    sendQueued(this);
}

// Static over a guarded pointer, because nobody holds the task and the object may be destroyed
// while a send is suspended.
QCoro::Task<void> AppSurfaceReplies::sendQueued(QPointer<AppSurfaceReplies> self) {
    while (self && !self->m_queue.empty()) {
        QueuedSend next = std::move(self->m_queue.front());
        self->m_queue.pop_front();
        // One notice stands for all drops since the last, and goes to the latest dropped target.
        // It is pushed directly rather than through `enqueue`, where a full queue could drop it as
        // well.
        if (self->m_dropped > 0 && self->m_droppedTarget) {
            // Where the dropped sends would have gone, behind those that were kept.
            const qsizetype dropped = std::exchange(self->m_dropped, 0);
            self->m_queue.push_back(QueuedSend{.target = *std::exchange(self->m_droppedTarget, std::nullopt),
                                               .text = droppedCopiesText(dropped),
                                               .number = ++self->m_queued});
        }
        // Both are copied out before `next` is moved into the send, as they are needed after it.
        const quint64 number = next.number;
        const QList<QList<quint64>> keptCopy = next.keptCopy;
        auto sending = sendOne(self, std::move(next));
        co_await std::move(sending);
        if (!self)
            co_return;
        // What a failure left unsent is not sent as it is either.
        for (const QList<quint64>& part : keptCopy)
            self->letGoOfKeptCopy(part);
        // Reached after a failed send too, so that whoever waits in `copiesSent` is not stuck
        // behind it.
        self->m_sent.reached(number);
    }
    // Nothing suspends between finding the queue empty and this, so no send can be queued in
    // between and left lying.
    if (self)
        self->m_sending = false;
}

// Sends one entry in one of three shapes: an input's copy (`copy` is set), a bare text (no
// messages) or a list of messages. `self` must be alive at the call and is checked again after
// each wait. Failures are logged and end here, so the queue goes on with the next entry.
QCoro::Task<void> AppSurfaceReplies::sendOne(QPointer<AppSurfaceReplies> self, QueuedSend send) {
    // Read in the entry's turn, not when it was queued: the input's copy ahead of it has had its
    // turn by then. Empty when that copy was dropped or failed.
    const std::optional<qint64> replyTo = send.answering ? send.answering->messageID : std::nullopt;
    if (send.copy && !send.keptCopy.value(0).isEmpty()) {
        // An input's copy answers nothing: it goes as it was kept, from the place it was given when it was
        // typed, through the chat's outbox as the answers do, through any outage.
        const QList<quint64> kept = send.keptCopy.value(0);
        std::vector<QCoro::Task<std::optional<ChatOutbox::Outcome>>> outcomes;
        // The outcomes are asked for before the release, so that no piece can end before someone
        // listens for it.
        for (const quint64 number : kept)
            outcomes.push_back(self->m_outbox.outcome(number));
        self->m_outbox.release(kept);
        for (std::size_t index = 0; index < outcomes.size(); ++index) {
            const std::optional<ChatOutbox::Outcome> ended = co_await std::move(outcomes[index]);
            if (!self)
                co_return;
            // One failed piece gives up the whole copy; `sendQueued` then withdraws the kept
            // numbers.
            if (!ended || ended->kind == ChatOutbox::Outcome::Kind::refused) {
                const QString why = ended && ended->error ? ended->error->description()
                                                          : QStringLiteral("the program ended first");
                self->m_log.append(BridgeLogEntry::Kind::error,
                                   QStringLiteral("App mirror send failed: ") + why);
                co_return;
            }
            // Answers reply to the first piece: a text split in three gets them under its
            // beginning.
            if (index == 0 && ended->message)
                send.copy->messageID = ended->message->messageID;
        }
        co_return;
    }
    // Only where no piece of the text was kept. A success may come without a message, and the
    // handle then stays empty.
    if (send.copy) {
        auto sending = self->m_outbox.sendMessage(send.target.token, send.target.chatID, send.text);
        const auto sent = co_await std::move(sending);
        if (!self)
            co_return;
        if (!sent)
            self->m_log.append(BridgeLogEntry::Kind::error,
                               QStringLiteral("App mirror send failed: ") + sent.error().description());
        else if (*sent)
            send.copy->messageID = (*sent)->messageID;
        co_return;
    }
    if (send.messages.isEmpty()) {
        // It goes from where it was kept as it is.
        auto sending = self->m_delivery.sendText(send.target.token, send.target.chatID, send.text, replyTo,
                                                 send.keptCopy.value(0));
        const auto sent = co_await std::move(sending);
        if (self && !sent)
            self->m_log.append(BridgeLogEntry::Kind::error,
                               QStringLiteral("App mirror send failed: ") + sent.error().description());
        co_return;
    }
    // No structured binding here: GCC 12 loses them across a suspension.
    qsizetype part = 0;
    for (const auto& entry : send.messages) {
        if (!self)
            co_return;
        // Each message goes from where it was kept as it is, in its pieces' places.
        auto sending = self->m_delivery.sendMessage(send.target.token, send.target.chatID, entry.first,
                                                    replyTo, entry.second, {}, send.claims.value(part),
                                                    send.keptCopy.value(part + 1));
        // Counted up before the wait, so after a failure it is the index of the first message not
        // tried yet. Claims go by the message's index, kept pieces by one more, since their first
        // entry belongs to `text`.
        ++part;
        const auto sent = co_await std::move(sending);
        if (!self)
            co_return;
        // The first failure ends the list: the messages after it are not sent.
        if (!sent) {
            self->m_log.append(BridgeLogEntry::Kind::error,
                               QStringLiteral("App mirror response send failed: ") +
                                   sent.error().description());
            self->releaseClaims(send, part);
            co_return;
        }
    }
}

// Covers only what still waits: the entry being sent has already left the queue, and bare texts
// and input copies are not in it.
QList<std::pair<QString, BridgeSurfaceMessage>> AppSurfaceReplies::waitingMessages() const {
    QList<std::pair<QString, BridgeSurfaceMessage>> messages;
    for (const QueuedSend& send : m_queue)
        for (const auto& entry : send.messages)
            messages.append({send.target.chatID, entry.first});
    return messages;
}

// Returns the outbox numbers by part: first those of `text`, then one list for each message. The
// first list is there even when empty, so a send of two messages without a text gives three lists,
// and message 0 finds its pieces at index 1.
QList<QList<quint64>> AppSurfaceReplies::queueAsItIs(const QueuedSend& send) {
    QList<QList<quint64>> parts;
    QList<quint64> numbers;
    const auto queueText = [&](const QString& text) {
        const QString safe = telegramSafeResponseText(text);
        if (safe.isEmpty())
            return;
        for (const QString& piece : splitTextIntoChunks(safe, telegramChunkCharacters)) {
            OutboxPiece queued;
            queued.chatID = send.target.chatID;
            queued.text = piece;
            queued.held = true;
            numbers.append(m_outbox.queue(send.target.token, std::move(queued)));
        }
    };
    queueText(send.text);
    parts.append(numbers);
    for (const auto& entry : send.messages)
        parts.append(m_delivery.keepAsItIs(send.target.token, send.target.chatID, entry.first));
    return parts;
}

// Called after a successful send too, so the numbers may belong to pieces that have already gone.
void AppSurfaceReplies::letGoOfKeptCopy(const QList<quint64>& part) {
    for (const quint64 number : part)
        m_outbox.withdraw(number);
}

void AppSurfaceReplies::handOverToOutbox() {
    // The queue is emptied in one step, so the running coroutine finds nothing more after the send
    // on its way, and code woken by `reached` does not change the list being walked. The pieces go
    // as they were kept, without replying to their input's copy.
    for (const QueuedSend& send : std::exchange(m_queue, {})) {
        // In the place each was made in, as the one on its way goes from its own: what a run posted after
        // a copy was made goes after it.
        for (const QList<quint64>& part : send.keptCopy)
            m_outbox.release(part);
        m_sent.reached(send.number);
    }
}

bool AppSurfaceReplies::hasTelegramCopy(const QString& hostKey) const {
    return m_hosts.telegramMirrorMessage(m_hosts.canonicalKey(hostKey)).has_value();
}

QCoro::Task<void> AppSurfaceReplies::syncMirroredMessage(QString hostKey, BridgeSurfaceMessage replacement) {
    QPointer<AppSurfaceReplies> self(this);
    const auto target = mirrorTarget();
    const auto copy = m_hosts.telegramMirrorMessage(m_hosts.canonicalKey(hostKey));
    if (!target || !copy)
        co_return;
    const QString text = telegramMessageText(replacement.text, mirroredInputCharacters);
    // The edit goes to the chat the copy was recorded in, even if the settings name another by
    // now; only the token comes from them.
    auto replacing =
        replaceTappedMessage(m_outbox, target->token, copy->chatID, copy->messageID, text, replacement);
    const auto replaced = co_await std::move(replacing);
    if (self && !replaced)
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("App mirror edit failed: ") + replaced.error());
}

} // namespace corvane
