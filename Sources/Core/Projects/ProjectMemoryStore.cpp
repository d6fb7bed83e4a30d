#include "Projects/ProjectMemoryStore.h"

#include "Platform/Expected.h"
#include "Projects/LegacyMemoryMigration.h"
#include "Projects/MemoryChangePlanner.h"
#include "Projects/MemoryReader.h"
#include "Projects/MemorySchema.h"
#include "Projects/ProjectMemoryIndex.h"
#include "Projects/SQLiteDatabase.h"

#include <algorithm>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;
using Kind = SQLiteTransaction::Kind;

// The whole memory under a write transaction, rewritten first when it is not in its normal form and
// brought in from the older encrypted file when it was never written.
MemoryResult<LoadedMemory> readForWrite(SQLiteDatabase& db, const ProjectLocation& location) {
    auto loaded = readAll(db);
    if (!loaded)
        return loaded;
    if (loaded->needsRewrite) {
        auto written = writeDocument(db, loaded->document.index, loaded->document.records, nullptr);
        if (!written)
            return std::unexpected(written.error());
        loaded->stored = std::move(*written);
    }
    if (loaded->stored.indexValue)
        return loaded;

    // Never written before: bring in the older encrypted memory once, then write the index row so the
    // legacy file is not consulted again.
    auto migrated = migrateEncryptedMemory(location);
    if (!migrated)
        return std::unexpected(migrated.error());
    if (*migrated)
        loaded->document = std::move(**migrated);
    auto written = writeDocument(db, loaded->document.index, loaded->document.records, nullptr);
    if (!written)
        return std::unexpected(written.error());
    loaded->stored = std::move(*written);
    return loaded;
}

MemoryResult<SQLiteDatabase> openDatabase(const ProjectLocation& location) {
    return andThen(location.databasePath(), &SQLiteDatabase::open);
}

// Runs `work` inside one transaction of `kind`, committing when it succeeds and rolling back otherwise.
// A write brings the tables up to the current version first.
template <typename T>
MemoryResult<T> inTransaction(SQLiteDatabase& db, Kind kind,
                              const std::function<MemoryResult<T>(SQLiteDatabase&)>& work) {
    auto transaction = SQLiteTransaction::begin(db, kind);
    if (!transaction)
        return std::unexpected(transaction.error());
    if (kind == Kind::write) {
        auto ready = andThen(MemorySchema::isReadyForWrites(db), [&db](bool current) {
            return current ? MemoryResult<void>() : MemorySchema::ensure(db);
        });
        if (!ready)
            return std::unexpected(ready.error());
    }
    auto result = work(db);
    if (!result)
        return result;
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return result;
}

// A read that first tries without writing; a database that needs upgrading, rewriting or its first
// write gets it under a write transaction, and is then read as it stands.
template <typename T>
MemoryResult<T>
readWithoutWriting(const ProjectLocation& location,
                   const std::function<MemoryResult<std::optional<T>>(SQLiteDatabase&)>& attempt) {
    auto db = openDatabase(location);
    if (!db)
        return std::unexpected(db.error());
    for (int pass = 0; pass < 2; ++pass) {
        auto read = inTransaction<std::optional<T>>(*db, Kind::read, [&](SQLiteDatabase& database) {
            return andThen(MemorySchema::isCurrent(database),
                           [&](bool current) { return current ? attempt(database) : std::optional<T>(); });
        });
        if (!read)
            return std::unexpected(read.error());
        if (*read)
            return std::move(**read);
        auto prepared = inTransaction<void>(*db, Kind::write, [&](SQLiteDatabase& database) {
            return transform(readForWrite(database, location), [](const LoadedMemory&) {});
        });
        if (!prepared)
            return std::unexpected(prepared.error());
    }
    return memoryFailure(Code::invalidStorage);
}

MemoryResult<void> updateWhole(SQLiteDatabase& db, const ProjectLocation& location,
                               const DocumentChange& change) {
    return andThen(readForWrite(db, location), [&](LoadedMemory read) {
        return andThen(change(read.document), [&] {
            return transform(writeDocument(db, read.document.index, read.document.records, &read.stored),
                             [](const StoredState&) {});
        });
    });
}

} // namespace

MemoryResult<Document> load(const ProjectLocation& location) {
    return readWithoutWriting<Document>(location, [](SQLiteDatabase& db) {
        return transform(readAll(db, false), [](LoadedMemory loaded) {
            return readableAsStored(loaded) ? std::optional<Document>(std::move(loaded.document))
                                            : std::nullopt;
        });
    });
}

MemoryResult<Document> load(const QString& projectPath) {
    return load(ProjectLocation::of(projectPath));
}

MemoryResult<void> save(const Document& document, const QString& projectPath) {
    return save(document, ProjectLocation::of(projectPath));
}

MemoryResult<void> save(const Document& document, const ProjectLocation& location) {
    return andThen(openDatabase(location), [&document](SQLiteDatabase db) {
        return inTransaction<void>(db, Kind::write, [&document](SQLiteDatabase& database) {
            return transform(writeDocument(database, document.index, document.records, nullptr),
                             [](const StoredState&) {});
        });
    });
}

MemoryResult<void> update(const ProjectLocation& location, const DocumentChange& change) {
    return andThen(openDatabase(location), [&](SQLiteDatabase db) {
        return inTransaction<void>(db, Kind::write, [&](SQLiteDatabase& database) {
            return updateWhole(database, location, change);
        });
    });
}

MemoryResult<void> update(const QString& projectPath, const DocumentChange& change) {
    return update(ProjectLocation::of(projectPath), change);
}

MemoryResult<QString> scan(const ProjectLocation& location, const std::function<void(Record&&)>& visit) {
    return readWithoutWriting<QString>(
        location, [&visit](SQLiteDatabase& db) -> MemoryResult<std::optional<QString>> {
            auto ready = readyForSelection(db);
            if (!ready || !*ready)
                return transform(ready, [](const auto&) { return std::optional<QString>(); });
            auto statement = db.prepare(
                QStringLiteral("SELECT %1 FROM memory_records;").arg(QLatin1String(recordColumnList)));
            if (!statement)
                return std::unexpected(statement.error());
            auto visited = statement->eachRow([&visit](const QStringList& columns) -> MemoryResult<void> {
                return transform(andThen(RecordRow::fromColumns(columns),
                                         [](const RecordRow& row) { return row.decode(); }),
                                 [&visit](Record record) { visit(std::move(record)); });
            });
            return transform(visited, [&ready] { return std::optional<QString>((*ready)->second); });
        });
}

MemoryResult<Document> read(const ProjectLocation& location, const Selection& selection) {
    return readWithoutWriting<Document>(
        location, [&selection](SQLiteDatabase& db) -> MemoryResult<std::optional<Document>> {
            auto ready = readyForSelection(db);
            if (!ready || !*ready)
                return transform(ready, [](const auto&) { return std::optional<Document>(); });
            return transform(selectRecords(db, **ready, selection), [](SelectedMemory selected) {
                return std::optional<Document>(std::move(selected.loaded.document));
            });
        });
}

MemoryResult<void> update(const ProjectLocation& location, const Selection& selection,
                          const DocumentChange& change) {
    return andThen(openDatabase(location), [&](SQLiteDatabase db) {
        return inTransaction<void>(db, Kind::write, [&](SQLiteDatabase& database) -> MemoryResult<void> {
            auto ready = readyForSelection(database);
            if (!ready)
                return std::unexpected(ready.error());
            if (!*ready)
                return updateWhole(database, location, change);
            auto selected = selectRecords(database, **ready, selection);
            if (!selected)
                return std::unexpected(selected.error());
            Document& document = selected->loaded.document;
            if (auto changed = change(document); !changed)
                return changed;
            const bool withinSelection = std::all_of(
                document.records.cbegin(), document.records.cend(), [&selected](const Record& record) {
                    const QString path = normalizePath(record.path).value_or(record.path);
                    return selected->paths.contains(path);
                });
            if (!withinSelection)
                return updateWhole(database, location, change);
            return transform(writeDocument(database, document.index, document.records,
                                           &selected->loaded.stored, selected->paths),
                             [](const StoredState&) {});
        });
    });
}

} // namespace corvane::ProjectMemoryStore
