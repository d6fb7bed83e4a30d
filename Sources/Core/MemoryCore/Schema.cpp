/*
 * Creates the tables and indexes of a project's database, adds the columns an older topic table
 * lacks, and tells how far a database has come. One at version 3 without the expiry index or the
 * sweep table passes isCurrent but not isReadyForWrites, so it can be read as it is and gets the
 * missing pieces through ensure at a later write.
 */
#include "MemoryCore/Schema.h"

#include "MemoryCore/Database.h"
#include "Platform/Expected.h"

namespace corvane::memorycore::MemorySchema {

namespace {

// The partial unique index lets a path have many rows but only one with status 'active', so the
// old active row has to change status or go before its successor is inserted. The CHECK on id
// keeps the sweep table to one row.
const char* const schemaScript = R"SQL(CREATE TABLE IF NOT EXISTS memory_meta (
    key TEXT PRIMARY KEY NOT NULL,
    value_b64 TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS memory_topics (
    name TEXT PRIMARY KEY NOT NULL,
    text_b64 TEXT NOT NULL,
    summary_b64 TEXT,
    body_b64 TEXT,
    archived_body_b64 TEXT,
    is_compacted INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    last_accessed_at TEXT
);
CREATE TABLE IF NOT EXISTS memory_records (
    id TEXT PRIMARY KEY NOT NULL,
    path TEXT NOT NULL,
    content_b64 TEXT NOT NULL,
    tags_b64 TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    expires_at TEXT,
    supersedes TEXT,
    superseded_by TEXT,
    archived_content_b64 TEXT,
    is_compacted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS memory_records_path_status
ON memory_records(path, status);
CREATE UNIQUE INDEX IF NOT EXISTS memory_records_one_active_path
ON memory_records(path) WHERE status = 'active';
CREATE INDEX IF NOT EXISTS memory_records_expiring
ON memory_records(expires_at) WHERE expires_at <> '';
CREATE TABLE IF NOT EXISTS memory_expiry_sweep (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    swept_through TEXT NOT NULL
);
PRAGMA user_version = 3;)SQL";

// Columns the first topic table lacked; each statement fails harmlessly once its column exists.
const char* const upgradeStatements[] = {
    "ALTER TABLE memory_topics ADD COLUMN summary_b64 TEXT;",
    "ALTER TABLE memory_topics ADD COLUMN body_b64 TEXT;",
    "ALTER TABLE memory_topics ADD COLUMN archived_body_b64 TEXT;",
    "ALTER TABLE memory_topics ADD COLUMN is_compacted INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE memory_topics ADD COLUMN last_accessed_at TEXT;",
};

} // namespace

Result<void> ensure(SQLiteDatabase& db) {
    // An existing memory_topics is skipped by IF NOT EXISTS, which is why the added columns need
    // statements of their own. The script sets the version before they run, so both steps must
    // share the caller's transaction.
    return transform(db.execute(schemaScript), [&db] {
        for (const char* statement : upgradeStatements)
            (void)db.execute(statement);
    });
}

Result<bool> isReadyForWrites(SQLiteDatabase& db) {
    // The expiry index and the expiry sweep came after the third version without changing what is
    // stored, so they are looked for by name; reading the schema table costs no more than the version.
    return transform(db.query("SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) "
                              "FROM sqlite_master WHERE name IN ('memory_records_expiring', "
                              "'memory_expiry_sweep'));"),
                     [](const std::vector<Row>& rows) {
                         // A SELECT without FROM gives exactly one row, so front() holds; "2"
                         // means that both names were found.
                         return rows.front().at(0) == std::to_string(currentVersion) &&
                                rows.front().at(1) == "2";
                     });
}

Result<bool> isCurrent(SQLiteDatabase& db) {
    return transform(db.query("PRAGMA user_version;"), [](const std::vector<Row>& rows) {
        return !rows.empty() && !rows.front().empty() &&
               rows.front().front() == std::to_string(currentVersion);
    });
}

} // namespace corvane::memorycore::MemorySchema
