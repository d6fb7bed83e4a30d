/*
 * Sends an answer through the chat's outbox as a list of numbered pieces. Both send paths shape
 * the text, queue the pieces held, ask for their outcomes, release them and then wait for each in
 * order. A full message also claims the agent's message it repeats and settles the chat's live
 * state before the release, and every claim that meets a first outcome is then completed or given
 * back. The numbers tie the steps together, so their order must match the order of the pieces. The
 * coroutines can outlive the object and therefore check a guarded pointer after a wait before they
 * touch members.
 */
#include "Runtime/Delivery/OutboundDelivery.h"

#include "Commands/TextChunking.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>
#include <QScopeGuard>

namespace corvane {

namespace {

TelegramBotAPIError outboxWentFirst() {
    return TelegramBotAPIError::networkFailed(QStringLiteral("the program ended before Telegram took it"),
                                              false);
}

// Folds the ways a refused piece can end into the one error type callers get. Telegram's own error
// wins, then a file error by its description; an outcome with neither is told as the outbox having
// ended.
TelegramBotAPIError asBotAPIError(const ChatOutbox::Outcome& outcome) {
    if (outcome.error)
        return *outcome.error;
    if (outcome.fileError)
        return TelegramBotAPIError::requestFailed(outcome.fileError->description());
    return outboxWentFirst();
}

} // namespace

OutboundDelivery::OutboundDelivery(ChatOutbox& outbox, LiveResponseMessages& live, InteractionHosts& hosts,
                                   BridgeLog& log, QObject* parent)
    : QObject(parent), m_outbox(outbox), m_live(live), m_hosts(hosts), m_log(log) {
    connect(&m_outbox, &ChatOutbox::sending, this, &OutboundDelivery::sending);
}

OutboundDelivery::Shaped OutboundDelivery::shape(const BridgeSurfaceMessage& message) {
    Shaped shaped;
    shaped.mainText = telegramSafeResponseText(message.text);
    // Buttons hang on one message, and `rememberButtons` records one message ID, so a text with a
    // keyboard is cut to fit rather than split. Text that is empty once made safe gives no main
    // piece, and its keyboard is then not sent.
    if (message.keyboard && !shaped.mainText.isEmpty())
        shaped.mainPieces.append(telegramMessageText(shaped.mainText));
    else if (!shaped.mainText.isEmpty())
        shaped.mainPieces = splitTextIntoChunks(shaped.mainText, telegramChunkCharacters);
    for (const QString& followUp : message.followUpTexts) {
        const QString safe = telegramSafeResponseText(followUp);
        if (!safe.isEmpty())
            shaped.followUpPieces.append(splitTextIntoChunks(safe, telegramChunkCharacters));
    }
    return shaped;
}

quint64 OutboundDelivery::queueInPlace(const QString& token, OutboxPiece piece, std::optional<quint64> kept) {
    // Set here for both routes, so that no piece can leave before its number is passed to
    // `release`.
    piece.held = true;
    // The piece is passed without being moved, since it is still needed whole when the outbox
    // refuses the replacement. It then gets a new number and the caller must use the returned one,
    // not `kept`.
    if (kept && m_outbox.replaceHeld(*kept, piece))
        return *kept;
    return m_outbox.queue(token, std::move(piece));
}

QList<OutboundDelivery::Queued> OutboundDelivery::queueHeld(const QString& token, const QString& chatID,
                                                            const Shaped& shaped,
                                                            const BridgeSurfaceMessage& message,
                                                            std::optional<qint64> replyToMessageID,
                                                            const QList<quint64>& kept) {
    QList<Queued> queued;
    const auto queue = [&](OutboxPiece piece, Queued::Role role, qsizetype index, QString shown) {
        piece.chatID = chatID;
        // The count of pieces queued so far is the rank of this one, so it has to be read before
        // the append. With kept pieces 7, 8 and 9 and an answer of two pieces, the first takes the
        // place of 7 and the second that of 8.
        const auto place = queued.size() < kept.size() ? std::optional(kept[queued.size()]) : std::nullopt;
        queued.append(Queued{queueInPlace(token, std::move(piece), place), role, index, std::move(shown)});
    };
    const auto markup = telegramInlineKeyboard(message.keyboard);
    for (qsizetype i = 0; i < shaped.mainPieces.size(); ++i) {
        OutboxPiece piece;
        piece.text = shaped.mainPieces[i];
        // The reply reference and the buttons go on the first main piece alone; `followQueued`
        // relies on this when it takes that piece's message ID as the one that carries the
        // buttons.
        if (i == 0) {
            piece.replyTo = replyToMessageID;
            if (markup)
                piece.markup = markup->toJson();
        }
        queue(std::move(piece), Queued::Role::main, i, shaped.mainPieces[i]);
    }
    for (const QString& text : shaped.followUpPieces) {
        OutboxPiece piece;
        piece.text = text;
        queue(std::move(piece), Queued::Role::followUp, 0, text);
    }
    // In the keyboard form the buttons already answer the message; documents then answer nothing.
    bool firstAttachment =
        !message.keyboard && shaped.mainPieces.isEmpty() && shaped.followUpPieces.isEmpty();
    for (const BridgeSurfaceAttachment& attachment : message.attachments) {
        OutboxPiece piece;
        piece.kind = OutboxPiece::Kind::document;
        piece.path = attachment.fileURL.isLocalFile() ? attachment.fileURL.toLocalFile()
                                                      : attachment.fileURL.toString();
        piece.fileName = attachment.fileName;
        // The reference goes to the first document, and then just when no text piece and no
        // keyboard came before it. The flag is cleared after one round, so later documents carry
        // none.
        piece.replyTo = firstAttachment ? replyToMessageID : std::nullopt;
        firstAttachment = false;
        queue(std::move(piece), Queued::Role::document, 0, attachment.fileName);
    }
    // Kept pieces beyond the new answer's length would otherwise stay held in the outbox. In the
    // case of 7, 8 and 9 with two pieces queued, the loop starts at index 2 and withdraws 9.
    for (qsizetype index = queued.size(); index < kept.size(); ++index)
        m_outbox.withdraw(kept[index]);
    return queued;
}

// The numbers come back in queue order, which `sendMessage` needs to match them by rank. The shape
// is taken from the message with its keyboard still on: a text of 5000 characters with buttons
// keeps one cut piece, as it will be sent, where the copy without buttons would have been split in
// two.
QList<quint64> OutboundDelivery::keepAsItIs(const QString& token, const QString& chatID,
                                            const BridgeSurfaceMessage& message) {
    BridgeSurfaceMessage asItIs = message;
    asItIs.keyboard.reset();
    QList<quint64> numbers;
    // Shaped as the answer goes, so that each of its pieces has a place of its own.
    for (const Queued& each : queueHeld(token, chatID, shape(message), asItIs, std::nullopt))
        numbers.append(each.number);
    return numbers;
}

QCoro::Task<void> OutboundDelivery::settleLiveState(QString token, QString chatID) {
    // `m_live` is reached through this object, which may be deleted during a wait, so the guard is
    // tested before each further call. After the last wait nothing of the object is used.
    QPointer<OutboundDelivery> self(this);
    co_await m_live.releaseHeld(token, chatID);
    if (!self)
        co_return;
    co_await m_live.postsSettled(chatID);
    if (!self)
        co_return;
    co_await m_live.retireForAnswer(std::move(token), std::move(chatID));
}

void OutboundDelivery::rememberButtons(const QString& chatID, qint64 messageID,
                                       const BridgeSurfaceMessage& message,
                                       const std::optional<QString>& hostKey) {
    const QString telegramKey = InteractionHosts::telegramKey(chatID, messageID);
    m_hosts.rememberButtonTitles(telegramKey, message);
    if (!hostKey)
        return;
    // The alias and the mirror record are what later let an action on the host's side find the
    // chat's copy: `MirroredButtonMessages::sync` looks it up by the replacement's key. Without a
    // host key the Telegram key alone is known.
    m_hosts.linkAlias(telegramKey, *hostKey);
    m_hosts.rememberButtonTitles(*hostKey, message);
    m_hosts.recordTelegramMirrorMessage(chatID, messageID, *hostKey);
}

// Called once the answer's first message has landed, so the chat is not left without the text in
// between. No message ID means there is nothing in the chat to delete.
QCoro::Task<void> OutboundDelivery::retireRepeatedFinal(QString token, QString chatID, quint64 claim) {
    const auto messageID = m_live.completeFinalMessageTakeOver(chatID, claim);
    if (!messageID)
        co_return;
    // A failure leaves a copy of the answer, nothing lost.
    co_await m_outbox.deleteMessage(std::move(token), std::move(chatID), *messageID);
}

// Kept in the order of `numbers`, because `followQueued` pairs outcome `i` with queued piece `i`.
// Callers ask before they release, or a piece could end before anyone waits for it.
OutboundDelivery::Outcomes OutboundDelivery::outcomesOf(const QList<quint64>& numbers) {
    Outcomes outcomes;
    for (const quint64 number : numbers)
        outcomes.push_back(m_outbox.outcome(number));
    return outcomes;
}

QCoro::Task<OutboundDelivery::Result> OutboundDelivery::followQueued(QString token, QString chatID,
                                                                     BridgeSurfaceMessage message,
                                                                     QList<Queued> queued, Outcomes outcomes,
                                                                     std::optional<quint64> repeated,
                                                                     std::optional<QString> hostKey) {
    QPointer<OutboundDelivery> self(this);
    std::optional<TelegramBotAPIError> failure;
    for (qsizetype i = 0; i < queued.size(); ++i) {
        const Queued& each = queued[i];
        const std::optional<ChatOutbox::Outcome> outcome = co_await std::move(outcomes[size_t(i)]);
        if (!self)
            co_return Result();
        // No outcome means the outbox itself is gone, so waiting for the remaining pieces would be
        // pointless.
        if (!outcome)
            co_return std::unexpected(outboxWentFirst());
        const bool firstMain = each.role == Queued::Role::main && each.index == 0;
        if (outcome->kind == ChatOutbox::Outcome::Kind::refused) {
            // The claimed text has to be read before the claim is released. Comparing simplified
            // texts ignores differences in whitespace, so "a  b" matches "a b" with a line break
            // between. The release stands first in the condition so that the claim is given back
            // even when the answer is not whole.
            if (firstMain && repeated) {
                // The agent's own message is the answer's copy in the chat: where the answer is that
                // message and nothing more, and it is in the chat already, it is neither told as failed
                // nor sent again. One still held back is posted, and the failure told all the same.
                const auto claimed = m_live.claimedText(chatID, *repeated);
                const bool whole =
                    !message.keyboard && claimed && claimed->simplified() == message.text.simplified();
                if (m_live.releaseFinalMessage(token, chatID, *repeated) && whole)
                    continue;
            }
            // Keeps the first refusal; later ones do not replace it. The loop goes on, as the
            // other pieces are already released and their landing still has to be logged.
            failure = failure.value_or(asBotAPIError(*outcome));
            continue;
        }
        if (each.role == Queued::Role::document)
            m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, each.shown,
                                    QStringLiteral("[attachment] "));
        else
            m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, each.shown);
        if (firstMain && message.keyboard && outcome->message)
            rememberButtons(chatID, outcome->message->messageID, message, hostKey);
        if (firstMain && repeated) {
            co_await retireRepeatedFinal(token, chatID, *repeated);
            if (!self)
                co_return Result();
        }
    }
    // Comes after the last piece has ended and before the failure is returned, so a refused piece
    // does not hold back the summary.
    co_await m_live.flushPendingFileChangeSummary(token, chatID);
    if (failure)
        co_return std::unexpected(*failure);
    co_return Result();
}

QCoro::Task<OutboundDelivery::Result> OutboundDelivery::sendText(QString token, QString chatID, QString text,
                                                                 std::optional<qint64> replyToMessageID,
                                                                 QList<quint64> kept) {
    QPointer<OutboundDelivery> self(this);
    ++m_delivering;
    // Runs on every way out of the coroutine, which keeps `isIdle` right. It counts down through
    // the guarded pointer because the frame may end after the object is gone.
    const auto delivering = qScopeGuard([self] {
        if (self)
            --self->m_delivering;
    });
    const QString capped = telegramSafeResponseText(text);
    if (capped.isEmpty())
        co_return Result();
    QList<quint64> numbers;
    bool first = true;
    for (const QString& piece : splitTextIntoChunks(capped, telegramChunkCharacters)) {
        OutboxPiece queued;
        queued.chatID = chatID;
        queued.text = piece;
        queued.replyTo = first ? replyToMessageID : std::nullopt;
        first = false;
        const auto place = numbers.size() < kept.size() ? std::optional(kept[numbers.size()]) : std::nullopt;
        numbers.append(queueInPlace(token, std::move(queued), place));
    }
    for (qsizetype index = numbers.size(); index < kept.size(); ++index)
        m_outbox.withdraw(kept[index]);
    // No live state is settled here, so the pieces can go as soon as their outcomes have been
    // asked for.
    Outcomes outcomes = outcomesOf(numbers);
    m_outbox.release(numbers);
    std::optional<TelegramBotAPIError> failure;
    for (auto& waiting : outcomes) {
        const auto outcome = co_await std::move(waiting);
        if (!self || !outcome)
            co_return outcome ? Result() : std::unexpected(outboxWentFirst());
        if (outcome->kind == ChatOutbox::Outcome::Kind::refused)
            failure = failure.value_or(asBotAPIError(*outcome));
    }
    if (failure)
        co_return std::unexpected(*failure);
    co_return Result();
}

QCoro::Task<OutboundDelivery::Result>
OutboundDelivery::sendMessage(QString token, QString chatID, BridgeSurfaceMessage message,
                              std::optional<qint64> replyToMessageID, std::optional<QString> hostKey,
                              std::function<void()> queued, std::optional<quint64> claimed,
                              QList<quint64> kept) {
    QPointer<OutboundDelivery> self(this);
    ++m_delivering;
    const auto delivering = qScopeGuard([self] {
        if (self)
            --self->m_delivering;
    });
    const Shaped shaped = shape(message);
    if (shaped.isEmpty(message)) {
        // Called for an empty answer too, so that a caller waiting for the queueing is not left
        // hanging.
        if (queued)
            queued();
        co_return Result();
    }
    // The agent's answer may be held back by the live machinery, or in the chat already as the agent's
    // last message when something followed it. This answer takes its place once its first message is in:
    // the chat then shows the answer once, and a failed send never leaves it with none. Claimed before
    // anything is awaited, while the run's end still waits for its reply; an agent message it does not
    // repeat goes first.
    const std::optional<quint64> repeated =
        claimed || shaped.mainText.isEmpty()
            ? claimed
            : m_live.claimFinalMessage(chatID, message.text, message.liveRun);
    // On disk before anything is awaited, and let go once what goes before it in the chat is queued.
    const QList<Queued> pieces = queueHeld(token, chatID, shaped, message, replyToMessageID, kept);
    QList<quint64> numbers;
    for (const Queued& each : pieces)
        numbers.append(each.number);
    // Asked for before the live state is settled, while the pieces are still held and none can
    // have been sent.
    Outcomes outcomes = outcomesOf(numbers);
    if (queued)
        queued();
    auto settling = settleLiveState(token, chatID);
    co_await std::move(settling);
    if (!self)
        co_return Result();
    m_outbox.release(numbers);
    co_return co_await followQueued(std::move(token), std::move(chatID), std::move(message), pieces,
                                    std::move(outcomes), repeated, std::move(hostKey));
}

// Makes the same test and the same claim as `sendMessage` does for itself. The shaped text decides
// whether there is anything to repeat, while the claim is made with the text as the agent gave it.
std::optional<quint64> OutboundDelivery::claimRepeated(const QString& chatID,
                                                       const BridgeSurfaceMessage& message) {
    if (shape(message).mainText.isEmpty())
        return std::nullopt;
    return m_live.claimFinalMessage(chatID, message.text, message.liveRun);
}

void OutboundDelivery::releaseClaim(const QString& token, const QString& chatID, quint64 claim) {
    m_live.releaseFinalMessage(token, chatID, claim);
}

} // namespace corvane
