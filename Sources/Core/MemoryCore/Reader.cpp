/*
 * Turns stored rows into a document, either the whole memory or only the paths a call needs. Each
 * row is decoded on its own, and the first one that fails ends the load with its error instead of
 * being skipped. A selective load takes the index that the readiness check returned, then widens a
 * set of paths in three steps: the named paths, the target, the links. The full load reads the
 * records in table order, sorts them afterwards, and turns to the topics of the first schema only
 * when there are no records.
 */
#include "MemoryCore/Reader.h"

#include "MemoryCore/IndexText.h"
#include "MemoryCore/Utf8Text.h"
#include "Platform/Expected.h"

#include <algorithm>
#include <numeric>

namespace corvane::memorycore {

namespace {

using Code = MemoryError::Code;

constexpr const char* selectIndexSQL = "SELECT value_b64 FROM memory_meta WHERE key = 'index' LIMIT 1;";

// `keepRows`: the rows are kept for a write to compare against; a plain read needs only the records.
Result<void> appendRecord(const Row& columns, LoadedMemory& loaded, bool keepRows = true) {
    return andThen(RecordRow::fromColumns(columns), [&](RecordRow row) {
        // Decoding only reads the row, so the row can still be moved into the map once its record
        // is made.
        return transform(row.decode(), [&](Record record) {
            // The map is keyed by id, so a repeated id keeps only the row read last, while the
            // document gets both records.
            if (keepRows)
                loaded.stored.records.insert_or_assign(row.id, std::move(row));
            loaded.document.records.push_back(std::move(record));
        });
    });
}

// Reads the rows of `statement` one at a time: a large memory is never held twice over.
Result<void> appendRecords(SQLiteStatement& statement, LoadedMemory& loaded, bool keepRows = true) {
    return statement.eachRow([&](const Row& columns) { return appendRecord(columns, loaded, keepRows); });
}

// The column list must follow the order in which RecordRow::fromColumns reads by position. The
// tail is appended as it is, so it brings its own leading space and the closing semicolon.
std::string selectRecordsSQL(std::string_view tail) {
    return "SELECT " + std::string(recordColumnList) + " FROM memory_records" + std::string(tail);
}

// Grows one selection over several steps. The records, rows and paths all gather in m_selected,
// and its path set keeps a path from being loaded twice.
class RecordSelector {
public:
    explicit RecordSelector(SQLiteDatabase& db) : m_db(db) {}

    // Links come last because they are looked up from the ids loaded so far, those of the named
    // paths and of the target alike. The index text is taken over without normalising, so it must
    // be in its normal form already.
    Result<SelectedMemory> select(const StoredIndex& index, const Selection& selection) {
        m_selected.loaded.stored.indexValue = index.first;
        m_selected.loaded.document.version = 2;
        m_selected.loaded.document.index = index.second;

        for (const std::string& path : selection.paths) {
            if (auto loaded = loadPath(path); !loaded)
                return std::unexpected(loaded.error());
        }
        if (selection.target) {
            if (auto loaded = loadTarget(*selection.target, selection.currentOnly); !loaded)
                return std::unexpected(loaded.error());
        }
        // This runs once, so links are followed one step: the links of the records it brings in
        // are not looked up in turn.
        if (selection.withLinks) {
            if (auto loaded = loadLinks(); !loaded)
                return std::unexpected(loaded.error());
        }
        // The order of a whole load: by path, then as each path's query gave them (newest first).
        std::vector<Record>& records = m_selected.loaded.document.records;
        // The sort has to be stable, since records of one path compare as equal here and a plain
        // sort could mix up their times.
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.path < b.path; });
        // A member is not moved implicitly on return. The selector has given its result away after
        // this, so it serves one call.
        return std::move(m_selected);
    }

private:
    // Loads every record at the path, whatever its status. A path that is covered already returns
    // at once, so callers may pass the same path again without doubling its records.
    Result<void> loadPath(const std::string& path) {
        if (m_selected.paths.contains(path))
            return {};
        // Prepared at the first need and bound anew for each later path, so many paths cost one
        // preparation.
        if (!m_byPath) {
            auto statement = m_db.prepare(selectRecordsSQL(" WHERE path = ?1 ORDER BY updated_at DESC;"));
            if (!statement)
                return std::unexpected(statement.error());
            m_byPath.emplace(std::move(*statement));
        }
        m_byPath->bind(1, std::string_view(path));
        // Noted whether or not rows follow, so the set also names paths where nothing is stored.
        m_selected.paths.insert(path);
        return appendRecords(*m_byPath, m_selected.loaded);
    }

    // Goes from ids to their paths and loads those whole, so a match by id also brings in the
    // other records of its path.
    Result<void> loadPathsOfIds(const std::vector<std::string>& ids) {
        if (ids.empty())
            return {};
        auto statement = m_db.prepare("SELECT path FROM memory_records WHERE id = ?1;");
        if (!statement)
            return std::unexpected(statement.error());
        for (const std::string& id : ids) {
            statement->bind(1, std::string_view(id));
            if (auto loaded = loadPathsNamedBy(*statement); !loaded)
                return loaded;
        }
        return {};
    }

    // Loads every path the statement's rows name in their first column.
    Result<void> loadPathsNamedBy(SQLiteStatement& statement) {
        auto rows = statement.rows();
        if (!rows)
            return std::unexpected(rows.error());
        for (const Row& row : *rows) {
            if (auto loaded = loadPath(row.front()); !loaded)
                return loaded;
        }
        return {};
    }

    // Tries the target as a path, then as an id prefix if no record there counts. `notes/api.md`
    // is looked up as `notes/api`; a target that does not normalise goes straight to the prefix.
    // Records of a path that did not count stay selected.
    Result<void> loadTarget(const std::string& target, bool currentOnly) {
        if (const auto path = normalizePath(target)) {
            if (auto loaded = loadPath(*path); !loaded)
                return loaded;
            const Time now = memoryNow();
            // The path is compared as well, because earlier steps may have loaded records of other
            // paths.
            const auto counts = [&](const Record& record) {
                return record.path == *path && (!currentOnly || record.isCurrent(now));
            };
            const std::vector<Record>& records = m_selected.loaded.document.records;
            if (std::any_of(records.cbegin(), records.cend(), counts))
                return {};
        }
        // An id prefix: only the ids are scanned, through their own index.
        const std::string prefix = toLower(trimmed(target));
        // Every id starts with an empty prefix, so a blank target would otherwise load the whole
        // memory.
        if (prefix.empty())
            return {};
        auto ids = m_db.query("SELECT id FROM memory_records;");
        if (!ids)
            return std::unexpected(ids.error());
        std::vector<std::string> matching;
        for (const Row& row : *ids) {
            // Letter case is dropped for the comparison only; the id is kept as stored, since the
            // lookup by id uses it as it is. All matches are kept, so a short prefix may select
            // several records.
            if (toLower(row.front()).starts_with(prefix))
                matching.push_back(row.front());
        }
        return loadPathsOfIds(matching);
    }

    // Finds records whose own link columns name a loaded id. The ids come from the kept rows, so
    // this step depends on the loads before it having kept them.
    Result<void> loadLinks() {
        std::vector<std::string> ids;
        ids.reserve(m_selected.loaded.stored.records.size());
        for (const auto& [id, row] : m_selected.loaded.stored.records)
            ids.push_back(id);
        if (ids.empty())
            return {};
        std::string list;
        // Numbered parameters let both lists share one set of values: two ids give `?1, ?2` in
        // each list and need two binds, not four.
        for (std::size_t i = 1; i <= ids.size(); ++i)
            list += (i > 1 ? ", ?" : "?") + std::to_string(i);
        auto statement = m_db.prepare("SELECT DISTINCT path FROM memory_records WHERE supersedes IN (" +
                                      list + ") OR superseded_by IN (" + list + ");");
        if (!statement)
            return std::unexpected(statement.error());
        for (std::size_t i = 0; i < ids.size(); ++i)
            statement->bind(int(i + 1), std::string_view(ids[i]));
        return loadPathsNamedBy(*statement);
    }

    SQLiteDatabase& m_db;
    std::optional<SQLiteStatement> m_byPath;
    SelectedMemory m_selected;
};

} // namespace

// Sorts positions instead of records, so the sort itself shifts no texts. With times 5 and 9 at
// path `a` and 7 at `b`, the order becomes 1, 0, 2.
void sortAsStored(std::vector<Record>& records) {
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
        const Record& first = records[a];
        const Record& second = records[b];
        if (first.path != second.path)
            return first.path < second.path;
        return first.updatedAt > second.updatedAt;
    });
    std::vector<Record> sorted;
    sorted.reserve(records.size());
    // Each position occurs once in the order, so no record is moved from twice.
    for (std::size_t i : order)
        sorted.push_back(std::move(records[i]));
    records = std::move(sorted);
}

// A missing row is a valid answer without a value, while a value that does not decode to
// well-formed UTF-8 is an error.
Result<std::optional<StoredIndex>> readIndex(SQLiteDatabase& db) {
    using Index = std::optional<StoredIndex>;
    return andThen(db.query(selectIndexSQL), [](const std::vector<Row>& rows) -> Result<Index> {
        if (rows.empty() || rows.front().empty())
            return std::nullopt;
        const std::string& value = rows.front().front();
        const auto decoded = textFromBase64(value);
        if (!decoded)
            return failedWith(Code::invalidStorage);
        return StoredIndex{value, trimmed(*decoded)};
    });
}

Result<LoadedMemory> readAll(SQLiteDatabase& db, bool keepRows) {
    LoadedMemory loaded;
    auto index = readIndex(db);
    if (!index)
        return std::unexpected(index.error());
    const std::string storedIndex = *index ? (*index)->second : std::string();
    if (*index)
        loaded.stored.indexValue = (*index)->first;
    loaded.document.version = 2;
    loaded.document.index = normalizeIndex(storedIndex);

    // The table is read in its own order and sorted here: walking the path index would look every row up
    // in the table again, one by one.
    auto count = db.query("SELECT count(*) FROM memory_records;");
    if (!count)
        return std::unexpected(count.error());
    // The count only sizes the containers. Clamping at zero keeps a negative number from becoming
    // a huge unsigned size.
    const auto expected = std::size_t(std::max<std::int64_t>(0, storedInteger(count->front().front())));
    loaded.document.records.reserve(expected);
    if (keepRows)
        loaded.stored.records.reserve(expected);
    auto statement = db.prepare(selectRecordsSQL(";"));
    if (!statement)
        return std::unexpected(statement.error());
    if (auto appended = appendRecords(*statement, loaded, keepRows); !appended)
        return std::unexpected(appended.error());
    sortAsStored(loaded.document.records);
    if (!loaded.document.records.empty()) {
        // Both sides come from the same stored text, so a difference means that normalising
        // changed it.
        loaded.needsRewrite = loaded.document.index != storedIndex;
        return loaded;
    }

    const auto topicRows = db.query("SELECT name, body_b64, archived_body_b64, is_compacted, "
                                    "text_b64, updated_at\nFROM memory_topics\nORDER BY name;");
    if (!topicRows)
        return std::unexpected(topicRows.error());
    // These records go into the document only. No rows are noted for them, so a later comparison
    // sees them as not stored yet.
    for (const Row& row : *topicRows) {
        auto record = recordFromLegacyTopicColumns(row);
        if (!record)
            return std::unexpected(record.error());
        loaded.document.records.push_back(std::move(*record));
    }
    // Converted topics get fresh ids on each read, so their ids last only once the records are
    // written.
    loaded.needsRewrite = !topicRows->empty();
    return loaded;
}

bool readableAsStored(const LoadedMemory& loaded) {
    return loaded.stored.indexValue.has_value() && !loaded.needsRewrite;
}

Result<SelectedMemory> selectRecords(SQLiteDatabase& db, const StoredIndex& index,
                                     const Selection& selection) {
    return RecordSelector(db).select(index, selection);
}

// No value means that a full read is needed; an error is kept for a failed query or an index that
// cannot be decoded.
Result<std::optional<StoredIndex>> readyForSelection(SQLiteDatabase& db) {
    using Ready = std::optional<StoredIndex>;
    return andThen(readIndex(db), [&db](Ready index) -> Result<Ready> {
        if (!index || normalizeIndex(index->second) != index->second)
            return std::nullopt;
        // The first schema kept topics only; they become records on the first full read.
        return transform(
            db.query("SELECT EXISTS (SELECT 1 FROM memory_records), EXISTS (SELECT 1 FROM memory_topics);"),
            [&index](const std::vector<Row>& rows) -> Ready {
                // The two columns tell whether records and topics exist. Records are enough by
                // themselves, and an empty database is ready too; only topics without records, `0`
                // and `1`, are not.
                const bool ready = rows.front().at(0) == "1" || rows.front().at(1) == "0";
                return ready ? std::move(index) : std::nullopt;
            });
    });
}

} // namespace corvane::memorycore
