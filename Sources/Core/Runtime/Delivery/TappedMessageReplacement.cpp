/*
 * Turns one replacement into outbox pieces and one combined result. The first half queues the
 * edit, the texts and the documents without suspending, and collects the number the outbox gives
 * each piece. The second half trades those numbers for awaitable outcomes and drains them in the
 * same order, so the numbers are what ties the halves together.
 */
#include "Runtime/Delivery/TappedMessageReplacement.h"

#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <vector>

namespace corvane {

QCoro::Task<std::expected<void, QString>> replaceTappedMessage(ChatOutbox& outbox, QString token,
                                                               QString chatID, qint64 messageID, QString text,
                                                               BridgeSurfaceMessage replacement) {
    QList<quint64> numbers;
    OutboxPiece edit;
    edit.chatID = chatID;
    edit.kind = OutboxPiece::Kind::edit;
    edit.messageID = messageID;
    edit.text = text;
    // Without a keyboard that converts, the markup keeps its default value.
    if (const auto markup = telegramInlineKeyboard(replacement.keyboard))
        edit.markup = markup->toJson();
    numbers.append(outbox.queue(token, std::move(edit)));
    // Blank texts take no place in the queue: "Done" followed by two spaces gives one piece, not
    // two.
    for (const QString& followUp : std::as_const(replacement.followUpTexts)) {
        const QString trimmed = followUp.trimmed();
        if (trimmed.isEmpty())
            continue;
        OutboxPiece piece;
        piece.chatID = chatID;
        piece.text = telegramMessageText(trimmed);
        numbers.append(outbox.queue(token, std::move(piece)));
    }
    for (const BridgeSurfaceAttachment& attachment : std::as_const(replacement.attachments)) {
        OutboxPiece piece;
        piece.chatID = chatID;
        piece.kind = OutboxPiece::Kind::document;
        // A local file is passed on as a plain path, any other location as its full URL.
        piece.path = attachment.fileURL.isLocalFile() ? attachment.fileURL.toLocalFile()
                                                      : attachment.fileURL.toString();
        piece.fileName = attachment.fileName;
        numbers.append(outbox.queue(token, std::move(piece)));
    }
    // Each outcome is asked for at once, so that none that ends before it is awaited is missed.
    std::vector<QCoro::Task<std::optional<ChatOutbox::Outcome>>> outcomes;
    for (const quint64 number : std::as_const(numbers))
        outcomes.push_back(outbox.outcome(number));
    std::optional<QString> refusal;
    for (auto& outcome : outcomes) {
        // The loop goes on awaiting after a refusal, so the caller resumes only when the last
        // piece has ended. The refusal kept is the first in queue order, not in time: if pieces 2
        // and 3 are both refused, piece 2 is reported.
        const std::optional<ChatOutbox::Outcome> ended = co_await std::move(outcome);
        if (refusal)
            continue;
        // No outcome counts as a failure too; for a refused piece, a file error is preferred to a
        // general one.
        if (!ended)
            refusal = QStringLiteral("the program ended before Telegram took it");
        else if (ended->kind == ChatOutbox::Outcome::Kind::refused)
            refusal = ended->fileError ? ended->fileError->description()
                      : ended->error   ? ended->error->description()
                                       : QStringLiteral("refused");
    }
    if (refusal)
        co_return std::unexpected(*refusal);
    co_return std::expected<void, QString>();
}

} // namespace corvane
