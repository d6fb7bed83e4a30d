#pragma once

#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QDateTime>

// The legacy topic commands (write, append, compact). A topic is the active record at the topic's path,
// expired or not. Each runs as one read-modify-write transaction over the records of the topic's path.
namespace corvane::MemoryTopicOperations {

// `topic` is normalised; `text` is stored trimmed, even when blank.
MemoryResult<void> writeTopic(const ProjectMemoryStore::ProjectLocation& location, const QString& topic,
                              const QString& text);
// `note` is trimmed and not blank. A note that is already one of the topic's paragraphs is refused.
MemoryResult<void> appendTopic(const ProjectMemoryStore::ProjectLocation& location, const QString& topic,
                               const QString& note);
// `summary` is trimmed and not blank. The full text is archived once; compacting again keeps that archive.
MemoryResult<void> compactTopic(const ProjectMemoryStore::ProjectLocation& location, const QString& topic,
                                const QString& summary);

// The changes themselves.
MemoryResult<void> appendNote(ProjectMemoryStore::Document& document, const QString& topic,
                              const QString& note, const QDateTime& now);
MemoryResult<void> compactRecord(ProjectMemoryStore::Document& document, const QString& topic,
                                 const QString& summary, const QDateTime& now);

} // namespace corvane::MemoryTopicOperations
