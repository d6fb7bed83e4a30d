#include "Lean/LeanTopicOperations.h"

#include "MemoryCore/Store.h"
#include "MemoryCore/Utf8Text.h"

namespace corvane::lean::MemoryTopicOperations {

namespace {

using memorycore::Record;
using Code = memorycore::MemoryError::Code;

constexpr std::string_view paragraphBreak = "\n\n";

// Whether `note` is one of the paragraphs of `text`, which are separated by blank lines: looked for in
// place, without a copy of the note, which may be the largest text the memory takes.
bool holdsParagraph(std::string_view text, std::string_view note) {
    for (std::size_t at = text.find(note); at != std::string_view::npos; at = text.find(note, at + 1)) {
        const bool starts = at == 0 || text.substr(0, at).ends_with(paragraphBreak);
        const std::string_view after = text.substr(at + note.size());
        if (starts && (after.empty() || after.starts_with(paragraphBreak)))
            return true;
    }
    return false;
}

// The text, trimmed, then the note as its last paragraph; the note itself where the text is blank.
std::string appended(std::string_view text, std::string&& note) {
    const std::string_view kept = memorycore::trimmedView(text);
    if (kept.empty())
        return std::move(note);
    std::string joined;
    joined.reserve(kept.size() + paragraphBreak.size() + note.size());
    joined.append(kept).append(paragraphBreak).append(note);
    return joined;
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

Result<void> appendTopic(const ProjectLocation& location, const std::string& topic,
                         const std::function<std::string()>& note) {
    return memorycore::update(location, topicSelection(topic), [&](Document& document) {
        return appendNote(document, topic, note(), memorycore::memoryNow());
    });
}

Result<void> compactTopic(const ProjectLocation& location, const std::string& topic,
                          const std::function<std::string()>& summary) {
    return memorycore::update(location, topicSelection(topic), [&](Document& document) {
        return compactRecord(document, topic, summary(), memorycore::memoryNow());
    });
}

Result<void> appendNote(Document& document, const std::string& topic, std::string note, Time now) {
    const auto index = memorycore::indexOfActiveRecord(topic, document.records);
    if (index) {
        if (holdsParagraph(memorycore::trimmedView(document.records[*index].effectiveText()), note))
            return memorycore::failedWith(Code::duplicateNote, topic);
    } else {
        Record fresh;
        fresh.id = memorycore::newRecordId();
        fresh.path = topic;
        fresh.createdAt = now;
        document.records.push_back(std::move(fresh));
    }
    // Changed where it lies: a copy of it would hold its texts twice.
    Record& record = index ? document.records[*index] : document.records.back();
    // The archive grows from the full text as it was, so a compacted topic with a blank archive does
    // not receive the note twice.
    if (record.isCompacted)
        record.archivedContent = appended(record.effectiveText(), std::string(note));
    record.content = appended(record.content, std::move(note));
    record.updatedAt = now;
    return {};
}

Result<void> compactRecord(Document& document, const std::string& topic, std::string summary, Time now) {
    const auto index = memorycore::indexOfActiveRecord(topic, document.records);
    if (!index)
        return memorycore::failedWith(Code::topicNotFound, topic);
    Record& record = document.records[*index];
    record.archivedContent = record.effectiveText();
    record.content = std::move(summary);
    record.isCompacted = true;
    record.updatedAt = now;
    return {};
}

} // namespace corvane::lean::MemoryTopicOperations
