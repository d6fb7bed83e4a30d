#include "Projects/ProjectMemoryStore.h"

#include "Projects/LegacyMemoryMigration.h"
#include "Projects/ProjectMemoryInstructions.h"
#include "Projects/SQLiteDatabase.h"
#include "Projects/Sha256Hex.h"
#include "Platform/AppDataDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;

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
PRAGMA user_version = 3;)SQL";

const char* const upgradeStatements[] = {
    "ALTER TABLE memory_topics ADD COLUMN summary_b64 TEXT;",
    "ALTER TABLE memory_topics ADD COLUMN body_b64 TEXT;",
    "ALTER TABLE memory_topics ADD COLUMN archived_body_b64 TEXT;",
    "ALTER TABLE memory_topics ADD COLUMN is_compacted INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE memory_topics ADD COLUMN last_accessed_at TEXT;",
};

const QString insertRecordSQL =
    QStringLiteral("INSERT INTO memory_records (\n"
                   "    id, path, content_b64, tags_b64, status, created_at, updated_at,\n"
                   "    expires_at, supersedes, superseded_by, archived_content_b64, is_compacted\n"
                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);");
const QString insertTopicSQL = QStringLiteral("INSERT INTO memory_topics (name, text_b64, summary_b64, "
                                              "body_b64, archived_body_b64, is_compacted, updated_at)\n"
                                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, CURRENT_TIMESTAMP);");
const QString insertIndexSQL =
    QStringLiteral("INSERT INTO memory_meta (key, value_b64) VALUES ('index', ?1);");

constexpr int recordColumns = 12;
constexpr int topicColumns = 6; // as compared: name, text, summary, body, archived body, compacted flag

// The rows the database holds, as this transaction last saw or wrote them. A save compares against
// them and touches only the rows that differ.
struct StoredRecord {
    QStringList row; // the 12 column texts
    Record record;   // what the row reads as
};

struct StoredState {
    std::optional<QString> indexValue;
    QHash<QString, StoredRecord> records;    // by id
    std::optional<QSet<QString>> topicNames; // the rows of memory_topics, when known
};

struct LoadedMemory {
    Document document;
    bool needsRewrite = false;
    StoredState stored;
};

QString base64Text(const QString& text) {
    return QString::fromLatin1(text.trimmed().toUtf8().toBase64());
}

std::optional<QString> textFromBase64(const QString& encoded) {
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded);
}

// The tags column: base64 of a compact JSON array of strings.
MemoryResult<QStringList> tagsFromBase64(const QString& encoded) {
    static const QString emptyTags = QStringLiteral("W10="); // "[]", by far the most common value
    if (encoded == emptyTags)
        return QStringList();
    const auto text = textFromBase64(encoded);
    if (!text)
        return memoryFailure(Code::invalidStorage);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return memoryFailure(Code::decoding, parseError.errorString());
    if (!json.isArray())
        return memoryFailure(Code::decoding, QStringLiteral("Expected a JSON array of tags."));
    QStringList tags;
    for (const QJsonValue& tag : json.array()) {
        if (!tag.isString())
            return memoryFailure(Code::decoding, QStringLiteral("Expected a JSON array of tags."));
        tags.append(tag.toString());
    }
    return normalizeTags(tags);
}

QString tagsToBase64(const QStringList& tags) {
    const QStringList normalized = normalizeTags(tags);
    if (normalized.isEmpty())
        return QStringLiteral("W10=");
    return QString::fromLatin1(
        QJsonDocument(QJsonArray::fromStringList(normalized)).toJson(QJsonDocument::Compact).toBase64());
}

QString flagText(bool flag) {
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

MemoryResult<void> schemaMigrate(SQLiteDatabase& db) {
    if (auto created = db.execute(QString::fromUtf8(schemaScript)); !created)
        return created;
    for (const char* statement : upgradeStatements)
        (void)db.execute(QString::fromLatin1(statement)); // fails once the column exists
    return {};
}

MemoryResult<Record> recordFromRow(const QStringList& row) {
    if (row.size() != recordColumns)
        return memoryFailure(Code::invalidStorage);
    const auto status = parseRecordStatus(row.at(4));
    const auto createdAt = memoryDateFromText(row.at(5));
    const auto updatedAt = memoryDateFromText(row.at(6));
    if (!status || !createdAt || !updatedAt)
        return memoryFailure(Code::invalidStorage);
    std::optional<QDateTime> expiresAt;
    if (!row.at(7).isEmpty()) {
        expiresAt = memoryDateFromText(row.at(7));
        if (!expiresAt)
            return memoryFailure(Code::invalidStorage);
    }
    const auto path = normalizePath(row.at(1));
    if (!path)
        return std::unexpected(path.error());
    const auto content = textFromBase64(row.at(2));
    if (!content)
        return memoryFailure(Code::invalidStorage);
    auto tags = tagsFromBase64(row.at(3));
    if (!tags)
        return std::unexpected(tags.error());

    Record record;
    record.id = row.at(0);
    record.path = *path;
    record.content = content->trimmed();
    record.tags = std::move(*tags);
    record.status = *status;
    record.createdAt = *createdAt;
    record.updatedAt = *updatedAt;
    record.expiresAt = expiresAt;
    if (!row.at(8).isEmpty())
        record.supersedes = row.at(8);
    if (!row.at(9).isEmpty())
        record.supersededBy = row.at(9);
    if (!row.at(10).isEmpty()) {
        const auto archived = textFromBase64(row.at(10));
        if (!archived)
            return memoryFailure(Code::invalidStorage);
        record.archivedContent = archived->trimmed();
    }
    record.isCompacted = row.at(11) == QLatin1String("1");
    return record;
}

MemoryResult<Record> recordFromTopicRow(const QStringList& row) {
    if (row.size() != 6)
        return memoryFailure(Code::invalidStorage);
    // Columns: name, body_b64, archived_body_b64, is_compacted, text_b64, updated_at.
    const auto text = textFromBase64(row.at(4));
    if (!text)
        return memoryFailure(Code::invalidStorage);
    QString content = text->trimmed();
    if (!row.at(1).isEmpty()) {
        const auto body = textFromBase64(row.at(1));
        if (!body)
            return memoryFailure(Code::invalidStorage);
        content = body->trimmed();
    }
    std::optional<QString> archived;
    if (!row.at(2).isEmpty()) {
        const auto decoded = textFromBase64(row.at(2));
        if (!decoded)
            return memoryFailure(Code::invalidStorage);
        archived = decoded->trimmed();
    }
    const QDateTime date = memoryDateFromText(row.at(5)).value_or(memoryNow());
    const auto path = normalizePath(row.at(0));
    if (!path)
        return std::unexpected(path.error());
    Record record;
    record.id = newRecordId();
    record.path = *path;
    record.content = content;
    record.createdAt = date;
    record.updatedAt = date;
    record.archivedContent = archived;
    record.isCompacted = row.at(3) == QLatin1String("1");
    return record;
}

MemoryResult<LoadedMemory> loadAll(SQLiteDatabase& db) {
    LoadedMemory loaded;
    const auto indexRows =
        db.query(QStringLiteral("SELECT value_b64 FROM memory_meta WHERE key = 'index' LIMIT 1;"));
    if (!indexRows)
        return std::unexpected(indexRows.error());
    QString storedIndex;
    if (!indexRows->isEmpty() && !indexRows->first().isEmpty()) {
        loaded.stored.indexValue = indexRows->first().first();
        const auto decoded = textFromBase64(*loaded.stored.indexValue);
        if (!decoded)
            return memoryFailure(Code::invalidStorage);
        storedIndex = decoded->trimmed();
    }
    const QString index = normalizeIndex(storedIndex);

    const auto rows = db.query(
        QStringLiteral("SELECT id, path, content_b64, tags_b64, status, created_at, updated_at,\n"
                       "       expires_at, supersedes, superseded_by, archived_content_b64, is_compacted\n"
                       "FROM memory_records\n"
                       "ORDER BY path, updated_at DESC;"));
    if (!rows)
        return std::unexpected(rows.error());
    loaded.document.version = 2;
    loaded.document.index = index;
    if (!rows->isEmpty()) {
        loaded.document.records.reserve(rows->size());
        loaded.stored.records.reserve(rows->size());
        for (const QStringList& row : *rows) {
            auto record = recordFromRow(row);
            if (!record)
                return std::unexpected(record.error());
            loaded.stored.records.insert(row.first(), StoredRecord{row, *record});
            loaded.document.records.append(std::move(*record));
        }
        loaded.needsRewrite = index != storedIndex;
        return loaded;
    }

    const auto topicRows = db.query(
        QStringLiteral("SELECT name, body_b64, archived_body_b64, is_compacted, text_b64, updated_at\n"
                       "FROM memory_topics\n"
                       "ORDER BY name;"));
    if (!topicRows)
        return std::unexpected(topicRows.error());
    for (const QStringList& row : *topicRows) {
        auto record = recordFromTopicRow(row);
        if (!record)
            return std::unexpected(record.error());
        loaded.document.records.append(std::move(*record));
    }
    loaded.needsRewrite = !topicRows->isEmpty();
    return loaded;
}

MemoryResult<QSet<QString>> storedTopicNames(SQLiteDatabase& db) {
    const auto rows = db.query(QStringLiteral("SELECT name FROM memory_topics;"));
    if (!rows)
        return std::unexpected(rows.error());
    QSet<QString> names;
    names.reserve(rows->size());
    for (const QStringList& row : *rows)
        names.insert(row.first());
    return names;
}

// The rows a save leaves in the database, built before any statement runs.
struct PlannedRows {
    QString indexValue;
    QList<QStringList> records;         // in insertion order: oldest update first
    QList<const Record*> recordSources; // the record of each row
    QMap<QString, QStringList> topics;
};

// A date whose UTC form falls outside the years 1 to 9999 (or no date at all) would be written as text
// that no load can read, and one such row makes the whole memory unreadable; it is refused instead.
std::optional<QString> storableDate(const QDateTime& date) {
    QString text = memoryDateText(date);
    if (!date.isValid() || !memoryDateFromText(text))
        return std::nullopt;
    return text;
}

MemoryResult<QStringList> recordRow(const Record& record) {
    const auto path = normalizePath(record.path);
    if (!path)
        return std::unexpected(path.error());
    const auto createdAt = storableDate(record.createdAt);
    const auto updatedAt = storableDate(record.updatedAt);
    const auto expiresAt = record.expiresAt ? storableDate(*record.expiresAt) : QString();
    if (!createdAt || !updatedAt || !expiresAt)
        return memoryFailure(Code::invalidStorage);
    return QStringList{
        record.id,
        *path,
        base64Text(record.content),
        tagsToBase64(record.tags),
        toString(record.status),
        *createdAt,
        *updatedAt,
        *expiresAt,
        record.supersedes.value_or(QString()),
        record.supersededBy.value_or(QString()),
        record.archivedContent ? base64Text(*record.archivedContent) : QString(),
        flagText(record.isCompacted),
    };
}

// The topic projection of a current record, from its row: the content and archived columns already hold
// the trimmed base64 texts the topic needs.
QStringList topicRow(const Record& record, const QStringList& row) {
    const bool archivedText = record.archivedContent && !record.archivedContent->trimmed().isEmpty();
    return QStringList{row.at(1), archivedText ? row.at(10) : row.at(2), row.at(2), row.at(2), row.at(10),
                       row.at(11)};
}

// Builds every row of the save. A record equal to the one a stored row was read as keeps that row
// without being encoded again.
MemoryResult<PlannedRows> planRows(const QString& index, const QList<Record>& records,
                                   const StoredState* previous) {
    PlannedRows plan;
    // Stored normalised: an index that still needed normalising would make every later load rewrite it.
    plan.indexValue = base64Text(normalizeIndex(index));

    QList<qsizetype> order(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&records](qsizetype a, qsizetype b) {
        return records[a].updatedAt < records[b].updatedAt;
    });

    QList<QStringList> rowsInDocumentOrder(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Record& record = records.at(i);
        if (previous) {
            const auto stored = previous->records.constFind(record.id);
            if (stored != previous->records.cend() && stored->record == record &&
                stored->row.at(1) == record.path) {
                rowsInDocumentOrder[i] = stored->row;
                continue;
            }
        }
        auto row = recordRow(record);
        if (!row)
            return std::unexpected(row.error());
        rowsInDocumentOrder[i] = std::move(*row);
    }

    plan.records.reserve(records.size());
    plan.recordSources.reserve(records.size());
    for (qsizetype i : order) {
        plan.records.append(rowsInDocumentOrder.at(i));
        plan.recordSources.append(&records.at(i));
    }
    // A later record of the same path in the document gives the topic row, whatever its update time.
    const QDateTime now = memoryNow();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).isCurrent(now))
            plan.topics.insert(rowsInDocumentOrder.at(i).at(1),
                               topicRow(records.at(i), rowsInDocumentOrder.at(i)));
    }
    return plan;
}

MemoryResult<void> insertRecordRow(SQLiteStatement& statement, const QStringList& row) {
    for (int column = 0; column < recordColumns - 1; ++column)
        statement.bind(column + 1, row.at(column));
    statement.bind(recordColumns, qint64(row.at(recordColumns - 1) == QLatin1String("1") ? 1 : 0));
    return statement.run();
}

MemoryResult<void> insertTopicRow(SQLiteStatement& statement, const QStringList& row) {
    for (int column = 0; column < topicColumns - 1; ++column)
        statement.bind(column + 1, row.at(column));
    statement.bind(topicColumns, qint64(row.at(topicColumns - 1) == QLatin1String("1") ? 1 : 0));
    return statement.run();
}

MemoryResult<void> insertIndex(SQLiteDatabase& db, const QString& value) {
    auto statement = db.prepare(insertIndexSQL);
    if (!statement)
        return std::unexpected(statement.error());
    statement->bind(1, value);
    return statement->run();
}

bool hasDuplicateIds(const QList<QStringList>& rows) {
    QSet<QString> seen;
    seen.reserve(rows.size());
    for (const QStringList& row : rows) {
        if (seen.contains(row.first()))
            return true;
        seen.insert(row.first());
    }
    return false;
}

// Replaces the content of all three tables. With `previous` (the rows as this transaction read them)
// only differing rows are deleted and inserted; the tables then read back exactly as after a full rewrite
// (a stored row that reads back the same is kept as it was written), and a violated constraint fails the
// same way.
MemoryResult<StoredState> saveAll(SQLiteDatabase& db, const QString& index, const QList<Record>& records,
                                  const StoredState* previous) {
    auto planned = planRows(index, records, previous);
    if (!planned)
        return std::unexpected(planned.error());
    const PlannedRows& plan = *planned;

    StoredState next;
    next.indexValue = plan.indexValue;
    for (qsizetype i = 0; i < plan.records.size(); ++i)
        next.records.insert(plan.records.at(i).first(),
                            StoredRecord{plan.records.at(i), *plan.recordSources.at(i)});
    next.topicNames.emplace();
    for (auto it = plan.topics.cbegin(); it != plan.topics.cend(); ++it)
        next.topicNames->insert(it.key());

    auto insertRecord = db.prepare(insertRecordSQL);
    if (!insertRecord)
        return std::unexpected(insertRecord.error());
    auto insertTopic = db.prepare(insertTopicSQL);
    if (!insertTopic)
        return std::unexpected(insertTopic.error());

    if (!previous || hasDuplicateIds(plan.records)) {
        if (auto cleared = db.execute(QStringLiteral(
                "DELETE FROM memory_meta;\nDELETE FROM memory_topics;\nDELETE FROM memory_records;"));
            !cleared)
            return std::unexpected(cleared.error());
        if (auto written = insertIndex(db, plan.indexValue); !written)
            return std::unexpected(written.error());
        for (const QStringList& row : plan.records) {
            if (auto inserted = insertRecordRow(*insertRecord, row); !inserted)
                return std::unexpected(inserted.error());
        }
        for (const QStringList& row : plan.topics) {
            if (auto inserted = insertTopicRow(*insertTopic, row); !inserted)
                return std::unexpected(inserted.error());
        }
        return next;
    }

    if (previous->indexValue != plan.indexValue) {
        if (auto cleared = db.execute(QStringLiteral("DELETE FROM memory_meta;")); !cleared)
            return std::unexpected(cleared.error());
        if (auto written = insertIndex(db, plan.indexValue); !written)
            return std::unexpected(written.error());
    }

    // Records: every removed or changed row goes first, then the new forms are inserted, so the unique
    // indexes only ever see a subset of the final rows.
    auto deleteRecord = db.prepare(QStringLiteral("DELETE FROM memory_records WHERE id = ?1;"));
    if (!deleteRecord)
        return std::unexpected(deleteRecord.error());
    for (auto it = previous->records.cbegin(); it != previous->records.cend(); ++it) {
        const auto wanted = next.records.constFind(it.key());
        if (wanted != next.records.cend() && wanted->row == it->row)
            continue;
        deleteRecord->bind(1, it.key());
        if (auto deleted = deleteRecord->run(); !deleted)
            return std::unexpected(deleted.error());
    }
    for (const QStringList& row : plan.records) {
        const auto stored = previous->records.constFind(row.first());
        if (stored != previous->records.cend() && stored->row == row)
            continue;
        if (auto inserted = insertRecordRow(*insertRecord, row); !inserted)
            return std::unexpected(inserted.error());
    }

    // Topics mirror the current records of the last save, so a row needs rewriting only where a record
    // of its path changed; rows whose path is no longer current go.
    QSet<QString> changedPaths;
    for (const QStringList& row : plan.records) {
        const auto stored = previous->records.constFind(row.first());
        if (stored == previous->records.cend() || stored->row != row)
            changedPaths.insert(row.at(1));
    }
    for (auto it = previous->records.cbegin(); it != previous->records.cend(); ++it) {
        const auto wanted = next.records.constFind(it.key());
        if (wanted == next.records.cend() || wanted->row != it->row)
            changedPaths.insert(it->row.at(1));
    }
    QSet<QString> existing;
    if (previous->topicNames) {
        existing = *previous->topicNames;
    } else {
        auto read = storedTopicNames(db);
        if (!read)
            return std::unexpected(read.error());
        existing = std::move(*read);
    }
    auto deleteTopic = db.prepare(QStringLiteral("DELETE FROM memory_topics WHERE name = ?1;"));
    if (!deleteTopic)
        return std::unexpected(deleteTopic.error());
    for (const QString& name : std::as_const(existing)) {
        if (plan.topics.contains(name) && !changedPaths.contains(name))
            continue;
        deleteTopic->bind(1, name);
        if (auto deleted = deleteTopic->run(); !deleted)
            return std::unexpected(deleted.error());
    }
    for (auto it = plan.topics.cbegin(); it != plan.topics.cend(); ++it) {
        if (existing.contains(it.key()) && !changedPaths.contains(it.key()))
            continue;
        if (auto inserted = insertTopicRow(*insertTopic, it.value()); !inserted)
            return std::unexpected(inserted.error());
    }
    return next;
}

struct ReadMemory {
    Document document;
    StoredState stored;
};

MemoryResult<ReadMemory> readDocument(SQLiteDatabase& db, const QString& projectPath) {
    auto loaded = loadAll(db);
    if (!loaded)
        return std::unexpected(loaded.error());
    ReadMemory read{std::move(loaded->document), std::move(loaded->stored)};
    if (loaded->needsRewrite) {
        auto written = saveAll(db, read.document.index, read.document.records, nullptr);
        if (!written)
            return std::unexpected(written.error());
        read.stored = std::move(*written);
    }
    const auto indexRow = db.query(QStringLiteral("SELECT key FROM memory_meta WHERE key = 'index';"));
    if (!indexRow)
        return std::unexpected(indexRow.error());
    if (!indexRow->isEmpty())
        return read;

    // Never written before: bring in the older encrypted memory once, then write the index row so the
    // legacy file is not consulted again.
    auto migrated = migrateEncryptedMemory(projectPath);
    if (!migrated)
        return std::unexpected(migrated.error());
    if (*migrated)
        read.document = std::move(**migrated);
    auto written = saveAll(db, read.document.index, read.document.records, nullptr);
    if (!written)
        return std::unexpected(written.error());
    read.stored = std::move(*written);
    return read;
}

MemoryResult<SQLiteDatabase> openProjectDatabase(const QString& projectPath) {
    const auto path = databasePath(projectPath);
    if (!path)
        return std::unexpected(path.error());
    return SQLiteDatabase::open(*path);
}

// Opens the project's database and runs `work` inside one immediate transaction, committing when it
// succeeds and rolling back otherwise.
template <typename T>
MemoryResult<T> inTransaction(const QString& projectPath,
                              const std::function<MemoryResult<T>(SQLiteDatabase&)>& work) {
    auto db = openProjectDatabase(projectPath);
    if (!db)
        return std::unexpected(db.error());
    auto transaction = SQLiteTransaction::begin(*db);
    if (!transaction)
        return std::unexpected(transaction.error());
    if (auto migrated = schemaMigrate(*db); !migrated)
        return std::unexpected(migrated.error());
    auto result = work(*db);
    if (!result)
        return result;
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return result;
}

} // namespace

QString canonicalProjectPath(const QString& projectPath) {
    QString path = projectPath;
    if (!QDir::isAbsolutePath(path))
        path = QDir::currentPath() + QLatin1Char('/') + path;
    path = QDir::cleanPath(path);

    // Resolve links along the part of the path that exists; the rest is kept as written.
    QString existing = path;
    QString rest;
    while (existing != QLatin1String("/") && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest = existing.mid(slash) + rest;
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    if (resolved == QLatin1String("/"))
        resolved.clear();
    QString result = resolved + rest;
    if (result.isEmpty())
        return QStringLiteral("/");
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString projectKey(const QString& projectPath) {
    return sha256Hex(canonicalProjectPath(projectPath).toUtf8());
}

MemoryResult<QString> projectDirectory(const QString& projectPath) {
    const auto base = appDataDirectory();
    if (!base)
        return memoryFailure(Code::storageUnavailable);
    const QString directory = *base + QStringLiteral("/Projects/") + projectKey(projectPath);
    if (!QDir().mkpath(directory))
        return memoryFailure(Code::fileSystem,
                             QStringLiteral("Could not create the folder %1.").arg(directory));
    return directory;
}

MemoryResult<QString> databasePath(const QString& projectPath) {
    const auto directory = projectDirectory(projectPath);
    if (!directory)
        return std::unexpected(directory.error());
    return *directory + QStringLiteral("/project.sqlite");
}

MemoryResult<Document> load(const QString& projectPath) {
    return inTransaction<Document>(projectPath, [&projectPath](SQLiteDatabase& db) -> MemoryResult<Document> {
        auto read = readDocument(db, projectPath);
        if (!read)
            return std::unexpected(read.error());
        return std::move(read->document);
    });
}

MemoryResult<void> save(const Document& document, const QString& projectPath) {
    return inTransaction<void>(projectPath, [&document](SQLiteDatabase& db) -> MemoryResult<void> {
        auto written = saveAll(db, document.index, document.records, nullptr);
        if (!written)
            return std::unexpected(written.error());
        return {};
    });
}

MemoryResult<void> update(const QString& projectPath, const DocumentChange& change) {
    return inTransaction<void>(projectPath, [&](SQLiteDatabase& db) -> MemoryResult<void> {
        auto read = readDocument(db, projectPath);
        if (!read)
            return std::unexpected(read.error());
        if (auto changed = change(read->document); !changed)
            return changed;
        auto written = saveAll(db, read->document.index, read->document.records, &read->stored);
        if (!written)
            return std::unexpected(written.error());
        return {};
    });
}

} // namespace corvane::ProjectMemoryStore
