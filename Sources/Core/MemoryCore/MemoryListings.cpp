#include "MemoryCore/MemoryListings.h"

#include "MemoryCore/Database.h"
#include "MemoryCore/IndexText.h"
#include "MemoryCore/Rows.h"
#include "MemoryCore/SpillSort.h"
#include "MemoryCore/Utf8Text.h"
#include "Platform/FileDescriptorIO.h"
#include "Platform/JsonStringText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace corvane::memorycore::MemoryListings {

namespace {

using Code = MemoryError::Code;

// What a listing keeps before it sorts and sets aside a run: a search over tens of thousands of records
// spills, the paths of as many do not.
constexpr std::size_t sortMemory = 4 * 1024 * 1024;
constexpr std::size_t flushSize = 64 * 1024;
constexpr char segmentSeparator = '\x01'; // sorts below every path character, so parents come first

// Pieces gathered into larger writes.
class Buffered {
public:
    explicit Buffered(Output output) : m_output(std::move(output)) { m_data.reserve(flushSize * 2); }

    Result<void> put(std::string_view text) {
        m_data.append(text);
        return m_data.size() >= flushSize ? flush() : Result<void>();
    }
    Result<void> flush() {
        if (m_data.empty())
            return {};
        auto written = m_output(m_data);
        m_data.clear();
        return written;
    }

private:
    Output m_output;
    std::string m_data;
};

std::unexpected<MemoryError> writeFailure(int error) {
    return failedWith(Code::fileSystem, std::strerror(error));
}

Output descriptorOutput(int file) {
    return [file](std::string_view bytes) -> Result<void> {
        if (!writeAll(file, bytes))
            return writeFailure(errno);
        return {};
    };
}

// Appends everything in `from` (from its start) to `to` at its current offset.
Result<void> appendFile(int from, int to) {
    loff_t position = 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, &position, to, nullptr, 1 << 30, 0);
        if (copied == 0)
            return {};
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return writeFailure(errno);
        break;
    }
    // A file system that cannot copy between files: through a buffer.
    std::string buffer(flushSize, '\0');
    const Output out = descriptorOutput(to);
    for (;;) {
        const ssize_t read = ::pread(from, buffer.data(), buffer.size(), off_t(position));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return writeFailure(errno);
        if (read == 0)
            return {};
        if (auto written = out(std::string_view(buffer.data(), std::size_t(read))); !written)
            return written;
        position += read;
    }
}

Result<void> eachRow(SQLiteDatabase& db, const std::string& sql,
                     const std::function<Result<void>(const Row&)>& take) {
    auto statement = db.prepare(sql);
    if (!statement)
        return std::unexpected(statement.error());
    return statement->eachRow(take);
}

// Each row of `sql` with its place in the table's order, which breaks ties as a whole load would.
Result<void> eachRowInOrder(SQLiteDatabase& db, const std::string& sql,
                            const std::function<Result<void>(const Row&, std::uint64_t position)>& take) {
    std::uint64_t sequence = 0;
    return eachRow(db, sql, [&](const Row& row) { return take(row, sequence++); });
}

// The columns a listing reads of a row that is not decoded whole, checked as a whole decode checks them.
Result<bool> isCurrentRow(const std::string& status, const std::string& expiresAt, Time now) {
    const auto parsed = parseRecordStatus(status);
    if (!parsed)
        return failedWith(Code::invalidStorage);
    if (*parsed != RecordStatus::active)
        return false;
    if (expiresAt.empty())
        return true;
    const auto expires = memoryDateFromText(expiresAt);
    if (!expires)
        return failedWith(Code::invalidStorage);
    return *expires > now;
}

// The normalized path of a row whose first columns are the path, the status and the expiry; nothing when
// the record is not current.
Result<std::optional<std::string>> currentPath(const Row& row, Time now) {
    auto current = isCurrentRow(row.at(1), row.at(2), now);
    if (!current)
        return std::unexpected(current.error());
    if (!*current)
        return std::nullopt;
    auto path = normalizePath(row.at(0));
    if (!path)
        return std::unexpected(path.error());
    return std::move(*path);
}

// Each row of `sql` whose record is current, with its normalized path and its place in the table.
Result<void>
eachCurrentRow(const Context& context, const std::string& sql,
               const std::function<Result<void>(const Row&, std::string path, std::uint64_t)>& take) {
    return eachRowInOrder(context.db, sql, [&](const Row& row, std::uint64_t position) -> Result<void> {
        auto path = currentPath(row, context.now);
        if (!path)
            return std::unexpected(path.error());
        if (!*path)
            return {};
        return take(row, std::move(**path), position);
    });
}

Result<Time> storedDate(const std::string& text) {
    const auto date = memoryDateFromText(text);
    if (!date)
        return failedWith(Code::invalidStorage);
    return *date;
}

Result<Record> decodedRow(const Row& columns) {
    auto row = RecordRow::fromColumns(columns);
    if (!row)
        return std::unexpected(row.error());
    return row->decode();
}

const std::string recordsSQL = "SELECT " + std::string(recordColumnList) + " FROM memory_records;";

std::string_view beforeZero(std::string_view key) {
    return key.substr(0, key.find('\0'));
}

// The end of a drain in path order that holds each path's entry back until the next path comes: the
// drain's failure, else what writing the entry still held gives.
template <typename Write> Result<void> writeLastHeld(Result<void> drained, bool held, Write& write) {
    if (!drained || !held)
        return drained;
    return write();
}

// A record of the export's list as its writer lays it out: members in key order at the third level. The
// spans of the escaped content and full text in it are kept, so that the topic sections reuse them.
struct ExportedRecord {
    std::string json;
    std::size_t contentStart = 0, contentLength = 0;
    std::size_t effectiveStart = 0, effectiveLength = 0;
};

ExportedRecord exportedRecord(const Record& record) {
    ExportedRecord out;
    std::string& json = out.json;
    const auto member = [&json](std::string_view key) {
        json += "      \"";
        json += key;
        json += "\" : ";
    };
    const auto text = [&](std::string_view key, std::string_view value) {
        member(key);
        const std::size_t start = json.size();
        appendJsonString(json, value);
        json += ",\n";
        return start;
    };
    json += "{\n";
    std::optional<std::size_t> archivedStart;
    std::size_t archivedLength = 0;
    if (record.archivedContent) {
        archivedStart = text("archivedContent", *record.archivedContent);
        archivedLength = json.size() - 2 - *archivedStart;
    }
    out.contentStart = text("content", record.content);
    out.contentLength = json.size() - 2 - out.contentStart;
    const bool archivedText = record.archivedContent && !trimmed(*record.archivedContent).empty();
    out.effectiveStart = archivedText ? *archivedStart : out.contentStart;
    out.effectiveLength = archivedText ? archivedLength : out.contentLength;
    text("createdAt", memoryDateText(record.createdAt));
    if (record.expiresAt)
        text("expiresAt", memoryDateText(*record.expiresAt));
    text("id", record.id);
    json += record.isCompacted ? "      \"isCompacted\" : true,\n" : "      \"isCompacted\" : false,\n";
    text("path", record.path);
    text("status", toString(record.status));
    if (record.supersededBy)
        text("supersededBy", *record.supersededBy);
    if (record.supersedes)
        text("supersedes", *record.supersedes);
    member("tags");
    if (record.tags.empty()) {
        json += "[]";
    } else {
        json += "[\n";
        for (std::size_t i = 0; i < record.tags.size(); ++i) {
            json += "        ";
            appendJsonString(json, record.tags[i]);
            json += i + 1 < record.tags.size() ? ",\n" : "\n";
        }
        json += "      ]";
    }
    json += ",\n";
    member("updatedAt");
    appendJsonString(json, memoryDateText(record.updatedAt));
    json += "\n    }";
    return out;
}

void appendNumber(std::string& out, std::uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint32_t numberAt(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// One section of the export ("{}" or "[]" when it holds nothing), entry by entry.
class Section {
public:
    Section(Output output, char open, char close) : m_out(std::move(output)), m_open(open), m_close(close) {}

    Result<void> entry(std::string_view first, std::string_view second = {}, std::string_view third = {}) {
        auto started =
            m_out.put(m_any ? std::string_view(",\n    ")
                            : (m_open == '[' ? std::string_view("[\n    ") : std::string_view("{\n    ")));
        m_any = true;
        if (!started)
            return started;
        for (std::string_view piece : {first, second, third}) {
            if (auto put = m_out.put(piece); !put)
                return put;
        }
        return {};
    }

    Result<void> finish() {
        const std::string end = m_any ? std::string("\n  ") + m_close : std::string{m_open, m_close};
        if (auto put = m_out.put(end); !put)
            return put;
        return m_out.flush();
    }

private:
    Buffered m_out;
    char m_open;
    char m_close;
    bool m_any = false;
};

// Writes what `shown` makes of each sorted entry, `separator` between them, or `ifNone` when there is none.
Result<void>
drainJoined(SpillSort& sorted, const Output& output, std::string_view separator, std::string_view ifNone,
            const std::function<std::string_view(std::string_view key, std::string_view value)>& shown) {
    Buffered out(output);
    bool any = false;
    auto listed = sorted.drain([&](std::string_view key, std::string_view value) -> Result<void> {
        if (any) {
            if (auto put = out.put(separator); !put)
                return put;
        }
        any = true;
        return out.put(shown(key, value));
    });
    if (!listed)
        return listed;
    if (!any) {
        if (auto put = out.put(ifNone); !put)
            return put;
    }
    return out.flush();
}

} // namespace

Result<void> activePaths(const Context& context, const Output& output) {
    SpillSort sorted(context.spillFolder, sortMemory);
    auto read = eachCurrentRow(context, "SELECT path, status, expires_at FROM memory_records;",
                               [&](const Row&, std::string key, std::uint64_t position) {
                                   key.push_back('\0');
                                   appendSortKey(key, position);
                                   return sorted.add(key, {});
                               });
    if (!read)
        return read;
    return drainJoined(sorted, output, "\n", "(none)",
                       [](std::string_view key, std::string_view) { return beforeZero(key); });
}

namespace {

// Each current record into `sorted` under its path, with the label the tree shows after it: its tags and
// whether it is compacted.
Result<void> sortForTree(const Context& context, SpillSort& sorted) {
    return eachCurrentRow(
        context, "SELECT path, status, expires_at, tags_b64, is_compacted, updated_at FROM memory_records;",
        [&](const Row& row, std::string key, std::uint64_t position) -> Result<void> {
            auto tags = tagsFromStored(row.at(3));
            if (!tags)
                return std::unexpected(tags.error());
            auto updated = storedDate(row.at(5));
            if (!updated)
                return std::unexpected(updated.error());
            std::string label;
            if (!tags->empty()) {
                label += " [";
                for (std::size_t i = 0; i < tags->size(); ++i)
                    label += (i ? ", " : "") + (*tags)[i];
                label += ']';
            }
            if (storedInteger(row.at(4)) == 1)
                label += " (compacted)";
            // A record of one path comes in the order of a whole load; the last one is shown.
            std::replace(key.begin(), key.end(), '/', segmentSeparator);
            key.push_back('\0');
            appendSortKey(key, updated->time_since_epoch().count(), true);
            appendSortKey(key, position);
            return sorted.add(key, label);
        });
}

} // namespace

Result<void> memoryTree(const Context& context, const Output& output) {
    SpillSort sorted(context.spillFolder, sortMemory);
    auto read = sortForTree(context, sorted);
    if (!read)
        return read;

    const std::string header = normalizeIndex(context.index);
    Buffered out(output);
    if (auto put = out.put(header + (header.ends_with("## Memory Tree") ? "\n\n" : "\n\n## Memory Tree\n\n"));
        !put)
        return put;
    std::vector<std::string> shown; // the segments of the last path written
    std::string pendingPath;
    std::string pendingLabel;
    bool pending = false;
    bool any = false;
    const auto writePending = [&]() -> Result<void> {
        std::vector<std::string> segments;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = pendingPath.find(segmentSeparator, start);
            segments.push_back(pendingPath.substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        std::size_t common = 0;
        while (common < shown.size() && common + 1 < segments.size() && shown[common] == segments[common])
            ++common;
        std::string lines;
        for (std::size_t depth = common; depth < segments.size(); ++depth) {
            if (any || depth > common)
                lines += '\n';
            lines += std::string(depth * 2, ' ') + "- `" + segments[depth] + '`';
            if (depth + 1 == segments.size())
                lines += pendingLabel;
        }
        any = true;
        shown = std::move(segments);
        return out.put(lines);
    };
    auto listed = sorted.drain([&](std::string_view key, std::string_view label) -> Result<void> {
        const std::string_view path = beforeZero(key);
        if (pending && path != pendingPath) {
            if (auto written = writePending(); !written)
                return written;
        }
        pending = true;
        pendingPath = std::string(path);
        pendingLabel = std::string(label);
        return {};
    });
    if (auto ended = writeLastHeld(std::move(listed), pending, writePending); !ended)
        return ended;
    if (!any) {
        if (auto put = out.put("- (none yet)"); !put)
            return put;
    }
    return out.flush();
}

Result<void> search(const Context& context, const MemorySearch::Query& query, const Output& output) {
    if (query.isEmpty())
        return memoryTree(context, output);
    SpillSort sorted(context.spillFolder, sortMemory);
    auto read = eachRowInOrder(
        context.db, recordsSQL, [&](const Row& columns, std::uint64_t position) -> Result<void> {
            auto record = decodedRow(columns);
            if (!record)
                return std::unexpected(record.error());
            const auto score = MemorySearch::score(*record, query, context.now);
            if (!score)
                return {};
            // The best first, then the newest, then as a whole load orders them: by path, then as stored.
            std::string key;
            appendSortKey(key, std::int64_t(*score), true);
            appendSortKey(key, record->updatedAt.time_since_epoch().count(), true);
            key += record->path;
            key.push_back('\0');
            appendSortKey(key, position);
            return sorted.add(key, MemorySearch::resultText(*record, query, context.now));
        });
    if (!read)
        return read;
    return drainJoined(sorted, output, "\n\n", MemorySearch::noMatchText(query),
                       [](std::string_view, std::string_view block) { return block; });
}

namespace {

// What an exported record's sort payload says of it in its first byte.
enum ExportFlags : char { current = 1, compacted = 2 };

// Every record into `sorted`, in the order of a whole load, with what the export's sections need of it.
Result<void> sortForExport(const Context& context, SpillSort& sorted) {
    return eachRowInOrder(
        context.db, recordsSQL, [&](const Row& columns, std::uint64_t position) -> Result<void> {
            auto record = decodedRow(columns);
            if (!record)
                return std::unexpected(record.error());
            // The order of a whole load: by path, then the newest first, then as stored.
            std::string key = record->path;
            key.push_back('\0');
            appendSortKey(key, record->updatedAt.time_since_epoch().count(), true);
            appendSortKey(key, position);
            const ExportedRecord exported = exportedRecord(*record);
            std::string payload;
            payload.reserve(exported.json.size() + 17);
            payload.push_back(
                char((record->isCurrent(context.now) ? current : 0) | (record->isCompacted ? compacted : 0)));
            for (const std::size_t number : {exported.contentStart, exported.contentLength,
                                             exported.effectiveStart, exported.effectiveLength})
                appendNumber(payload, std::uint32_t(number));
            payload += exported.json;
            return sorted.add(key, payload);
        });
}

// The members after the compacted topics: the date, the format, the index, then the records and topics
// spilled to their own files, copied in.
Result<void> writeExportEnd(const Context& context, Time exportedAt, int file, int recordsFile,
                            int topicsFile) {
    Buffered middle(descriptorOutput(file));
    std::string members = ",\n  \"exportedAt\" : ";
    appendJsonString(members, memoryDateText(exportedAt));
    members += ",\n  \"format\" : \"corvane-memory-export\",\n  \"index\" : ";
    appendJsonString(members, context.index);
    members += ",\n  \"records\" : ";
    // Each spilled section after its member's name.
    const std::pair<std::string, int> spilled[] = {{members, recordsFile},
                                                   {",\n  \"topics\" : ", topicsFile}};
    for (const auto& [name, from] : spilled) {
        if (auto put = middle.put(name); !put)
            return put;
        if (auto flushed = middle.flush(); !flushed)
            return flushed;
        if (auto copied = appendFile(from, file); !copied)
            return copied;
    }
    if (auto put = middle.put(",\n  \"version\" : 1\n}"); !put)
        return put;
    return middle.flush();
}

// The compacted topics into `file`, the records and the topics into their own files, from the sorted
// records.
Result<void> writeSections(SpillSort& sorted, int file, int recordsFile, int topicsFile) {
    Section compactedTopics(descriptorOutput(file), '{', '}');
    Section records(descriptorOutput(recordsFile), '[', ']');
    Section topics(descriptorOutput(topicsFile), '{', '}');
    Buffered start(descriptorOutput(file));
    if (auto put = start.put("{\n  \"compactedTopics\" : "); !put)
        return put;
    if (auto flushed = start.flush(); !flushed)
        return flushed;

    // A path held by two current records shows the last one, as a map filled in load order does.
    std::string pendingPath, pendingTopic, pendingText;
    bool pending = false;
    const auto writePending = [&]() -> Result<void> {
        std::string name;
        appendJsonString(name, pendingPath);
        name += " : ";
        if (auto written = compactedTopics.entry(name, pendingTopic); !written)
            return written;
        return topics.entry(name, pendingText);
    };
    auto listed = sorted.drain([&](std::string_view key, std::string_view payload) -> Result<void> {
        const char flags = payload.front();
        const std::size_t contentStart = numberAt(payload, 1), contentLength = numberAt(payload, 5);
        const std::size_t effectiveStart = numberAt(payload, 9), effectiveLength = numberAt(payload, 13);
        const std::string_view json = payload.substr(17);
        if (auto written = records.entry(json); !written)
            return written;
        if (!(flags & current))
            return {};
        const std::string_view path = beforeZero(key);
        if (pending && path != pendingPath) {
            if (auto written = writePending(); !written)
                return written;
        }
        const std::string_view content = json.substr(contentStart, contentLength);
        const std::string_view effective = json.substr(effectiveStart, effectiveLength);
        pending = true;
        pendingPath = std::string(path);
        pendingText = std::string(effective);
        pendingTopic = "{\n      \"body\" : ";
        pendingTopic += effective;
        pendingTopic += (flags & compacted) ? ",\n      \"isCompacted\" : true,\n      \"summary\" : "
                                            : ",\n      \"isCompacted\" : false,\n      \"summary\" : ";
        pendingTopic += content;
        pendingTopic += "\n    }";
        return {};
    });
    if (auto ended = writeLastHeld(std::move(listed), pending, writePending); !ended)
        return ended;
    for (Section* section : {&compactedTopics, &records, &topics}) {
        if (auto finished = section->finish(); !finished)
            return finished;
    }
    return {};
}

} // namespace

Result<void> exportDocument(const Context& context, Time exportedAt, int file) {
    SpillSort sorted(context.spillFolder, sortMemory);
    auto read = sortForExport(context, sorted);
    if (!read)
        return read;

    const int recordsFile = openUnnamedFile(context.spillFolder);
    if (recordsFile < 0)
        return writeFailure(errno);
    const int topicsFile = openUnnamedFile(context.spillFolder);
    if (topicsFile < 0) {
        const int error = errno;
        ::close(recordsFile);
        return writeFailure(error);
    }
    struct Closer {
        int first, second;
        ~Closer() {
            ::close(first);
            ::close(second);
        }
    } closer{recordsFile, topicsFile};

    if (auto written = writeSections(sorted, file, recordsFile, topicsFile); !written)
        return written;

    return writeExportEnd(context, exportedAt, file, recordsFile, topicsFile);
}

} // namespace corvane::memorycore::MemoryListings
