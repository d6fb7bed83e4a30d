#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The short transcript of a project's latest requests, kept in the memory record
// "recent_conversation": exchanges newest first, at most 30, separated by a "---" line.
namespace corvane::ProjectMemoryStore {

inline constexpr int recentConversationExchangeLimit = 30;
inline constexpr int recentConversationPromptLimit = 2000;

// Starts a new exchange for a submitted prompt (a blank prompt changes nothing).
MemoryResult<void> recordRecentConversationPrompt(const QString& prompt, const QString& projectPath,
                                                  const QDateTime& submittedAt);
// Puts a reply ("Assistant") or appends another section (any other role) to the newest exchange. A
// blank text, or a project without a current transcript, changes nothing.
MemoryResult<void> recordRecentConversationResponse(const QString& role, const QString& text, int limit,
                                                    const QString& projectPath);

QString truncateRecentConversationText(const QString& text, int limit);
QString recentConversationExchange(const QString& prompt, const QDateTime& submittedAt);
QStringList splitRecentConversation(const QString& transcript);
QString replaceRecentConversationSection(const QString& role, const QString& content,
                                         const QString& exchange);

} // namespace corvane::ProjectMemoryStore
