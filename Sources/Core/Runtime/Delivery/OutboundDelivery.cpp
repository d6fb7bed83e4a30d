#include "Runtime/Delivery/OutboundDelivery.h"

#include "Commands/TextChunking.h"
#include "Platform/OwnedSleep.h"
#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Base/TelegramRetry.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>
#include <QScopeGuard>

namespace corvane {

namespace {

using SendResult = std::expected<std::optional<TelegramMessage>, TelegramBotAPIError>;
using DocumentResult = std::expected<std::optional<TelegramMessage>, TelegramSendDocumentError>;

QString keptForLater(const TelegramBotAPIError& error) {
    return QStringLiteral(
               "Telegram did not take what the last quit kept for the chat (%1); it is tried again "
               "at the next start.")
        .arg(error.description());
}

TelegramBotAPIError asBotAPIError(const TelegramSendDocumentError& error) {
    if (const auto* apiError = std::get_if<TelegramBotAPIError>(&error.reason))
        return *apiError;
    return TelegramBotAPIError::requestFailed(error.description());
}

} // namespace

OutboundDelivery::OutboundDelivery(TelegramFrontAdapter& front, LiveResponseMessages& live,
                                   InteractionHosts& hosts, BridgeLog& log, QObject* parent)
    : QObject(parent), m_front(front), m_live(live), m_hosts(hosts), m_log(log) {}

quint64 OutboundDelivery::beginPending(const QString& chatID, QStringList texts) {
    const quint64 number = m_nextPending++;
    m_pending.append(Pending{number, KeptAnswer{chatID, std::move(texts), {}}});
    return number;
}

void OutboundDelivery::endPending(quint64 number) {
    m_pending.removeIf([number](const Pending& pending) { return pending.number == number; });
}

void OutboundDelivery::delivered(const QString& chatID, const QString& text) {
    for (Pending& pending : m_pending)
        if (pending.answer.chatID == chatID && pending.answer.texts.removeOne(text))
            return;
}

QList<KeptAnswer> OutboundDelivery::undelivered() const {
    QList<KeptAnswer> left;
    for (const Pending& pending : m_pending)
        if (!pending.answer.texts.isEmpty())
            left.append(pending.answer);
    return left;
}

void OutboundDelivery::keepUndelivered(const QString& token, const QList<KeptAnswer>& liveLeft,
                                       const QList<KeptAnswer>& queued) const {
    const QList<KeptAnswer> left = undelivered() + queued;
    KeptAnswers::keep(token, liveLeft + left);
    for (const KeptAnswer& answer : left)
        m_log.append(
            BridgeLogEntry::Kind::error,
            QStringLiteral("Telegram did not take %1 message(s) for chat %2 before the quit; they are "
                           "sent at the next start.")
                .arg(answer.texts.size())
                .arg(answer.chatID));
}

QCoro::Task<void> OutboundDelivery::deliverKept(QString token, QString chatID) {
    // One delivery of what is kept at a time: a second would send it all again.
    if (m_deliveringKept)
        co_return;
    QPointer<OutboundDelivery> self(this);
    m_deliveringKept = true;
    ++m_delivering;
    const auto delivering = qScopeGuard([self] {
        if (!self)
            return;
        self->m_deliveringKept = false;
        --self->m_delivering;
    });
    TelegramBotAPI* api = m_front.botAPI;
    // Each piece stays kept until Telegram has taken it (or refused it for good): a chat that is out of
    // reach again keeps the rest for the next start. The order is kept too: nothing goes past a piece
    // that is still to be sent.
    for (const KeptAnswer& answer : KeptAnswers::read(token)) {
        if (answer.chatID != chatID) {
            m_log.append(BridgeLogEntry::Kind::system,
                         QStringLiteral("Not sending an answer kept for chat %1, which the bridge no longer "
                                        "serves.")
                             .arg(answer.chatID));
            KeptAnswers::forget(token, answer);
            continue;
        }
        for (const qint64 id : answer.liveMessages) {
            auto deleting = retryPassing(QPointer<QObject>(this), m_retry, [api, token, chatID, id] {
                return api->deleteMessage(token, chatID, id);
            });
            const auto deleted = co_await std::move(deleting);
            if (!self)
                co_return;
            if (!deleted && deleted.error().isPassing()) {
                m_log.append(BridgeLogEntry::Kind::error, keptForLater(deleted.error()));
                co_return;
            }
            KeptAnswers::forget(token, KeptAnswer{chatID, {}, {id}});
        }
        for (const QString& text : answer.texts) {
            const auto call = [self, api, token, chatID, text] {
                if (self)
                    emit self->sending(chatID);
                return api->sendMessage(token, chatID, text);
            };
            auto sending = retryPassing(QPointer<QObject>(this), m_retry, call);
            const auto sent = co_await std::move(sending);
            if (!self)
                co_return;
            if (!sent && sent.error().isPassing()) {
                m_log.append(BridgeLogEntry::Kind::error, keptForLater(sent.error()));
                co_return;
            }
            if (sent)
                m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, text);
            else
                m_log.append(BridgeLogEntry::Kind::error,
                             QStringLiteral("Failed to send an answer kept from the last quit: ") +
                                 sent.error().description());
            KeptAnswers::forget(token, KeptAnswer{chatID, {text}, {}});
        }
    }
}

QCoro::Task<std::expected<std::optional<qint64>, TelegramBotAPIError>>
OutboundDelivery::sendOne(QString token, QString chatID, QString text, std::optional<qint64> replyTo,
                          std::optional<BridgeSurfaceKeyboard> keyboard) {
    QPointer<OutboundDelivery> self(this);
    const auto markup = telegramInlineKeyboard(keyboard);
    TelegramBotAPI* api = m_front.botAPI;
    const auto call = [self, api, token, chatID, text, replyTo, markup] {
        if (self)
            emit self->sending(chatID);
        return api->sendMessage(token, chatID, text, replyTo, markup);
    };
    auto sending = retryPassing(QPointer<QObject>(this), m_retry, call);
    SendResult sent = co_await std::move(sending);
    if (!sent)
        co_return std::unexpected(sent.error());
    if (self) {
        m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, text);
        self->delivered(chatID, text);
    }
    co_return *sent ? std::optional<qint64>((*sent)->messageID) : std::nullopt;
}

QCoro::Task<void> OutboundDelivery::retireLiveState(QString token, QString chatID) {
    co_await m_live.retireForAnswer(std::move(token), std::move(chatID));
}

QCoro::Task<void> OutboundDelivery::retireRepeatedFinal(QString token, QString chatID, quint64 claim) {
    const auto messageID = m_live.completeFinalMessageTakeOver(chatID, claim);
    if (!messageID)
        co_return;
    TelegramBotAPI* api = m_front.botAPI;
    // A failure leaves a copy of the answer, nothing lost.
    auto deleting = retryPassing(QPointer<QObject>(this), m_retry, [api, token, chatID, id = *messageID] {
        return api->deleteMessage(token, chatID, id);
    });
    co_await std::move(deleting);
}

QCoro::Task<OutboundDelivery::Result> OutboundDelivery::sendText(QString token, QString chatID, QString text,
                                                                 std::optional<qint64> replyToMessageID) {
    QPointer<OutboundDelivery> self(this);
    ++m_delivering;
    const auto delivering = qScopeGuard([self] {
        if (self)
            --self->m_delivering;
    });
    const QString capped = telegramSafeResponseText(text);
    if (capped.isEmpty())
        co_return Result();
    const QStringList pieces = splitTextIntoChunks(capped, telegramChunkCharacters);
    const quint64 pending = beginPending(chatID, pieces);
    const auto ended = qScopeGuard([self, pending] {
        if (self)
            self->endPending(pending);
    });
    bool first = true;
    for (const QString& piece : pieces) {
        if (!self)
            co_return Result();
        auto sent = co_await sendOne(token, chatID, piece, first ? replyToMessageID : std::nullopt, {});
        if (!sent)
            co_return std::unexpected(sent.error());
        first = false;
    }
    co_return Result();
}

QCoro::Task<OutboundDelivery::Result> OutboundDelivery::sendMessage(QString token, QString chatID,
                                                                    BridgeSurfaceMessage message,
                                                                    std::optional<qint64> replyToMessageID,
                                                                    std::optional<QString> hostKey) {
    QPointer<OutboundDelivery> self(this);
    ++m_delivering;
    const auto delivering = qScopeGuard([self] {
        if (self)
            --self->m_delivering;
    });
    const QString mainText = telegramSafeResponseText(message.text);
    QStringList followUps;
    for (const QString& followUp : message.followUpTexts)
        followUps.append(telegramSafeResponseText(followUp));
    if (mainText.isEmpty() && followUps.isEmpty() && message.attachments.isEmpty())
        co_return Result();
    QStringList texts;
    if (message.keyboard)
        texts.append(telegramMessageText(mainText));
    else if (!mainText.isEmpty())
        texts.append(splitTextIntoChunks(mainText, telegramChunkCharacters));
    for (const QString& followUp : followUps)
        if (!followUp.isEmpty())
            texts.append(splitTextIntoChunks(followUp, telegramChunkCharacters));
    const quint64 pending = beginPending(chatID, texts);
    const auto ended = qScopeGuard([self, pending] {
        if (self)
            self->endPending(pending);
    });

    // The agent's answer may be held back by the live machinery, or in the chat already as the agent's
    // last message when something followed it. This answer takes its place once its first message is in:
    // the chat then shows the answer once, and a failed send never leaves it with none. Claimed before
    // anything is awaited, while the run's end still waits for its reply; an agent message it does not
    // repeat goes first.
    const std::optional<quint64> repeated =
        mainText.isEmpty() ? std::nullopt : m_live.claimFinalMessage(chatID, message.text, message.liveRun);
    co_await m_live.releaseHeld(token, chatID);
    if (!self)
        co_return Result();
    co_await m_live.postsSettled(chatID);
    if (!self)
        co_return Result();

    co_await retireLiveState(token, chatID);
    if (!self)
        co_return Result();

    bool sentText = false;
    if (message.keyboard) {
        const QString text = telegramMessageText(mainText);
        auto sent = co_await sendOne(token, chatID, text, replyToMessageID, message.keyboard);
        if (!sent) {
            if (self && repeated)
                m_live.releaseFinalMessage(token, chatID, *repeated);
            co_return std::unexpected(sent.error());
        }
        if (!self)
            co_return Result();
        if (const auto messageID = *sent) {
            const QString telegramKey = InteractionHosts::telegramKey(chatID, *messageID);
            m_hosts.rememberButtonTitles(telegramKey, message);
            if (hostKey) {
                m_hosts.linkAlias(telegramKey, *hostKey);
                m_hosts.rememberButtonTitles(*hostKey, message);
                m_hosts.recordTelegramMirrorMessage(chatID, *messageID, *hostKey);
            }
        }
        if (repeated) {
            co_await retireRepeatedFinal(token, chatID, *repeated);
            if (!self)
                co_return Result();
        }
        sentText = true;
    } else if (!mainText.isEmpty()) {
        const QStringList chunks = splitTextIntoChunks(mainText, telegramChunkCharacters);
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            auto sent =
                co_await sendOne(token, chatID, chunks[i], i == 0 ? replyToMessageID : std::nullopt, {});
            if (!sent) {
                // The agent's own message is the answer's copy in the chat: where the answer is that
                // message and nothing more, and it is in the chat already, it is neither told as failed
                // nor sent again. One still held back is posted, and the failure told all the same.
                if (!self || i != 0 || !repeated)
                    co_return std::unexpected(sent.error());
                const auto claimed = m_live.claimedText(chatID, *repeated);
                const bool whole = claimed && claimed->simplified() == message.text.simplified();
                if (!m_live.releaseFinalMessage(token, chatID, *repeated) || !whole)
                    co_return std::unexpected(sent.error());
                sentText = true;
                break;
            }
            if (!self)
                co_return Result();
            if (i == 0 && repeated) {
                co_await retireRepeatedFinal(token, chatID, *repeated);
                if (!self)
                    co_return Result();
            }
            sentText = true;
        }
    }

    for (const QString& followUp : followUps) {
        if (followUp.isEmpty())
            continue;
        for (const QString& piece : splitTextIntoChunks(followUp, telegramChunkCharacters)) {
            auto sent = co_await sendOne(token, chatID, piece, std::nullopt, {});
            if (!sent)
                co_return std::unexpected(sent.error());
            if (!self)
                co_return Result();
            sentText = true;
        }
    }

    // In the keyboard form the buttons already answer the message; documents then answer nothing.
    bool firstAttachment = !message.keyboard && !sentText;
    TelegramBotAPI* api = m_front.botAPI;
    for (const BridgeSurfaceAttachment& attachment : message.attachments) {
        const std::optional<qint64> replyTo = firstAttachment ? replyToMessageID : std::nullopt;
        firstAttachment = false;
        const QString path = attachment.fileURL.isLocalFile() ? attachment.fileURL.toLocalFile()
                                                              : attachment.fileURL.toString();
        const QString fileName = attachment.fileName;
        const auto upload = [self, api, token, chatID, path, fileName, replyTo] {
            if (self)
                emit self->sending(chatID);
            return api->sendDocument(token, chatID, path, fileName, replyTo);
        };
        auto uploading = retryPassing(QPointer<QObject>(this), m_retry, upload);
        DocumentResult uploaded = co_await std::move(uploading);
        if (!uploaded)
            co_return std::unexpected(asBotAPIError(uploaded.error()));
        if (!self)
            co_return Result();
        m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, fileName,
                                QStringLiteral("[attachment] "));
    }

    co_await m_live.flushPendingFileChangeSummary(token, chatID);
    co_return Result();
}

} // namespace corvane
