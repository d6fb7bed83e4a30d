#include "Lean/LeanTopicOperations.h"

#include "MemoryCore/Store.h"
#include "MemoryCore/Utf8Text.h"

namespace corvane::lean::MemoryTopicOperations {

namespace {

using memorycore::Record;
using Code = memorycore::MemoryError::Code;

constexpr std::string_view paragraphBreak = "\n\n";

bool holdsParagraph(std::string_view text, std::string_view note) {
    const std::string paragraph = std::string(paragraphBreak) + std::string(note);
    return text == note || text.starts_with(std::string(note) + std::string(paragraphBreak)) ||
           text.ends_with(paragraph) ||
           text.find(paragraph + std::string(paragraphBreak)) != std::string_view::npos;
}

std::string appended(std::string_view text, std::string_view note) {
    const std::string trimmed = memorycore::trimmed(text);
    return trimmed.empty() ? std::string(note) : trimmed + std::string(paragraphBreak) + std::string(note);
}

memorycore::Selection topicSelection(const std::string& topic) {
    return memorycore::Selection{{topic}, std::nullopt, false, false};
}

} // namespace

Result<void> writeTopic(const ProjectLocation& location, const std::string& topic,
                        const std::function<std::string()>& text) {
    return memorycore::update(location, topicSelection(topic), [&](Document& document) -> Result<void> {
        memorycore::writeRecord(document, topic, text());
        return {};
    });
}

Result<void> appendTopic(const ProjectLocation& location, const std::string& topic, std::string_view note) {
    return memorycore::update(location, topicSelection(topic), [&](Document& document) {
        return appendNote(document, topic, note, memorycore::memoryNow());
    });
}

Result<void> compactTopic(const ProjectLocation& location, const std::string& topic,
                          std::string_view summary) {
    return memorycore::update(location, topicSelection(topic), [&](Document& document) {
        return compactRecord(document, topic, summary, memorycore::memoryNow());
    });
}

Result<void> appendNote(Document& document, const std::string& topic, std::string_view note, Time now) {
    const auto index = memorycore::indexOfActiveRecord(topic, document.records);
    Record record;
    if (index) {
        record = document.records[*index];
    } else {
        record.id = memorycore::newRecordId();
        record.path = topic;
        record.createdAt = now;
    }
    const std::string fullText = record.effectiveText();
    if (holdsParagraph(memorycore::trimmed(fullText), note))
        return memorycore::failedWith(Code::duplicateNote, topic);
    record.content = appended(record.content, note);
    // The archive grows from the full text as it was, so a compacted topic with a blank archive does
    // not receive the note twice.
    if (record.isCompacted)
        record.archivedContent = appended(fullText, note);
    record.updatedAt = now;
    if (index)
        document.records[*index] = std::move(record);
    else
        document.records.push_back(std::move(record));
    return {};
}

Result<void> compactRecord(Document& document, const std::string& topic, std::string_view summary, Time now) {
    const auto index = memorycore::indexOfActiveRecord(topic, document.records);
    if (!index)
        return memorycore::failedWith(Code::topicNotFound, topic);
    Record& record = document.records[*index];
    record.archivedContent = record.effectiveText();
    record.content = std::string(summary);
    record.isCompacted = true;
    record.updatedAt = now;
    return {};
}

} // namespace corvane::lean::MemoryTopicOperations
