#pragma once

#include "MemoryCore/MemoryError.h"
#include "MemoryCore/MemoryTime.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The model of one project's memory: records, their paths and tags, their text forms, and the tree
// view. Everything here is pure; storage lives in Store.h.
namespace corvane::memorycore {

enum class RecordStatus { active, superseded };
std::string toString(RecordStatus status);
std::optional<RecordStatus> parseRecordStatus(std::string_view raw);

struct Record {
    std::string id;
    std::string path;
    std::string content;
    std::vector<std::string> tags;
    RecordStatus status = RecordStatus::active;
    Time createdAt{};
    Time updatedAt{};
    std::optional<Time> expiresAt;
    std::optional<std::string> supersedes;
    std::optional<std::string> supersededBy;
    std::optional<std::string> archivedContent;
    bool isCompacted = false;

    // Active and not expired at `now` (an expiry equal to now has passed).
    bool isCurrent(Time now) const;
    bool isCurrentAtPath(std::string_view atPath, Time now) const;
    // "active", "expired" or "superseded".
    std::string statusLabel(Time now) const;
    // The full text: the archived content when it holds something, else the content.
    std::string effectiveText() const;
    // The text shown to people and agents: the effective text when `full`, else the content, marked
    // "// compacted" when it is a compacted form.
    std::string displayText(bool full) const;

    bool operator==(const Record&) const = default;
};

struct Document {
    int version = 2;
    std::string index;
    std::vector<Record> records;

    bool operator==(const Document&) const = default;
};

// The paths the system writes itself.
inline constexpr std::string_view recentConversationPath = "recent_conversation";
inline constexpr std::string_view recentConversationTopicsPath = "recent_conversation_topics";
inline constexpr std::string_view customProvidersPath = "custom_providers";

Result<std::string> normalizePath(std::string_view path);
bool isValidPathSegment(std::string_view segment);
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);

// A fresh random identifier in lower case.
std::string newRecordId();
// A new active record at `path` with a fresh identifier, created and updated at `now`.
Record freshRecord(std::string_view path, std::string content, Time now);

// The first record at `path` whose status is active, expired or not.
std::optional<std::size_t> indexOfActiveRecord(std::string_view path, const std::vector<Record>& records);
// The first record current at `path` at `now`.
const Record* currentRecordAtPath(const std::vector<Record>& records, std::string_view path, Time now);

// Replaces the text of the active record at `path`, or appends a new active record there. The text is
// kept trimmed, not copied where it is trimmed and well-formed already.
void writeRecord(Document& document, std::string_view path, std::string text);

// The index view: the normalised index text, then every current path as an indented tree.
std::string memoryTree(std::string_view index, const std::vector<Record>& records, Time now = memoryNow());

} // namespace corvane::memorycore
