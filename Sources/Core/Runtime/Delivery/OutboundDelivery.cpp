#include "Runtime/Delivery/OutboundDelivery.h"

#include "Commands/TextChunking.h"
#include "Platform/OwnedSleep.h"
#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/RateLimitRetry.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>
#include <QScopeGuard>

namespace corvane {

namespace {

using SendResult = std::expected<std::optional<TelegramMessage>, TelegramBotAPIError>;
using DocumentResult = std::expected<std::optional<TelegramMessage>, TelegramSendDocumentError>;

TelegramBotAPIError asBotAPIError(const TelegramSendDocumentError& error) {
    if (const auto* apiError = std::get_if<TelegramBotAPIError>(&error.reason))
        return *apiError;
    return TelegramBotAPIError::requestFailed(error.description());
}

} // namespace

OutboundDelivery::OutboundDelivery(TelegramFrontAdapter& front, LiveResponseMessages& live,
                                   InteractionHosts& hosts, BridgeLog& log, QObject* parent)
    : QObject(parent), m_front(front), m_live(live), m_hosts(hosts), m_log(log) {}

QCoro::Task<std::expected<std::optional<qint64>, TelegramBotAPIError>>
OutboundDelivery::sendOne(QString token, QString chatID, QString text, std::optional<qint64> replyTo,
                          std::optional<BridgeSurfaceKeyboard> keyboard) {
    QPointer<OutboundDelivery> self(this);
    const auto markup = telegramInlineKeyboard(keyboard);
    emit sending(chatID);
    SendResult sent = co_await m_front.botAPI->sendMessage(token, chatID, text, replyTo, markup);
    if (!sent) {
        if (const auto wait = rateLimitWait(sent.error())) {
            co_await sleepUnlessGone(*this, *wait);
            if (!self)
                co_return std::unexpected(sent.error());
            emit sending(chatID);
            sent = co_await m_front.botAPI->sendMessage(token, chatID, text, replyTo, markup);
        }
    }
    if (!sent)
        co_return std::unexpected(sent.error());
    if (self)
        m_log.appendChatMessage(BridgeLogEntry::Kind::outbound, chatID, text);
    co_return *sent ? std::optional<qint64>((*sent)->messageID) : std::nullopt;
}

QCoro::Task<void> OutboundDelivery::retireLiveState(QString token, QString chatID) {
    TelegramLiveMessage& status = m_front.chat(chatID).liveStatus();
    status.cancelUpdate();
    if (const auto statusID = status.takeMessageID())
        m_live.deleteInBackground(token, chatID, *statusID);
    status.forget();
    co_await m_live.retireForAnswer(std::move(token), std::move(chatID));
}

QCoro::Task<void> OutboundDelivery::retireRepeatedFinal(QString token, QString chatID, quint64 claim) {
    if (const auto messageID = m_live.completeFinalMessageTakeOver(chatID, claim))
        co_await m_front.botAPI->deleteMessage(token, chatID, *messageID); // a failure leaves a copy, no loss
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
    bool first = true;
    for (const QString& piece : splitTextIntoChunks(capped, telegramChunkCharacters)) {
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

    // The agent's answer may be held back by the live machinery, or in the chat already as the agent's
    // last message when something followed it. This answer takes its place once its first message is in:
    // the chat then shows the answer once, and a failed send never leaves it with none. Claimed before
    // anything is awaited, while the run's end still waits for its reply; an agent message it does not
    // repeat goes first.
    const std::optional<quint64> repeated =
        mainText.isEmpty() ? std::nullopt : m_live.claimFinalMessage(chatID, message.text);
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
                // message and nothing more, it is there, and is neither told as failed nor sent again.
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
        emit sending(chatID);
        DocumentResult uploaded = co_await api->sendDocument(token, chatID, path, fileName, replyTo);
        if (!uploaded) {
            if (const auto wait = rateLimitWait(uploaded.error())) {
                co_await sleepUnlessGone(*this, *wait);
                if (!self)
                    co_return Result();
                emit sending(chatID);
                uploaded = co_await api->sendDocument(token, chatID, path, fileName, replyTo);
            }
        }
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
