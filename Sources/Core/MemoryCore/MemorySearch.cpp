/*
 * Matches, ranks and shows the records of a project memory for one search. makeQuery brings the
 * request into case-folded terms and tags; score tests one record against that Query, giving no
 * value for a miss and a rank for a hit; resultText then formats a hit, with excerpt cutting its
 * summary. Matching and summary both take the record's text from searchText with the same flag, so
 * a hit is shown from the text it was matched in. No state is kept between calls, and putting the
 * hits in order is left to the caller.
 */
#include "MemoryCore/MemorySearch.h"

#include "MemoryCore/Utf8Text.h"

#include <algorithm>
#include <utility>

namespace corvane::memorycore::MemorySearch {

namespace {

constexpr std::size_t summaryLength = 240;
constexpr std::size_t contextBefore = 80;
constexpr std::size_t contextAfter = 160;

std::vector<std::string> termsOf(std::string_view text) {
    std::vector<std::string> terms;
    std::string current;
    // Folding comes before splitting, so the terms already have the form score compares with.
    for (const char32_t c : codePoints(caseFolded(text))) {
        if (isSpace(c)) {
            if (!current.empty())
                terms.push_back(std::exchange(current, std::string()));
        } else {
            appendUtf8(current, c);
        }
    }
    // The last word has no white space after it to close it; a text of white space alone gives no
    // terms.
    if (!current.empty())
        terms.push_back(std::move(current));
    return terms;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// QString::left: the first `units` UTF-16 code units. A character cut in half is written as '?', as the
// other program's conversion back to UTF-8 writes the half it keeps.
std::string leftUtf16(std::string_view text, std::size_t units) {
    std::string result;
    std::size_t taken = 0;
    for (const char32_t c : codePoints(text)) {
        // Above U+FFFF a character takes two units: with `units` 8, seven ASCII letters and then
        // an emoji leave one unit free, which gives the seven letters and '?'.
        const std::size_t width = c >= 0x10000 ? 2 : 1;
        if (taken + width > units) {
            if (taken < units)
                result.push_back('?');
            break;
        }
        appendUtf8(result, c);
        taken += width;
    }
    return result;
}

} // namespace

Query makeQuery(const std::optional<std::string>& text, const std::vector<std::string>& tags, bool full,
                bool includeAll) {
    Query query;
    query.text = trimmed(text.value_or(std::string()));
    query.terms = termsOf(query.text);
    // Both lists are filled from the same normalised tags: the folded form is for matching in
    // score, the lower-cased one for noMatchText.
    for (const std::string& tag : normalizeTags(tags)) {
        query.required.push_back(caseFolded(tag));
        query.shownTags.push_back(toLower(tag));
    }
    query.full = full;
    query.includeAll = includeAll;
    return query;
}

std::string searchText(const Record& record, bool full) {
    return full ? record.effectiveText() : record.displayText(false);
}

std::optional<int> score(const Record& record, const Query& query, Time now) {
    if (!query.includeAll && !record.isCurrent(now))
        return std::nullopt;
    std::vector<std::string> tags;
    tags.reserve(record.tags.size());
    for (const std::string& tag : record.tags)
        tags.push_back(caseFolded(tag));
    // A required tag must equal a whole tag of the record, while a term below may match just a
    // part of one.
    for (const std::string& required : query.required) {
        if (std::find(tags.begin(), tags.end(), required) == tags.end())
            return std::nullopt;
    }
    // This part is the same for every hit of a query, so it does not affect their order.
    int total = 6 * int(query.required.size());
    if (query.terms.empty())
        return total;
    // Terms hold no white space, so a term found in the path, a tag and the text joined by line breaks is
    // found in one of them.
    const std::string path = caseFolded(record.path);
    const std::string text = caseFolded(searchText(record, query.full));
    // Every term must be found somewhere, or the record is no hit. A term "build" scores 12 + 6 +
    // 2 = 20 where it is the whole path, a whole tag and in the text, but 8 where only the path
    // "build/linux" holds it. Found only inside a longer tag, it keeps the record a hit and adds
    // nothing.
    for (const std::string& term : query.terms) {
        const bool inPath = contains(path, term);
        const bool inTags = std::any_of(tags.begin(), tags.end(),
                                        [&](const std::string& tag) { return contains(tag, term); });
        const bool inText = contains(text, term);
        if (!inPath && !inTags && !inText)
            return std::nullopt;
        if (path == term)
            total += 12;
        else if (inPath)
            total += 8;
        if (std::find(tags.begin(), tags.end(), term) != tags.end())
            total += 6;
        if (inText)
            total += 2;
    }
    return total;
}

std::string excerpt(std::string_view text, const std::vector<std::string>& terms) {
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    // Most texts are ASCII without a carriage return: one character per byte, no boundaries to look up.
    const bool simple = std::all_of(flat.begin(), flat.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    if (simple && flat.size() <= summaryLength)
        return flat;
    // Holds one offset more than there are characters: slice uses the last one as the end of the
    // text.
    const std::vector<std::size_t> starts = simple ? std::vector<std::size_t>() : graphemeBoundaries(flat);
    const std::size_t count = simple ? flat.size() : starts.size() - 1;
    if (count <= summaryLength)
        return flat;
    const auto startOf = [&](std::size_t character) { return simple ? character : starts[character]; };
    const auto slice = [&](std::size_t first, std::size_t end) {
        return flat.substr(startOf(first), startOf(end) - startOf(first));
    };
    // The character that holds the byte at `offset`: with starts 0, 1, 4, 5, offset 2 lies in
    // character 1.
    const auto characterAt = [&](std::size_t offset) {
        if (simple)
            return offset;
        const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        return std::size_t(std::max<std::ptrdiff_t>(0, (it - starts.begin()) - 1));
    };
    if (!terms.empty()) {
        // Only the first term places the window. Where it is not in the text, say because it
        // matched the path, the start of the text is shown.
        if (const auto found = findIgnoringCase(flat, terms.front())) {
            const std::size_t first = characterAt(found->offset);
            const std::size_t endOffset = found->offset + found->length;
            // `last` is exclusive: the match's final byte picks its character, so one matched in
            // part is still shown whole.
            const std::size_t last = endOffset >= flat.size() ? count : characterAt(endOffset - 1) + 1;
            // The test keeps the unsigned subtraction from wrapping. In 1000 ASCII characters, a
            // match of 5 at 300 gives the window 220 to 465, with dots on both sides.
            const std::size_t start = first > contextBefore ? first - contextBefore : 0;
            const std::size_t end = std::min(count, last + contextAfter);
            std::string window = slice(start, std::max(start, end));
            if (start > 0)
                window.insert(0, "...");
            if (end < count)
                window += "...";
            return window;
        }
    }
    return slice(0, summaryLength) + "...";
}

std::string resultText(const Record& record, const Query& query, Time now) {
    std::string tags;
    for (std::size_t i = 0; i < record.tags.size(); ++i)
        tags += (i > 0 ? ", " : "") + record.tags[i];
    std::string text = "- id: " + leftUtf16(record.id, 8);
    text += "\n  path: " + record.path;
    text += "\n  tags: " + (record.tags.empty() ? std::string("(none)") : tags);
    text += "\n  status: " + record.statusLabel(now);
    text += "\n  updated_at: " + memoryDateText(record.updatedAt);
    // Trimmed after the cut, as the excerpt can begin or end with a space that was a line break.
    text += "\n  summary: " + trimmed(excerpt(searchText(record, query.full), query.terms));
    return text;
}

std::string noMatchText(const Query& query) {
    std::string words = query.text;
    // The text "foo" with the tag "ui" reads "foo tag:ui"; without a text it is just "tag:ui".
    for (const std::string& tag : query.shownTags)
        words += (words.empty() ? "" : " ") + ("tag:" + tag);
    return "No project memory matched query: " + words;
}

} // namespace corvane::memorycore::MemorySearch
