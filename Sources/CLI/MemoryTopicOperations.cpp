/*
 * Changes one topic's record by replacing its text, adding a paragraph or putting a summary in its
 * place. The functions that take a location hand ProjectMemoryStore::update a callback, which
 * edits the document it is given and reports a refusal as its error. Append and compact leave the
 * edit to appendNote and compactRecord, which touch only the document and get the time as an
 * argument, so they need no store location.
 */
#include "MemoryTopicOperations.h"

#include "Projects/ProjectMemoryStore.h"

namespace corvane::MemoryTopicOperations {

namespace {

using ProjectMemoryStore::Document;
using ProjectMemoryStore::ProjectLocation;
using ProjectMemoryStore::Record;
using Code = ProjectMemoryError::Code;

const QString paragraphBreak = QStringLiteral("\n\n");

// Matches whole paragraphs only, in the four places one can stand: alone, first, last or between
// others. In "ab\n\nc" the note "c" is found at the end, but "a" is not, as no blank line follows
// it.
bool holdsParagraph(const QString& text, const QString& note) {
    return text == note || text.startsWith(note + paragraphBreak) || text.endsWith(paragraphBreak + note) ||
           text.contains(paragraphBreak + note + paragraphBreak);
}

QString appended(const QString& text, const QString& note) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? note : trimmed + paragraphBreak + note;
}

ProjectMemoryStore::Selection topicSelection(const QString& topic) {
    return ProjectMemoryStore::Selection{{topic}, std::nullopt, false, false};
}

} // namespace

MemoryResult<void> writeTopic(const ProjectLocation& location, const QString& topic, const QString& text) {
    return ProjectMemoryStore::update(location, topicSelection(topic),
                                      [&](Document& document) -> MemoryResult<void> {
                                          ProjectMemoryStore::writeRecord(document, topic, text);
                                          return {};
                                      });
}

MemoryResult<void> appendTopic(const ProjectLocation& location, const QString& topic, const QString& note) {
    return ProjectMemoryStore::update(location, topicSelection(topic), [&](Document& document) {
        return appendNote(document, topic, note, memoryNow());
    });
}

MemoryResult<void> compactTopic(const ProjectLocation& location, const QString& topic,
                                const QString& summary) {
    return ProjectMemoryStore::update(location, topicSelection(topic), [&](Document& document) {
        return compactRecord(document, topic, summary, memoryNow());
    });
}

MemoryResult<void> appendNote(Document& document, const QString& topic, const QString& note,
                              const QDateTime& now) {
    const auto index = ProjectMemoryStore::indexOfActiveRecord(topic, document.records);
    // Edited as a copy and put into the document at the end, so a refused note leaves the document
    // as it was.
    Record record;
    if (index) {
        record = document.records[*index];
    } else {
        record.id = ProjectMemoryStore::newRecordId();
        record.path = topic;
        record.createdAt = now;
    }
    // Taken before the content changes, as both the duplicate check and the archive work from the
    // old text.
    const QString fullText = record.effectiveText();
    if (holdsParagraph(fullText.trimmed(), note))
        return memoryFailure(Code::duplicateNote, topic);
    record.content = appended(record.content, note);
    // The archive grows from the full text as it was, so a compacted topic with a blank archive does
    // not receive the note twice.
    if (record.isCompacted)
        record.archivedContent = appended(fullText, note);
    record.updatedAt = now;
    if (index)
        document.records[*index] = record;
    else
        document.records.append(record);
    return {};
}

MemoryResult<void> compactRecord(Document& document, const QString& topic, const QString& summary,
                                 const QDateTime& now) {
    const auto index = ProjectMemoryStore::indexOfActiveRecord(topic, document.records);
    // Unlike appendNote, which starts a new record, this fails on a missing topic: there is no
    // text to archive.
    if (!index)
        return memoryFailure(Code::topicNotFound, topic);
    Record& record = document.records[*index];
    // Must come before the content is overwritten, or the summary would replace text not yet
    // archived.
    record.archivedContent = record.effectiveText();
    record.content = summary;
    record.isCompacted = true;
    record.updatedAt = now;
    return {};
}

} // namespace corvane::MemoryTopicOperations
