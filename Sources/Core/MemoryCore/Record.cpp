/*
 * Decides which paths and tags are valid, which record counts at a path, which of its texts is
 * shown, and how the tree is drawn. Being active and being current are two different things here:
 * a write looks for a record by status alone, while the tree and the lookup of a current record
 * also heed the expiry. Paths are cut at slashes both to check them and to place records in the
 * tree.
 */
#include "MemoryCore/Record.h"

#include "MemoryCore/Codec.h"
#include "MemoryCore/IndexText.h"
#include "MemoryCore/Utf8Text.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

namespace corvane::memorycore {

namespace {

constexpr std::string_view compactedMarker = "// compacted";

// Empty pieces are kept, and there is at least one piece: `a//b` gives `a`, an empty piece and
// `b`. That is how normalizePath refuses doubled, leading and trailing slashes. The pieces are
// views, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// One path segment in the tree. Without a record it is only a step towards deeper paths; it can
// also have both, as `api` does when `api` and `api/auth` are stored. The record belongs to the
// caller's vector.
struct PathNode {
    const Record* record = nullptr;
    std::map<std::string, std::unique_ptr<PathNode>, std::less<>> children; // segments are ASCII
};

// Draws the children of the node and not the node itself, so the nameless root leaves no line. The
// map yields names in sorted order, whatever the order of the records. A record at `api/auth`
// tagged x and y gives a line for `api`, then one for `auth` two spaces further in, ending in `[x,
// y]`.
std::string renderTree(const PathNode& node, std::size_t depth) {
    std::string out;
    for (const auto& [name, child] : node.children) {
        if (!out.empty())
            out += '\n';
        out += std::string(depth * 2, ' ') + "- `" + name + '`';
        if (child->record) {
            const auto& tags = child->record->tags;
            if (!tags.empty()) {
                out += " [";
                for (std::size_t i = 0; i < tags.size(); ++i)
                    out += (i ? ", " : "") + tags[i];
                out += ']';
            }
            if (child->record->isCompacted)
                out += " (compacted)";
        }
        const std::string below = renderTree(*child, depth + 1);
        // A leaf gives an empty text, and adding it would leave a blank line.
        if (!below.empty())
            out += '\n' + below;
    }
    return out;
}

} // namespace

std::string toString(RecordStatus status) {
    return status == RecordStatus::active ? "active" : "superseded";
}

std::optional<RecordStatus> parseRecordStatus(std::string_view raw) {
    if (raw == "active")
        return RecordStatus::active;
    if (raw == "superseded")
        return RecordStatus::superseded;
    return std::nullopt;
}

bool Record::isCurrent(Time now) const {
    return status == RecordStatus::active && (!expiresAt || *expiresAt > now);
}

bool Record::isCurrentAtPath(std::string_view atPath, Time now) const {
    return path == atPath && isCurrent(now);
}

// Superseded is tested first, so a superseded record whose expiry has passed is not called
// expired.
std::string Record::statusLabel(Time now) const {
    if (status == RecordStatus::superseded)
        return "superseded";
    if (expiresAt && *expiresAt <= now)
        return "expired";
    return "active";
}

std::string Record::effectiveText() const {
    if (archivedContent && !trimmed(*archivedContent).empty())
        return *archivedContent;
    return content;
}

// The marker stands on a line of its own and is left out of the full form, even for a compacted
// record.
std::string Record::displayText(bool full) const {
    if (full)
        return trimmed(effectiveText());
    std::string text = trimmed(content);
    return isCompacted ? std::string(compactedMarker) + '\n' + text : text;
}

// A dot is refused anywhere in a segment, so `v1.2` is not valid. The plain character ranges make
// the answer independent of the locale.
bool isValidPathSegment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..")
        return false;
    return std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

// One `.md` ending is removed before the check: `notes/api.md` becomes `notes/api`, while
// `a.md.md` still has a dot and fails. `.md` alone leaves one empty segment and fails too. Letter
// case is kept.
Result<std::string> normalizePath(std::string_view path) {
    std::string text = trimmed(path);
    if (text.ends_with(".md"))
        text.resize(text.size() - 3);
    for (std::string_view piece : split(text, '/')) {
        if (!isValidPathSegment(piece))
            return failedWith(MemoryError::Code::invalidTopicName);
    }
    return text;
}

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
    // Two tags are one when their folded forms are equal (equalsIgnoringCase), so a set of folded forms
    // finds a repeated tag in one look, however many a record has.
    std::vector<std::string> result;
    result.reserve(tags.size());
    std::unordered_set<std::string> seen;
    seen.reserve(tags.size());
    for (const std::string& tag : tags) {
        std::string text = trimmed(tag);
        if (text.empty())
            continue;
        // The set gets the folded form, so the text is still whole when it is moved. The first
        // spelling wins: `API`, `api` leaves `API`.
        if (seen.insert(caseFolded(text)).second)
            result.push_back(std::move(text));
    }
    return result;
}

std::string newRecordId() {
    return newUuid();
}

std::optional<std::size_t> indexOfActiveRecord(std::string_view path, const std::vector<Record>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].path == path && records[i].status == RecordStatus::active)
            return i;
    }
    return std::nullopt;
}

// The pointer leads into the given vector and is valid only until that vector changes.
const Record* currentRecordAtPath(const std::vector<Record>& records, std::string_view path, Time now) {
    for (const Record& record : records) {
        if (record.isCurrentAtPath(path, now))
            return &record;
    }
    return nullptr;
}

// A record that is updated in place keeps its id, tags, links and creation time.
void writeRecord(Document& document, std::string_view path, std::string text) {
    const Time now = memoryNow();
    if (const auto index = indexOfActiveRecord(path, document.records)) {
        Record& record = document.records[*index];
        record.content = trimmedInPlace(std::move(text));
        // The archived text belongs to the content just replaced; if it stayed, effectiveText
        // would go on returning the old text.
        record.archivedContent.reset();
        record.isCompacted = false;
        record.updatedAt = now;
        return;
    }
    document.records.push_back(freshRecord(path, trimmedInPlace(std::move(text)), now));
}

std::string memoryTree(std::string_view index, const std::vector<Record>& records, Time now) {
    const std::string header = normalizeIndex(index);
    // An index that already ends with the heading gets only a blank line, so the heading is not
    // doubled.
    const std::string_view separator = header.ends_with("## Memory Tree")
                                           ? std::string_view("\n\n")
                                           : std::string_view("\n\n## Memory Tree\n\n");
    PathNode root;
    bool any = false;
    for (const Record& record : records) {
        if (!record.isCurrent(now))
            continue;
        any = true;
        PathNode* node = &root;
        for (std::string_view piece : split(record.path, '/')) {
            if (piece.empty())
                continue;
            // The map's comparison accepts a view, so a string is made only for a segment that is
            // new.
            auto found = node->children.find(piece);
            if (found == node->children.end())
                found = node->children.emplace(std::string(piece), std::make_unique<PathNode>()).first;
            node = found->second.get();
        }
        // When two current records share a path, the later one in the vector is drawn.
        node->record = &record;
    }
    return header + std::string(separator) + (any ? renderTree(root, 0) : std::string("- (none yet)"));
}

Record freshRecord(std::string_view path, std::string content, Time now) {
    Record record;
    record.id = newRecordId();
    record.path = std::string(path);
    record.content = std::move(content);
    record.createdAt = now;
    record.updatedAt = now;
    return record;
}

} // namespace corvane::memorycore
