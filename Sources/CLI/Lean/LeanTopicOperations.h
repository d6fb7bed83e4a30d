#pragma once

#include "MemoryCore/Location.h"
#include "MemoryCore/Record.h"

#include <functional>
#include <string>
#include <string_view>

// The legacy topic commands (write, append, compact). A topic is the active record at the topic's path,
// expired or not. Each runs as one read-modify-write transaction over the records of the topic's path.
namespace corvane::lean::MemoryTopicOperations {

using memorycore::Document;
using memorycore::ProjectLocation;
using memorycore::Result;
using memorycore::Time;

// `topic` is normalised; the text `text` gives is stored trimmed, even when blank. It is asked for once
// the memory was found to be one this code writes (see LeanConsole::takeInput), and once only: the
// topic's record lies at the path the change selected.
Result<void> writeTopic(const ProjectLocation& location, const std::string& topic,
                        const std::function<std::string()>& text);
// `note` gives the text to append, trimmed and not blank; `summary` the text a topic is compacted to. Each
// is asked for as `writeTopic` asks for its text, and taken as it is: it may be the largest text the memory
// takes, held once more for every copy. A note that is already one of the topic's paragraphs is refused.
Result<void> appendTopic(const ProjectLocation& location, const std::string& topic,
                         const std::function<std::string()>& note);
// The full text is archived once; compacting again keeps that archive.
Result<void> compactTopic(const ProjectLocation& location, const std::string& topic,
                          const std::function<std::string()>& summary);

// The changes themselves.
Result<void> appendNote(Document& document, const std::string& topic, std::string note, Time now);
Result<void> compactRecord(Document& document, const std::string& topic, std::string summary, Time now);

} // namespace corvane::lean::MemoryTopicOperations
