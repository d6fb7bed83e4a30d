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
// What the sections after an exchange's reply may hold together, in characters: a run of thousands of
// progress events keeps its newest ones, and every write of the transcript stays about this size.
inline constexpr int recentConversationSectionsLimit = 16000;

struct RecentConversationSection {
    QString role;
    QString text;
};

// Starts a new exchange for a submitted prompt (a blank prompt changes nothing).
MemoryResult<void> recordRecentConversationPrompt(const QString& prompt, const QString& projectPath,
                                                  const QDateTime& submittedAt);
// Puts a reply ("Assistant") or appends another section (any other role) to the newest exchange. A
// blank text, or a project without a current transcript, changes nothing.
MemoryResult<void> recordRecentConversationResponse(const QString& role, const QString& text, int limit,
                                                    const QString& projectPath);

// A section as an exchange keeps it: the text trimmed and cut to `limit` (a blank text gives an empty one,
// which adds nothing).
RecentConversationSection recentConversationSection(const QString& role, const QString& text, int limit);
// The section as it follows the text before it in the exchange.
QString recentConversationSectionText(const RecentConversationSection& section);
// Appends sections made by the above (none of them "Assistant") to the newest exchange in one write;
// `omitted` more were dropped before they got here. The exchange then keeps its newest sections within
// the bound above, the ones it drops counted in a note in their place. Without a transcript, nothing.
MemoryResult<void> recordRecentConversationSections(const QList<RecentConversationSection>& sections,
                                                    qsizetype omitted, const QString& projectPath);
// The exchange with its sections after the reply bounded as above, `omitted` more counted as dropped.
QString boundRecentConversationSections(const QString& exchange, qsizetype omitted = 0);

QString truncateRecentConversationText(const QString& text, int limit);
QString recentConversationExchange(const QString& prompt, const QDateTime& submittedAt);
QStringList splitRecentConversation(const QString& transcript);
QString replaceRecentConversationSection(const QString& role, const QString& content,
                                         const QString& exchange);

} // namespace corvane::ProjectMemoryStore
