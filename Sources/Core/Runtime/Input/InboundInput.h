#pragma once

#include "Vocabulary/Conversation.h"

#include <QString>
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
    // it hands the input over (the chat's files, the window's copy to the chat): a prompt that a cancel
    // overtook meanwhile is not run.
    std::optional<quint64> cancellationRevision{};
};

} // namespace corvane
