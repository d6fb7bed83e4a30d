#include "Projects/ProjectMemoryStore.h"

#include "MemoryCore/Database.h"
#include "MemoryCore/Planner.h"
#include "MemoryCore/Schema.h"
#include "MemoryCore/Store.h"
#include "Projects/LegacyMemoryMigration.h"
#include "Projects/MemoryCoreBridge.h"

namespace corvane::ProjectMemoryStore {

namespace {

using namespace bridge;
using Kind = core::SQLiteTransaction::Kind;

// The older encrypted memory is brought in the way the store always did: tables brought up to date, a
// memory not in its normal form rewritten, and only when the memory was never written here the legacy
// document taken in place of what the database holds, written with its index row so that the file is not
// consulted again. Opening the file needs the key store, which only this side reaches.
MemoryResult<void> migrateLegacyMemory(const ProjectLocation& location) {
    const core::ProjectLocation place = coreLocation(location);
    auto path = place.databasePath();
    if (!path)
        return std::unexpected(qtError(path.error()));
    auto db = core::SQLiteDatabase::open(*path);
    if (!db)
        return std::unexpected(qtError(db.error()));
    auto transaction = core::SQLiteTransaction::begin(*db, Kind::write);
    if (!transaction)
        return std::unexpected(qtError(transaction.error()));
    auto ready = core::MemorySchema::isReadyForWrites(*db);
    if (!ready)
        return std::unexpected(qtError(ready.error()));
    if (!*ready) {
        if (auto ensured = core::MemorySchema::ensure(*db); !ensured)
            return std::unexpected(qtError(ensured.error()));
    }
    auto loaded = core::readAll(*db);
    if (!loaded)
        return std::unexpected(qtError(loaded.error()));
    if (loaded->needsRewrite) {
        auto written = core::writeDocument(*db, loaded->document.index, loaded->document.records, nullptr);
        if (!written)
            return std::unexpected(qtError(written.error()));
        loaded->stored = std::move(*written);
    }
    if (!loaded->stored.indexValue) {
        auto migrated = migrateEncryptedMemory(location);
        if (!migrated)
            return std::unexpected(migrated.error());
        if (*migrated)
            loaded->document = coreDocument(**migrated);
        auto written = core::writeDocument(*db, loaded->document.index, loaded->document.records, nullptr);
        if (!written)
            return std::unexpected(qtError(written.error()));
    }
    return qtResult(transaction->commit());
}

// Runs a core call; when the core finds an older encrypted memory waiting (it changes nothing then),
// brings it in and runs the call again.
template <typename Call> auto migratingWhenNeeded(const ProjectLocation& location, const Call& call) {
    auto result = call();
    if (result || result.error().code != core::MemoryError::Code::legacyMigrationPending)
        return result;
    if (auto migrated = migrateLegacyMemory(location); !migrated)
        return decltype(result)(std::unexpect, coreError(migrated.error()));
    return call();
}

// The change over the core's document, seen by the caller in Qt values; the caller's edit is taken back
// whole, so every rule of the write stays the core's.
core::DocumentChange coreChange(const DocumentChange& change) {
    return [&change](core::Document& document) -> core::Result<void> {
        Document edited = qtDocument(document);
        if (auto changed = change(edited); !changed)
            return std::unexpected(coreError(changed.error()));
        document = coreDocument(edited);
        return {};
    };
}

} // namespace

MemoryResult<Document> load(const ProjectLocation& location) {
    const core::ProjectLocation place = coreLocation(location);
    return qtResult(migratingWhenNeeded(location, [&] { return core::load(place); }), qtDocument);
}

MemoryResult<Document> load(const QString& projectPath) {
    return load(ProjectLocation::of(projectPath));
}

MemoryResult<void> save(const Document& document, const QString& projectPath) {
    return save(document, ProjectLocation::of(projectPath));
}

MemoryResult<void> save(const Document& document, const ProjectLocation& location) {
    return qtResult(core::save(coreDocument(document), coreLocation(location)));
}

MemoryResult<void> update(const ProjectLocation& location, const DocumentChange& change) {
    const core::ProjectLocation place = coreLocation(location);
    const core::DocumentChange edit = coreChange(change);
    return qtResult(migratingWhenNeeded(location, [&] { return core::update(place, edit); }));
}

MemoryResult<void> update(const QString& projectPath, const DocumentChange& change) {
    return update(ProjectLocation::of(projectPath), change);
}

MemoryResult<QString> scan(const ProjectLocation& location, const std::function<void(Record&&)>& visit) {
    const core::ProjectLocation place = coreLocation(location);
    const auto visitCore = [&visit](core::Record&& record) { visit(qtRecord(record)); };
    return qtResult(migratingWhenNeeded(location, [&] { return core::scan(place, visitCore); }),
                    [](const std::string& index) { return qtText(index); });
}

MemoryResult<Document> read(const ProjectLocation& location, const Selection& selection) {
    const core::ProjectLocation place = coreLocation(location);
    const core::Selection selected = coreSelection(selection);
    return qtResult(migratingWhenNeeded(location, [&] { return core::read(place, selected); }), qtDocument);
}

MemoryResult<void> readAsStored(const ProjectLocation& location, const core::StoredRead& read) {
    const core::ProjectLocation place = coreLocation(location);
    return qtResult(migratingWhenNeeded(location, [&] { return core::readAsStored(place, read); }));
}

MemoryResult<void> update(const ProjectLocation& location, const Selection& selection,
                          const DocumentChange& change) {
    const core::ProjectLocation place = coreLocation(location);
    const core::Selection selected = coreSelection(selection);
    const core::DocumentChange edit = coreChange(change);
    return qtResult(migratingWhenNeeded(location, [&] { return core::update(place, selected, edit); }));
}

} // namespace corvane::ProjectMemoryStore
