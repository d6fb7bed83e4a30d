/*
 * Reads the memory tables into a document, whole or in part, together with the stored rows a later
 * write compares against. A full read takes the records or, when there are none, converts the
 * older topic rows, and notes whether the result should be written back. A partial read loads
 * complete paths: those asked for, those a target leads to and those linked to them. Both start
 * from the index row, and readyForSelection tells whether a partial read will do for this
 * database.
 */
#include "Projects/MemoryReader.h"

#include "Platform/Expected.h"
#include "Projects/ProjectMemoryIndex.h"
#include "Projects/SQLiteDatabase.h"

#include <algorithm>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;

const QString selectIndexSQL =
    QStringLiteral("SELECT value_b64 FROM memory_meta WHERE key = 'index' LIMIT 1;");

// `keepRows`: the rows are kept for a write to compare against; a plain read needs only the records.
MemoryResult<void> appendRecord(const QStringList& columns, LoadedMemory& loaded, bool keepRows = true) {
    return andThen(RecordRow::fromColumns(columns), [&](RecordRow row) {
        // Decoding comes first, so a row that fails adds neither a stored row nor a record; only
        // then is the row moved into the hash.
        return transform(row.decode(), [&](Record record) {
            if (keepRows)
                loaded.stored.records.insert(row.id, std::move(row));
            loaded.document.records.append(std::move(record));
        });
    });
}

// Reads the rows of `statement` one at a time: a large memory is never held twice over.
MemoryResult<void> appendRecords(SQLiteStatement& statement, LoadedMemory& loaded, bool keepRows = true) {
    return statement.eachRow(
        [&](const QStringList& columns) { return appendRecord(columns, loaded, keepRows); });
}

// Collects a selection path by path, not record by record, so that the paths it reports are known
// completely and can serve as the scope of a write. An object is good for one call of select,
// which moves the collected result out.
class RecordSelector {
public:
    explicit RecordSelector(SQLiteDatabase& db) : m_db(db) {}

    MemoryResult<SelectedMemory> select(const StoredIndex& index, const Selection& selection) {
        m_selected.loaded.stored.indexValue = index.first;
        m_selected.loaded.document.version = 2;
        m_selected.loaded.document.index = index.second;

        for (const QString& path : selection.paths) {
            if (auto loaded = loadPath(path); !loaded)
                return std::unexpected(loaded.error());
        }
        if (selection.target) {
            if (auto loaded = loadTarget(*selection.target, selection.currentOnly); !loaded)
                return std::unexpected(loaded.error());
        }
        // Links go last because they start from the ids loaded by the steps before. They are
        // followed one step: a path added here does not bring in its own links.
        if (selection.withLinks) {
            if (auto loaded = loadLinks(); !loaded)
                return std::unexpected(loaded.error());
        }
        // The order of a whole load: by path, then as each path's query gave them (newest first).
        QList<Record>& records = m_selected.loaded.document.records;
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.path < b.path; });
        return std::move(m_selected);
    }

private:
    MemoryResult<void> loadPath(const QString& path) {
        // A path reached twice, say as a requested path and again through a link, would otherwise
        // put its records in the document twice.
        if (m_selected.paths.contains(path))
            return {};
        if (!m_byPath) {
            auto statement = m_db.prepare(
                QStringLiteral("SELECT %1 FROM memory_records WHERE path = ?1 ORDER BY updated_at DESC;")
                    .arg(QLatin1String(recordColumnList)));
            if (!statement)
                return std::unexpected(statement.error());
            m_byPath.emplace(std::move(*statement));
        }
        m_byPath->bind(1, path);
        // Noted even if the query finds no row: that the path is empty is knowledge too, and a
        // write may put its first record there.
        m_selected.paths.insert(path);
        return appendRecords(*m_byPath, m_selected.loaded);
    }

    MemoryResult<void> loadPathsOfIds(const QStringList& ids) {
        if (ids.isEmpty())
            return {};
        auto statement = m_db.prepare(QStringLiteral("SELECT path FROM memory_records WHERE id = ?1;"));
        if (!statement)
            return std::unexpected(statement.error());
        for (const QString& id : ids) {
            statement->bind(1, id);
            auto rows = statement->rows();
            if (!rows)
                return std::unexpected(rows.error());
            for (const QStringList& row : *rows) {
                if (auto loaded = loadPath(row.first()); !loaded)
                    return loaded;
            }
        }
        return {};
    }

    MemoryResult<void> loadTarget(const QString& target, bool currentOnly) {
        // The target is tried as a path first. If no record there counts, as when currentOnly is
        // set and the path holds none that is current, the same text is tried as an id prefix.
        if (const auto path = normalizePath(target)) {
            if (auto loaded = loadPath(*path); !loaded)
                return loaded;
            const QDateTime now = memoryNow();
            const auto counts = [&](const Record& record) {
                return record.path == *path && (!currentOnly || record.isCurrent(now));
            };
            const QList<Record>& records = m_selected.loaded.document.records;
            if (std::any_of(records.cbegin(), records.cend(), counts))
                return {};
        }
        // An id prefix: only the ids are scanned, through their own index.
        const QString prefix = target.trimmed().toLower();
        // Every id starts with the empty prefix, so a blank target would load the whole table.
        if (prefix.isEmpty())
            return {};
        auto ids = m_db.query(QStringLiteral("SELECT id FROM memory_records;"));
        if (!ids)
            return std::unexpected(ids.error());
        QStringList matching;
        for (const QStringList& row : *ids) {
            // Both sides are lowered, so `A1F` finds `a1f3`, but the id is kept as stored because
            // the next query compares it exactly. Several matches are all loaded.
            if (row.first().toLower().startsWith(prefix))
                matching.append(row.first());
        }
        return loadPathsOfIds(matching);
    }

    MemoryResult<void> loadLinks() {
        const QStringList ids = m_selected.loaded.stored.records.keys();
        if (ids.isEmpty())
            return {};
        QStringList placeholders;
        // SQLite numbers parameters from 1. Three ids give `?1, ?2, ?3`; the list stands twice in
        // the statement, yet each id is bound once because equal numbers share a value.
        for (qsizetype i = 1; i <= ids.size(); ++i)
            placeholders.append(QStringLiteral("?%1").arg(i));
        const QString list = placeholders.join(QStringLiteral(", "));
        auto statement = m_db.prepare(QStringLiteral("SELECT DISTINCT path FROM memory_records WHERE "
                                                     "supersedes IN (%1) OR superseded_by IN (%1);")
                                          .arg(list));
        if (!statement)
            return std::unexpected(statement.error());
        for (qsizetype i = 0; i < ids.size(); ++i)
            statement->bind(int(i + 1), ids.at(i));
        auto rows = statement->rows();
        if (!rows)
            return std::unexpected(rows.error());
        for (const QStringList& row : *rows) {
            if (auto loaded = loadPath(row.first()); !loaded)
                return loaded;
        }
        return {};
    }

    SQLiteDatabase& m_db;
    std::optional<SQLiteStatement> m_byPath;
    SelectedMemory m_selected;
};

} // namespace

// Sorts positions, then moves each record once to its place: path ascending, newest first within a
// path. Records a@1, b@5, a@3 give the order 2, 0, 1, so a@3, a@1, b@5. Equal times keep their
// order.
void sortAsStored(QList<Record>& records) {
    QList<qsizetype> order(records.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&records](qsizetype a, qsizetype b) {
        const Record& first = records.at(a);
        const Record& second = records.at(b);
        if (first.path != second.path)
            return first.path < second.path;
        return first.updatedAt > second.updatedAt;
    });
    QList<Record> sorted;
    sorted.reserve(records.size());
    for (qsizetype i : order)
        sorted.append(std::move(records[i]));
    records = std::move(sorted);
}

// The pair holds the encoded text exactly as stored, for a write to compare, and the decoded,
// trimmed text. No row gives an empty optional; text that does not decode is an error, so it is
// not taken for a missing index.
MemoryResult<std::optional<StoredIndex>> readIndex(SQLiteDatabase& db) {
    using Index = std::optional<StoredIndex>;
    return andThen(db.query(selectIndexSQL), [](const QList<QStringList>& rows) -> MemoryResult<Index> {
        if (rows.isEmpty() || rows.first().isEmpty())
            return std::nullopt;
        const QString value = rows.first().first();
        const auto decoded = textFromBase64(value);
        if (!decoded)
            return memoryFailure(Code::invalidStorage);
        return std::pair{value, decoded->trimmed()};
    });
}

// With keepRows false the stored records stay empty, so the result serves reading alone and must
// not be passed to a write as its previous state.
MemoryResult<LoadedMemory> readAll(SQLiteDatabase& db, bool keepRows) {
    LoadedMemory loaded;
    auto index = readIndex(db);
    if (!index)
        return std::unexpected(index.error());
    const QString storedIndex = *index ? (*index)->second : QString();
    if (*index)
        loaded.stored.indexValue = (*index)->first;
    loaded.document.version = 2;
    loaded.document.index = normalizeIndex(storedIndex);

    // The table is read in its own order and sorted here: walking the path index would look every row up
    // in the table again, one by one.
    auto count = db.query(QStringLiteral("SELECT count(*) FROM memory_records;"));
    if (!count)
        return std::unexpected(count.error());
    const qsizetype expected = count->first().first().toLongLong();
    loaded.document.records.reserve(expected);
    if (keepRows)
        loaded.stored.records.reserve(expected);
    auto statement =
        db.prepare(QStringLiteral("SELECT %1 FROM memory_records;").arg(QLatin1String(recordColumnList)));
    if (!statement)
        return std::unexpected(statement.error());
    if (auto appended = appendRecords(*statement, loaded, keepRows); !appended)
        return std::unexpected(appended.error());
    sortAsStored(loaded.document.records);
    // Once any record exists, the topic table is a copy derived from the records and is not read.
    if (!loaded.document.records.isEmpty()) {
        loaded.needsRewrite = loaded.document.index != storedIndex;
        return loaded;
    }

    const auto topicRows =
        db.query(QStringLiteral("SELECT name, body_b64, archived_body_b64, is_compacted, "
                                "text_b64, updated_at\nFROM memory_topics\nORDER BY name;"));
    if (!topicRows)
        return std::unexpected(topicRows.error());
    for (const QStringList& row : *topicRows) {
        auto record = recordFromLegacyTopicColumns(row);
        if (!record)
            return std::unexpected(record.error());
        loaded.document.records.append(std::move(*record));
    }
    // Converted topics exist as records only in memory until the document is written, so finding
    // any asks for a rewrite.
    loaded.needsRewrite = !topicRows->isEmpty();
    return loaded;
}

bool readableAsStored(const LoadedMemory& loaded) {
    return loaded.stored.indexValue.has_value() && !loaded.needsRewrite;
}

MemoryResult<SelectedMemory> selectRecords(SQLiteDatabase& db, const StoredIndex& index,
                                           const Selection& selection) {
    return RecordSelector(db).select(index, selection);
}

MemoryResult<std::optional<StoredIndex>> readyForSelection(SQLiteDatabase& db) {
    using Ready = std::optional<StoredIndex>;
    return andThen(readIndex(db), [&db](Ready index) -> MemoryResult<Ready> {
        // No value sends the caller to a full read, which normalises the index and can ask for a
        // rewrite; a partial read takes the index as it stands.
        if (!index || normalizeIndex(index->second) != index->second)
            return std::nullopt;
        // The first schema kept topics only; they become records on the first full read.
        return transform(db.query(QStringLiteral("SELECT EXISTS (SELECT 1 FROM memory_records), "
                                                 "EXISTS (SELECT 1 FROM memory_topics);")),
                         [&index](const QList<QStringList>& rows) {
                             // Ready when records exist or when both tables are empty. Topics
                             // without records, the answers `0` and `1`, mean the older form still
                             // has to be converted.
                             const bool ready = rows.first().at(0) == QLatin1String("1") ||
                                                rows.first().at(1) == QLatin1String("0");
                             return ready ? std::move(index) : std::nullopt;
                         });
    });
}

} // namespace corvane::ProjectMemoryStore
