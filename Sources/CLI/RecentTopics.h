#pragma once

#include "Projects/ProjectLocation.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The short list of a project's latest conversation topics, kept as the content of the memory record
// "recent_conversation_topics": at most four lines "1. topic", newest first.
namespace RecentTopics {

inline constexpr auto recordPath = "recent_conversation_topics";
inline constexpr int capacity = 4;
inline constexpr int maximumLength = 140; // characters (grapheme clusters)

// One topic line from free text: its first non-blank line with white-space runs collapsed and Markdown
// marks trimmed from both ends, shortened to the maximum length. Empty only for blank text.
QString normalizedTopic(const QString& text);
// White-space runs collapsed, trimmed, and cut to 137 characters plus "..." when longer than 140.
QString shortenedTopicLine(const QString& text);
// The topics of a stored list, numbering removed, blank lines dropped; oldest last.
QStringList parse(const std::optional<QString>& stored);
// The first four topics, numbered from 1, one per line.
QString format(const QStringList& topics);
// `topic` first, then the old topics without those equal to it (ignoring letter case), cut to four.
QStringList promoted(const QString& topic, const QStringList& old);

// Moves `text`'s topic to the top of the project's list, or adds it and drops the oldest beyond four. The
// list is read and written in one write transaction, so agents recording at once lose nothing, and it is
// read from the record's plain content, so a display marker never turns into a topic. A blank text
// changes nothing. Gives the list as it stands afterwards, as `storedList` would show it.
MemoryResult<QString> record(const QString& text, const ProjectMemoryStore::ProjectLocation& location);
// The list as `memory recent-topic` prints it: the live record's body, or the empty text.
MemoryResult<QString> storedList(const ProjectMemoryStore::ProjectLocation& location);

} // namespace RecentTopics

} // namespace corvane
