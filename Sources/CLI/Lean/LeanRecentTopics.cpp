#include "Lean/LeanRecentTopics.h"

#include "MemoryCore/Record.h"
#include "MemoryCore/Store.h"
#include "MemoryCore/Utf8Text.h"

#include <unicode/uchar.h>

namespace corvane::lean::RecentTopics {

namespace {

using memorycore::Record;

// The text rules below are written out by hand rather than as regular expressions: compiling a Unicode
// pattern cost more than the rest of a recent-topic call, which agents make on every request. White
// space is what the lists have always been read with: the Unicode separators, tab to carriage return,
// next line, and the Mongolian vowel separator (a space in older Unicode versions).
bool isWhiteSpace(char32_t character) {
    return memorycore::isSpace(character) || character == 0x180E;
}

bool isLineBreak(char32_t character) {
    switch (character) {
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// A decimal digit of any script.
bool isDigit(char32_t character) {
    return u_charType(UChar32(character)) == U_DECIMAL_DIGIT_NUMBER;
}

// The pieces between line breaks, a CR LF pair counting as one break; empty pieces are kept.
std::vector<std::u32string_view> lines(std::u32string_view text) {
    std::vector<std::u32string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t character = text[i];
        if (!isLineBreak(character))
            continue;
        pieces.push_back(text.substr(start, i - start));
        if (character == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
        start = i + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Trimmed of what QString::trimmed takes away, which leaves the Mongolian vowel separator alone.
std::u32string_view trimmed(std::u32string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && memorycore::isSpace(text[begin]))
        ++begin;
    while (end > begin && memorycore::isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::u32string collapsed(std::u32string_view text) {
    std::u32string result;
    result.reserve(text.size());
    bool inRun = false;
    for (const char32_t character : text) {
        const bool space = isWhiteSpace(character);
        if (!space)
            result.push_back(character);
        else if (!inRun)
            result.push_back(U' ');
        inRun = space;
    }
    return result;
}

std::size_t skipWhiteSpace(std::u32string_view text, std::size_t from) {
    while (from < text.size() && isWhiteSpace(text[from]))
        ++from;
    return from;
}

// A leading "12." with the white space around it taken away; digits of any script count.
std::u32string_view withoutNumbering(std::u32string_view line) {
    const std::size_t digitsStart = skipWhiteSpace(line, 0);
    std::size_t end = digitsStart;
    while (end < line.size() && isDigit(line[end]))
        ++end;
    if (end == digitsStart || end >= line.size() || line[end] != U'.')
        return line;
    return line.substr(skipWhiteSpace(line, end + 1));
}

std::u32string_view trimmedOfMarks(std::u32string_view text) {
    static constexpr std::u32string_view marks = U"#*`> -\t\n\r";
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && marks.find(text[begin]) != std::u32string_view::npos)
        ++begin;
    while (end > begin && marks.find(text[end - 1]) != std::u32string_view::npos)
        --end;
    return text.substr(begin, end - begin);
}

std::string shownList(const std::vector<Record>& records) {
    const Record* current = memorycore::currentRecordAtPath(records, recordPath, memorycore::memoryNow());
    return current ? current->displayText(false) : std::string();
}

memorycore::Selection listSelection() {
    return memorycore::Selection{{std::string(recordPath)}, std::nullopt, false, false};
}

} // namespace

std::string normalizedTopic(std::string_view text) {
    const std::u32string characters = memorycore::codePoints(text);
    std::u32string_view line = characters;
    for (const std::u32string_view piece : lines(characters)) {
        if (!trimmed(piece).empty()) {
            line = trimmed(piece);
            break;
        }
    }
    const std::u32string collapsedLine = collapsed(line);
    std::string topic = memorycore::utf8(trimmedOfMarks(collapsedLine));
    if (topic.empty())
        topic = std::string(text);
    return shortenedTopicLine(topic);
}

std::string shortenedTopicLine(std::string_view text) {
    const std::u32string collapsedText = collapsed(memorycore::codePoints(text));
    const std::string line = memorycore::utf8(trimmed(collapsedText));
    if (memorycore::graphemeCount(line) <= maximumLength)
        return line;
    return memorycore::leftGraphemes(line, maximumLength - 3) + "...";
}

std::vector<std::string> parse(const std::optional<std::string>& stored) {
    if (!stored)
        return {};
    std::vector<std::string> topics;
    const std::u32string characters = memorycore::codePoints(*stored);
    for (const std::u32string_view piece : lines(characters)) {
        const std::u32string_view line = trimmed(withoutNumbering(piece));
        if (!line.empty())
            topics.push_back(memorycore::utf8(line));
    }
    return topics;
}

std::string format(const std::vector<std::string>& topics) {
    std::string text;
    for (std::size_t i = 0; i < topics.size() && i < capacity; ++i) {
        if (i > 0)
            text += '\n';
        text += std::to_string(i + 1) + ". " + topics[i];
    }
    return text;
}

std::vector<std::string> promoted(const std::string& topic, const std::vector<std::string>& old) {
    std::vector<std::string> topics{topic};
    const std::string key = memorycore::trimmed(topic);
    for (const std::string& entry : old) {
        if (topics.size() == capacity)
            break;
        if (!memorycore::equalsIgnoringCase(memorycore::trimmed(entry), key))
            topics.push_back(entry);
    }
    return topics;
}

memorycore::Result<std::string> record(std::string_view text, const memorycore::ProjectLocation& location) {
    const std::string topic = normalizedTopic(text);
    if (topic.empty())
        return storedList(location);
    const std::string path(recordPath);
    std::string shown;
    auto written = memorycore::update(
        location, listSelection(), [&](memorycore::Document& document) -> memorycore::Result<void> {
            const Record* current =
                memorycore::currentRecordAtPath(document.records, path, memorycore::memoryNow());
            const std::vector<std::string> old =
                current ? parse(memorycore::trimmed(current->content)) : std::vector<std::string>();
            memorycore::writeRecord(document, path, format(promoted(topic, old)));
            // What a fresh read would show once this commits; taken here to spare a second open.
            shown = shownList(document.records);
            return {};
        });
    if (!written)
        return std::unexpected(written.error());
    return shown;
}

memorycore::Result<std::string> storedList(const memorycore::ProjectLocation& location) {
    const auto document = memorycore::read(location, listSelection());
    if (!document)
        return std::unexpected(document.error());
    return shownList(document->records);
}

} // namespace corvane::lean::RecentTopics
