#pragma once

#include "MemoryCore/Record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a search over a project's memory matches, ranks and shows records: every record is matched and
// scored, the best first (then the newest, then as a whole load orders them), each shown as a short
// block with a summary. The desktop program's search follows the same rules.
namespace corvane::memorycore::MemorySearch {

// Texts are compared as the store compares tags, by their case-folded forms (caseFolded), so that a tag
// is found by every spelling the store takes for it (ΟΔΟΣ, οδος and οδοσ are one tag).
struct Query {
    std::string text;                   // trimmed
    std::vector<std::string> terms;     // case-folded words of the text
    std::vector<std::string> required;  // tags every hit carries, case-folded
    std::vector<std::string> shownTags; // the same tags as a message shows them, lower-cased
    bool full = false;                  // match the archived text too
    bool includeAll = false;            // superseded and expired records too

    // An empty query with no tag shows the memory tree instead.
    bool isEmpty() const { return text.empty() && required.empty(); }
};

Query makeQuery(const std::optional<std::string>& text, const std::vector<std::string>& tags, bool full,
                bool includeAll);

// The text a query looks at (and shows an excerpt of).
std::string searchText(const Record& record, bool full);

// Whether `record` is a hit at `now`, and its rank when it is.
std::optional<int> score(const Record& record, const Query& query, Time now);

// The block shown for one hit.
std::string resultText(const Record& record, const Query& query, Time now);
// A text of at most 240 characters: the whole text when it is that short, else a window around the first
// term, else its start.
std::string excerpt(std::string_view text, const std::vector<std::string>& terms);

// What is shown when nothing matched.
std::string noMatchText(const Query& query);

} // namespace corvane::memorycore::MemorySearch
