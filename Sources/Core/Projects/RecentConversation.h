#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The short transcript of a project's latest requests, kept in the memory record
// "recent_conversation": exchanges newest first, at most 30, separated by a "---" line.
//
// Each exchange is named in its heading by the run it records (" (run <id>)" after the time), and its
// reply and progress are written to it by that name: runs of one project overlap (two prompts in the
// window, two programs on one data folder), and none may take another's place. An exchange without a
// name, from an older record, is only ever the newest one's fallback for a caller that names none.
//
// What a prompt, a reply or a progress text holds never reads as the transcript's own layout: a line
// after an empty line that looks like the separator ("---") or a section heading ("Role:") is kept with
// one more backslash in front (`escapeRecentConversationText`), so an answer full of Markdown rules and
// "Summary:" lines stays whole. Records written before keep their layout and are read as they were.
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

// Starts a new exchange for a submitted prompt, named `exchange` when that is not empty (a blank prompt
// changes nothing). It goes before every exchange submitted no later than it, so a write that waited for
// a lock still lands in the order of the prompts; an exchange of that name already there is kept as it is,
// so the same write made twice makes one exchange.
MemoryResult<void> recordRecentConversationPrompt(const QString& prompt, const QString& projectPath,
                                                  const QDateTime& submittedAt, const QString& exchange = {});
// Puts a reply ("Assistant") or appends another section (any other role) to the exchange named
// `exchange`, or to the newest one when that is empty. A blank text, a project without a current
// transcript, or a named exchange that is no longer in it, changes nothing.
MemoryResult<void> recordRecentConversationResponse(const QString& role, const QString& text, int limit,
                                                    const QString& projectPath, const QString& exchange = {});

// A section as an exchange keeps it: the text trimmed and cut to `limit` (a blank text gives an empty one,
// which adds nothing).
RecentConversationSection recentConversationSection(const QString& role, const QString& text, int limit);
// The section as it follows the text before it in the exchange.
QString recentConversationSectionText(const RecentConversationSection& section);
// Appends sections made by the above (none of them "Assistant") to the exchange named `exchange` (the
// newest one when empty) in one write; `omitted` more were dropped before they got here. The exchange
// then keeps its newest sections within the bound above, the ones it drops counted in a note in their
// place. Without a transcript or without that exchange, nothing.
MemoryResult<void> recordRecentConversationSections(const QList<RecentConversationSection>& sections,
                                                    qsizetype omitted, const QString& projectPath,
                                                    const QString& exchange = {});
// The exchange with its sections after the reply bounded as above, `omitted` more counted as dropped.
QString boundRecentConversationSections(const QString& exchange, qsizetype omitted = 0);

QString truncateRecentConversationText(const QString& text, int limit);
// The text as an exchange holds it, and back.
QString escapeRecentConversationText(const QString& text);
QString unescapeRecentConversationText(const QString& text);
QString recentConversationExchange(const QString& prompt, const QDateTime& submittedAt,
                                   const QString& exchange = {});
// The name in the exchange's heading, empty for an exchange of an older record.
QString recentConversationExchangeName(const QString& exchange);
QStringList splitRecentConversation(const QString& transcript);
QString replaceRecentConversationSection(const QString& role, const QString& content,
                                         const QString& exchange);

} // namespace corvane::ProjectMemoryStore
