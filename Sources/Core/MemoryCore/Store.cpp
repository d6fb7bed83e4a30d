/*
 * Loads, saves, reads and updates a project's memory, each inside SQLite transactions that commit
 * only when all the work succeeded. Reads go through readWithoutWriting: an attempt that returns
 * an empty optional asks for the database to be prepared, which readForWrite does in a write
 * transaction before the attempt is repeated. Updates read, change and write within a single write
 * transaction. Those with a selection touch only part of the memory when they can, and otherwise
 * fall back to updateWhole.
 */
#include "MemoryCore/Store.h"

#include "MemoryCore/Database.h"
#include "MemoryCore/Schema.h"
#include "Platform/Expected.h"

#include <algorithm>
#include <sys/stat.h>

namespace corvane::memorycore {

namespace {

using Code = MemoryError::Code;
using Kind = SQLiteTransaction::Kind;

// Bringing in the older encrypted memory needs the desktop key store; this code only notices that such
// a file waits, and leaves the database unwritten so that a build that can migrate still will.
Result<void> refuseWaitingLegacyFile(const ProjectLocation& location) {
    // Only a successful stat counts as a waiting file; a missing one, or one that stat cannot
    // reach, lets the caller go on.
    return andThen(location.legacyMemoryFile(), [](const std::string& path) -> Result<void> {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            return failedWith(Code::legacyMigrationPending, path);
        return {};
    });
}

// The whole memory under a write transaction, rewritten first when it is not in its normal form, and
// given its index row when it was never written.
Result<LoadedMemory> readForWrite(SQLiteDatabase& db, const ProjectLocation& location) {
    auto loaded = readAll(db);
    if (!loaded)
        return loaded;
    if (loaded->needsRewrite) {
        auto written = writeDocument(db, loaded->document.index, loaded->document.records, nullptr);
        if (!written)
            return std::unexpected(written.error());
        // The stored state has to follow the rewrite, since updateWhole hands it to writeDocument
        // as the description of what the tables hold.
        loaded->stored = std::move(*written);
    }
    // An index value means that the memory has been written before, so neither the look for an
    // older file nor the first write is needed.
    if (loaded->stored.indexValue)
        return loaded;

    // Never written before: the index row written here marks the memory as this file's from now on.
    if (auto refused = refuseWaitingLegacyFile(location); !refused)
        return std::unexpected(refused.error());
    // Comes after the refusal, so that a waiting file leaves the database without an index row and
    // is noticed again next time.
    auto written = writeDocument(db, loaded->document.index, loaded->document.records, nullptr);
    if (!written)
        return std::unexpected(written.error());
    loaded->stored = std::move(*written);
    return loaded;
}

Result<SQLiteDatabase> openDatabase(const ProjectLocation& location) {
    return andThen(location.databasePath(),
                   [](const std::string& path) { return SQLiteDatabase::open(path); });
}

// Runs `work` inside one transaction of `kind`, committing when it succeeds and rolling back otherwise.
// A write brings the tables up to the current version first.
template <typename T>
Result<T> inTransaction(SQLiteDatabase& db, Kind kind, const std::function<Result<T>(SQLiteDatabase&)>& work,
                        SQLiteTransaction::Cache cache = SQLiteTransaction::Cache::small) {
    auto transaction = SQLiteTransaction::begin(db, kind, cache);
    if (!transaction)
        return std::unexpected(transaction.error());
    if (kind == Kind::write) {
        // Checked within the transaction, so that the upgrade and the work are committed together
        // or not at all. The check is one small query and spares a current database the whole
        // schema script.
        auto ready = andThen(MemorySchema::isReadyForWrites(db), [&db](bool current) {
            return current ? Result<void>() : MemorySchema::ensure(db);
        });
        if (!ready)
            return std::unexpected(ready.error());
    }
    auto result = work(db);
    // Each early return leaves the transaction uncommitted, which also undoes an upgrade made
    // above.
    if (!result)
        return result;
    // A failed commit replaces the result of the work, so a caller never takes unsaved changes for
    // saved ones.
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return result;
}

// A read that first tries without writing; a database that needs upgrading, rewriting or its first
// write gets it under a write transaction, and is then read as it stands.
template <typename T>
Result<T> readWithoutWriting(const ProjectLocation& location,
                             const std::function<Result<std::optional<T>>(SQLiteDatabase&)>& attempt) {
    auto db = openDatabase(location);
    if (!db)
        return std::unexpected(db.error());
    // For a new database, the first pass finds no current version, prepares the tables and the
    // index row, and the second pass reads them. If the second attempt also comes back empty, the
    // storage is reported as invalid after one more preparation.
    for (int pass = 0; pass < 2; ++pass) {
        auto read = inTransaction<std::optional<T>>(*db, Kind::read, [&](SQLiteDatabase& database) {
            // The version is asked first because the tables or columns that `attempt` selects may
            // not exist in an older or new database.
            return andThen(MemorySchema::isCurrent(database), [&](bool current) {
                return current ? attempt(database) : Result<std::optional<T>>(std::optional<T>());
            });
        });
        // An error ends the read at once; only an empty optional leads to the preparation.
        if (!read)
            return std::unexpected(read.error());
        if (*read)
            return std::move(**read);
        // The read transaction has ended by now, so another process may write in between. The
        // result of the preparation is therefore dropped and the next pass reads afresh.
        auto prepared = inTransaction<void>(*db, Kind::write, [&](SQLiteDatabase& database) {
            return transform(readForWrite(database, location), [](const LoadedMemory&) {});
        });
        if (!prepared)
            return std::unexpected(prepared.error());
    }
    return failedWith(Code::invalidStorage);
}

Result<void> updateWhole(SQLiteDatabase& db, const ProjectLocation& location, const DocumentChange& change) {
    return andThen(readForWrite(db, location), [&](LoadedMemory read) {
        // `change` edits the document in place while read.stored still describes the tables as
        // they were, which gives writeDocument both sides to compare. If `change` fails, nothing
        // more is written and the caller's transaction is not committed.
        return andThen(change(read.document), [&] {
            return writeDocument(db, read.document.index, std::move(read.document.records), &read.stored);
        });
    });
}

} // namespace

Result<Document> load(const ProjectLocation& location) {
    return readWithoutWriting<Document>(location, [](SQLiteDatabase& db) {
        return transform(readAll(db, false), [](LoadedMemory loaded) {
            // An empty result here sends readWithoutWriting to the rewrite under a write
            // transaction.
            return readableAsStored(loaded) ? std::optional<Document>(std::move(loaded.document))
                                            : std::nullopt;
        });
    });
}

Result<Document> load(std::string_view projectPath) {
    return load(ProjectLocation::of(projectPath));
}

Result<void> save(const Document& document, std::string_view projectPath) {
    return save(document, ProjectLocation::of(projectPath));
}

// Writes the document as given, without loading the stored one first. A caller that needs to build
// on what is stored uses update, where reading and writing share a transaction.
Result<void> save(const Document& document, const ProjectLocation& location) {
    return andThen(openDatabase(location), [&document](SQLiteDatabase db) {
        return inTransaction<void>(db, Kind::write, [&document](SQLiteDatabase& database) {
            return transform(writeDocument(database, document.index, document.records, nullptr),
                             [](const StoredState&) {});
        });
    });
}

Result<void> replace(const ProjectLocation& location, const Refill& fill) {
    return andThen(openDatabase(location), [&fill](SQLiteDatabase db) {
        return inTransaction<void>(
            db, Kind::write,
            [&fill](SQLiteDatabase& database) {
                // The deletion and the refill share one transaction, so a failing `fill` leaves
                // the old memory in place. The index row goes with memory_meta, so `fill` has to
                // insert one for the memory to count as written.
                return andThen(
                    database.execute(
                        "DELETE FROM memory_meta;\nDELETE FROM memory_topics;\nDELETE FROM memory_records;"),
                    [&] { return fill(database); });
            },
            SQLiteTransaction::Cache::large);
    });
}

Result<void> update(const ProjectLocation& location, const DocumentChange& change) {
    return andThen(openDatabase(location), [&](SQLiteDatabase db) {
        // The write transaction covers reading as well as writing, so no other writer's change can
        // slip in between and be lost.
        return inTransaction<void>(db, Kind::write, [&](SQLiteDatabase& database) {
            return updateWhole(database, location, change);
        });
    });
}

Result<void> update(std::string_view projectPath, const DocumentChange& change) {
    return update(ProjectLocation::of(projectPath), change);
}

// Hands over the records one at a time instead of gathering them in a document, and returns the
// index. When it fails, `visit` may already have received some records, so the caller has to
// discard what it gathered.
Result<std::string> scan(const ProjectLocation& location, const std::function<void(Record&&)>& visit) {
    using Index = std::optional<std::string>;
    return readWithoutWriting<std::string>(location, [&visit](SQLiteDatabase& db) -> Result<Index> {
        auto ready = readyForSelection(db);
        if (!ready)
            return std::unexpected(ready.error());
        // Decided before the first row is visited, so the second pass never hands over a record
        // twice.
        if (!*ready)
            return Index();
        // The query has no ORDER BY, so `visit` must not count on an order. The column list is the
        // one RecordRow::fromColumns expects.
        auto statement = db.prepare("SELECT " + std::string(recordColumnList) + " FROM memory_records;");
        if (!statement)
            return std::unexpected(statement.error());
        auto visited = statement->eachRow([&visit](const Row& columns) -> Result<void> {
            return transform(
                andThen(RecordRow::fromColumns(columns), [](const RecordRow& row) { return row.decode(); }),
                [&visit](Record record) { visit(std::move(record)); });
        });
        return transform(visited, [&ready] { return Index(std::move((*ready)->second)); });
    });
}

Result<void> readAsStored(const ProjectLocation& location, const StoredRead& read) {
    using Done = std::optional<bool>;
    // The helper needs a value to tell a finished read from one that must be repeated, so a bool
    // stands in for the missing result: Done(true) means that `read` ran, Done() that it was not
    // called yet. `read` therefore runs at most once.
    return transform(readWithoutWriting<bool>(location,
                                              [&read](SQLiteDatabase& db) -> Result<Done> {
                                                  auto ready = readyForSelection(db);
                                                  if (!ready)
                                                      return std::unexpected(ready.error());
                                                  if (!*ready)
                                                      return Done();
                                                  return transform(read(db, (*ready)->second),
                                                                   [] { return Done(true); });
                                              }),
                     [](bool) {});
}

Result<Document> read(const ProjectLocation& location, const Selection& selection) {
    using Read = std::optional<Document>;
    return readWithoutWriting<Document>(location, [&selection](SQLiteDatabase& db) -> Result<Read> {
        auto ready = readyForSelection(db);
        if (!ready)
            return std::unexpected(ready.error());
        // Selecting needs the stored rows in a form that can be searched as they stand; otherwise
        // the database is prepared first and the selection tried again.
        if (!*ready)
            return Read();
        return transform(selectRecords(db, **ready, selection),
                         [](SelectedMemory selected) { return Read(std::move(selected.loaded.document)); });
    });
}

// Applies `change` to the selected records alone where possible. It may be called a second time,
// on the whole document, so it must work from the document it is given and not rely on running
// just once.
Result<void> update(const ProjectLocation& location, const Selection& selection,
                    const DocumentChange& change) {
    return andThen(openDatabase(location), [&](SQLiteDatabase db) {
        return inTransaction<void>(db, Kind::write, [&](SQLiteDatabase& database) -> Result<void> {
            auto ready = readyForSelection(database);
            if (!ready)
                return std::unexpected(ready.error());
            // Goes straight to the whole memory here, as this transaction can already write and
            // needs no second pass.
            if (!*ready)
                return updateWhole(database, location, change);
            auto selected = selectRecords(database, **ready, selection);
            if (!selected)
                return std::unexpected(selected.error());
            Document& document = selected->loaded.document;
            if (auto changed = change(document); !changed)
                return changed;
            // A record at a path outside the selection could clash with rows that were not read.
            // If the selection covers only notes/a and `change` adds a record at notes/b, the test
            // fails and the whole memory is used. Removing records does not fail it, and an empty
            // list passes.
            const bool withinSelection = std::all_of(
                document.records.cbegin(), document.records.cend(), [&selected](const Record& record) {
                    // The record may carry its path as the caller wrote it, so it is normalised
                    // before the lookup; a path that does not normalise is looked up unchanged.
                    const std::string path = normalizePath(record.path).value_or(record.path);
                    return selected->paths.contains(path);
                });
            // Nothing has been written so far, so updateWhole starts from the stored memory and
            // the edited selection is dropped.
            if (!withinSelection)
                return updateWhole(database, location, change);
            // The paths go along because the document holds only a part of the memory: a row
            // elsewhere is absent from it without having been removed.
            return writeDocument(database, document.index, std::move(document.records),
                                 &selected->loaded.stored, selected->paths);
        });
    });
}

} // namespace corvane::memorycore
