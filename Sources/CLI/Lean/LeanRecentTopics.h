#pragma once

#include "MemoryCore/Location.h"
#include "MemoryCore/MemoryError.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The short list of a project's latest conversation topics, kept as the content of the memory record
// "recent_conversation_topics": at most four lines "1. topic", newest first.
namespace corvane::lean::RecentTopics {

inline constexpr std::string_view recordPath = "recent_conversation_topics";
inline constexpr std::size_t capacity = 4;
inline constexpr std::size_t maximumLength = 140; // characters (grapheme clusters)

// One topic line from free text: its first non-blank line with white-space runs collapsed and Markdown
// marks trimmed from both ends, shortened to the maximum length. Empty only for blank text.
std::string normalizedTopic(std::string_view text);
// White-space runs collapsed, trimmed, and cut to 137 characters plus "..." when longer than 140.
std::string shortenedTopicLine(std::string_view text);
// The topics of a stored list, numbering removed, blank lines dropped; oldest last.
std::vector<std::string> parse(const std::optional<std::string>& stored);
// The first four topics, numbered from 1, one per line.
std::string format(const std::vector<std::string>& topics);
// `topic` first, then the old topics without those equal to it (ignoring letter case), cut to four.
std::vector<std::string> promoted(const std::string& topic, const std::vector<std::string>& old);

// Moves `text`'s topic to the top of the project's list, or adds it and drops the oldest beyond four. The
// list is read and written in one write transaction, so agents recording at once lose nothing, and it is
// read from the record's plain content, so a display marker never turns into a topic. A blank text
// changes nothing. Gives the list as it stands afterwards, as `storedList` would show it.
memorycore::Result<std::string> record(std::string_view text, const memorycore::ProjectLocation& location);
// The list as `memory recent-topic` prints it: the live record's body, or the empty text.
memorycore::Result<std::string> storedList(const memorycore::ProjectLocation& location);

} // namespace corvane::lean::RecentTopics
