#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/Conversation.h"
#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

struct BridgeConfig;
struct RemoteProject;

// The traces a request leaves outside the agent's own prompt: the small snapshot file per conversation
// that says where the request came from, and the helpers that map a conversation to its file name and its
// Telegram chat.

// Letters, numbers, "-" and "_" stay; everything else becomes "_", so the length is unchanged.
QString conversationFileComponent(const QString& conversationID);
QString conversationContextFileName(const QString& conversationID);

struct ConversationContextSnapshot {
    QString conversationID{};
    AgentProvider provider = AgentProvider::codex;
    QString projectName{};
    QString projectPath{};
    QString model{}; // empty shows "Default"
    QString prompt{};
    std::optional<QString> replyContext{};
    QList<PreparedTelegramAttachment> attachments{};
    QDateTime updatedAt{};
};

// The prompt and the text it quotes are each kept in the snapshot file at most this long (UTF-16 units),
// cut with a "…" line as the window's stored rows are: the agent gets the whole prompt with its run, and
// a pasted log of megabytes would otherwise be written again and read back at every later start.
inline constexpr qsizetype conversationContextEntryLimit = 100'000;

QString conversationContextText(const ConversationContextSnapshot& snapshot);
// Replaces the conversation's snapshot file; a failed write is logged by the writer and otherwise ignored.
void writeConversationContext(const ConversationContextSnapshot& snapshot);

// The Telegram chat that sees a conversation: a chat id is its own; the window and the terminal are
// mirrored to the configured chat when a bot token and a chat id are both set.
std::optional<QString> telegramChatIDForConversation(const Conversation& conversation,
                                                     const BridgeConfig& config);

} // namespace corvane
