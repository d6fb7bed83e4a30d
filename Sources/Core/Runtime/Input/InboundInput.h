#pragma once

#include "Vocabulary/Conversation.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace corvane {

struct TelegramMessage;

// One typed input as every front hands it to the input pipeline: the conversation it belongs to, the text,
// what it quotes and, for Telegram alone, the chat message that carried it.
struct InboundInput {
    Conversation conversation;
    QString text;
    // What the input replies to, as a prompt shows it (the window's quoted text). A Telegram reply is read
    // from the message itself.
    std::optional<QString> replyContext{};
    std::shared_ptr<const TelegramMessage> telegramMessage{};
    // The pipeline's cancellation revision when the front took the input, for a front that waits before
    // it hands the input over (the chat's files): a prompt that a cancel overtook meanwhile is not run.
    std::optional<quint64> cancellationRevision{};
    // The stored files that go with the input's prompt (the ones waiting for the conversation's next
    // prompt when the front took it, and its own): that prompt's cancel takes them along, as its run would
    // have.
    QList<QUrl> attachments{};
};

} // namespace corvane
