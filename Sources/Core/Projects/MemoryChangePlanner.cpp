/*
 * Turns an index text and a list of records into the rows the memory tables should hold, then
 * changes the tables to match. Planning touches no table, so a record that cannot be encoded stops
 * the write before any statement. The write then either clears and refills the tables or, given
 * the rows read earlier, replaces what differs: index, then records, then topics, which are
 * derived from the records. No transaction is opened here and a failure can leave earlier
 * statements done, so the caller must hold one and drop it on error.
 */
#include "Projects/MemoryChangePlanner.h"

#include "Platform/Expected.h"
#include "Projects/ProjectMemoryIndex.h"
#include "Projects/SQLiteDatabase.h"

#include <QMap>
#include <algorithm>

namespace corvane::ProjectMemoryStore {

namespace {

// RecordRow::bind has to fill ?1 to ?12 in this column order; a column added here needs its
// placeholder and its binding too.
const QString insertRecordSQL =
    QStringLiteral("INSERT INTO memory_records (\n"
                   "    id, path, content_b64, tags_b64, status, created_at, updated_at,\n"
                   "    expires_at, supersedes, superseded_by, archived_content_b64, is_compacted\n"
                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);");
// Six values are bound for seven columns: SQLite sets updated_at to the moment of insertion, so
// rewriting an equal topic still alters its row.
const QString insertTopicSQL = QStringLiteral("INSERT INTO memory_topics (name, text_b64, summary_b64, "
                                              "body_b64, archived_body_b64, is_compacted, updated_at)\n"
                                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, CURRENT_TIMESTAMP);");
const QString insertIndexSQL =
    QStringLiteral("INSERT INTO memory_meta (key, value_b64) VALUES ('index', ?1);");

// The rows a write leaves in the database, built before any statement runs.
struct PlannedRows {
    QString indexValue;
    QList<RecordRow> records; // in insertion order: oldest update first
    QMap<QString, TopicRow> topics;
};

// Encodes in document order, then derives two views by position: the records sorted for insertion
// and a topic row for each path with a current record.
MemoryResult<PlannedRows> planRows(const QString& index, const QList<Record>& records) {
    PlannedRows plan;
    // Stored normalised: an index that still needed normalising would make every later load rewrite it.
    plan.indexValue = base64Text(normalizeIndex(index));

    QList<RecordRow> rowsInDocumentOrder;
    rowsInDocumentOrder.reserve(records.size());
    for (const Record& record : records) {
        auto row = RecordRow::encode(record);
        if (!row)
            return std::unexpected(row.error());
        rowsInDocumentOrder.append(std::move(*row));
    }

    // Positions are sorted so that the rows can follow the records' own dates. Update times 3, 1,
    // 2 give the order 1, 2, 0; the stable sort keeps document order between equal times.
    QList<qsizetype> order(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&records](qsizetype a, qsizetype b) {
        return records[a].updatedAt < records[b].updatedAt;
    });
    plan.records.reserve(records.size());
    for (qsizetype i : order)
        plan.records.append(rowsInDocumentOrder.at(i));

    // A later record of the same path in the document gives the topic row, whatever its update time.
    const QDateTime now = memoryNow();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).isCurrent(now))
            plan.topics.insert(rowsInDocumentOrder.at(i).path,
                               TopicRow::of(records.at(i), rowsInDocumentOrder.at(i)));
    }
    return plan;
}

// Needed because StoredState keys rows by id and keeps one of two: for ids a, b, a it holds two
// rows while the plan holds three.
bool hasDuplicateIds(const QList<RecordRow>& rows) {
    QSet<QString> seen;
    seen.reserve(rows.size());
    for (const RecordRow& row : rows) {
        if (seen.contains(row.id))
            return true;
        seen.insert(row.id);
    }
    return false;
}

// Runs `statement` once per value, binding it to ?1.
MemoryResult<void> runForEach(SQLiteDatabase& db, const QString& sql, const QList<QString>& values) {
    if (values.isEmpty())
        return {};
    return andThen(db.prepare(sql), [&values](SQLiteStatement statement) -> MemoryResult<void> {
        for (const QString& value : values) {
            statement.bind(1, value);
            if (auto done = statement.run(); !done)
                return done;
        }
        return {};
    });
}

// Row must offer a bind that matches the placeholders of `sql`. The list holds pointers into the
// plan, which must outlive the call; the first failure ends the loop.
template <typename Row>
MemoryResult<void> insertRows(SQLiteDatabase& db, const QString& sql, const QList<const Row*>& rows) {
    if (rows.isEmpty())
        return {};
    return andThen(db.prepare(sql), [&rows](SQLiteStatement statement) -> MemoryResult<void> {
        for (const Row* row : rows) {
            row->bind(statement);
            if (auto done = statement.run(); !done)
                return done;
        }
        return {};
    });
}

MemoryResult<void> writeIndex(SQLiteDatabase& db, const QString& value) {
    return andThen(db.execute(QStringLiteral("DELETE FROM memory_meta;")), [&] {
        return andThen(db.prepare(insertIndexSQL), [&](SQLiteStatement statement) {
            statement.bind(1, value);
            return statement.run();
        });
    });
}

// Without names the whole table is read and an empty set reads nothing; otherwise each name gets
// its own lookup, and a name without a row is simply absent from the result.
MemoryResult<QHash<QString, TopicRow>> readTopicRows(SQLiteDatabase& db,
                                                     const std::optional<QSet<QString>>& names) {
    QHash<QString, TopicRow> topics;
    const QString columns = QString::fromLatin1(topicColumnList);
    QList<QList<QStringList>> batches;
    if (!names) {
        auto rows = db.query(QStringLiteral("SELECT %1 FROM memory_topics;").arg(columns));
        if (!rows)
            return std::unexpected(rows.error());
        batches.append(std::move(*rows));
    } else if (!names->isEmpty()) {
        auto statement =
            db.prepare(QStringLiteral("SELECT %1 FROM memory_topics WHERE name = ?1;").arg(columns));
        if (!statement)
            return std::unexpected(statement.error());
        for (const QString& name : *names) {
            statement->bind(1, name);
            auto rows = statement->rows();
            if (!rows)
                return std::unexpected(rows.error());
            batches.append(std::move(*rows));
        }
    }
    for (const QList<QStringList>& rows : std::as_const(batches)) {
        for (const QStringList& columnTexts : rows) {
            auto row = TopicRow::fromColumns(columnTexts);
            if (!row)
                return std::unexpected(row.error());
            topics.insert(row->name, std::move(*row));
        }
    }
    return topics;
}

MemoryResult<void> rewriteEverything(SQLiteDatabase& db, const PlannedRows& plan) {
    if (auto cleared = db.execute(QStringLiteral(
            "DELETE FROM memory_meta;\nDELETE FROM memory_topics;\nDELETE FROM memory_records;"));
        !cleared)
        return cleared;
    QList<const RecordRow*> records;
    for (const RecordRow& row : plan.records)
        records.append(&row);
    QList<const TopicRow*> topics;
    for (const TopicRow& row : plan.topics)
        topics.append(&row);
    return andThen(
        andThen(writeIndex(db, plan.indexValue), [&] { return insertRows(db, insertRecordSQL, records); }),
        [&] { return insertRows(db, insertTopicSQL, topics); });
}

// Topic rows of paths outside a scoped write whose active record has expired since: a whole-document
// write drops them, so a scoped one must too. The expiry index keeps this to the expired records.
MemoryResult<void> dropExpiredTopics(SQLiteDatabase& db) {
    // Expiry is compared as text, which works because the fixed-width UTC form sorts in time
    // order. An empty expires_at would sort before any date and look expired, hence the first
    // condition. A record expiring in this very second counts as expired.
    return andThen(
        db.prepare(QStringLiteral("DELETE FROM memory_topics WHERE name IN (SELECT path FROM memory_records\n"
                                  "WHERE expires_at <> '' AND expires_at <= ?1 AND status = 'active');")),
        [](SQLiteStatement statement) {
            statement.bind(1, memoryDateText(memoryNow()));
            return statement.run();
        });
}

} // namespace

MemoryResult<StoredState> writeDocument(SQLiteDatabase& db, const QString& index,
                                        const QList<Record>& records, const StoredState* previous,
                                        const WriteScope& scope) {
    auto planned = planRows(index, records);
    if (!planned)
        return std::unexpected(planned.error());
    const PlannedRows& plan = *planned;

    StoredState next;
    next.indexValue = plan.indexValue;
    for (const RecordRow& row : plan.records)
        next.records.insert(row.id, row);
    // Made present even when empty: an absent value means the topics are unknown, an empty one
    // that there are none.
    next.topics.emplace();
    for (auto it = plan.topics.cbegin(); it != plan.topics.cend(); ++it)
        next.topics->insert(it.key(), it.value());

    // Comparing needs the old rows and unique ids. If a document repeats a record that is already
    // stored unchanged, the comparison below would skip both copies and report success; the full
    // rewrite puts both to the table. A scoped write without `previous` is refused, because a full
    // rewrite would delete the records outside the scope.
    if (!previous || (!scope && hasDuplicateIds(plan.records))) {
        if (scope)
            return memoryFailure(ProjectMemoryError::Code::invalidStorage);
        return transform(rewriteEverything(db, plan), [&next] { return std::move(next); });
    }

    // The encoded texts are compared, so an index stored in another form is rewritten; an absent
    // index row differs as well.
    if (previous->indexValue != plan.indexValue) {
        if (auto written = writeIndex(db, plan.indexValue); !written)
            return std::unexpected(written.error());
    }

    // Records: every removed or changed row goes first, then the new forms are inserted, so the unique
    // indexes only ever see a subset of the final rows.
    QList<QString> removedIds;
    // Takes the old path of a removed row and the new path of an inserted one. When record r1
    // moves from `a` to `b`, both topics are redone.
    QSet<QString> changedPaths;
    // A stored row that the plan lacks is deleted, so with a scope `previous` must hold rows of
    // the scope's paths only. A changed row is deleted here and inserted again below.
    for (auto it = previous->records.cbegin(); it != previous->records.cend(); ++it) {
        const auto wanted = next.records.constFind(it.key());
        if (wanted != next.records.cend() && *wanted == *it)
            continue;
        removedIds.append(it.key());
        changedPaths.insert(it->path);
    }
    QList<const RecordRow*> insertedRecords;
    for (const RecordRow& row : plan.records) {
        const auto stored = previous->records.constFind(row.id);
        if (stored != previous->records.cend() && *stored == row)
            continue;
        insertedRecords.append(&row);
        changedPaths.insert(row.path);
    }
    if (auto written =
            andThen(runForEach(db, QStringLiteral("DELETE FROM memory_records WHERE id = ?1;"), removedIds),
                    [&] { return insertRows(db, insertRecordSQL, insertedRecords); });
        !written)
        return std::unexpected(written.error());

    // Topics mirror the current records, so a row needs rewriting where a record of its path changed or
    // where it does not hold what its record gives; rows whose path is no longer current go.
    std::optional<QSet<QString>> topicNames;
    // Planned names are looked up as well as the scope and the changed paths, so a stale row at a
    // planned name is found and removed before the insert.
    if (scope) {
        topicNames = *scope + changedPaths;
        for (auto it = plan.topics.cbegin(); it != plan.topics.cend(); ++it)
            topicNames->insert(it.key());
    }
    QHash<QString, TopicRow> existing;
    if (previous->topics && !scope) {
        existing = *previous->topics;
    } else {
        auto read = readTopicRows(db, topicNames);
        if (!read)
            return std::unexpected(read.error());
        existing = std::move(*read);
    }
    // A topic stays untouched if it is planned, stored, equal to the plan and no record of its
    // path changed. Both loops below use this one test, so a replaced name is deleted before it is
    // inserted and a kept one is in neither list.
    const auto keeps = [&](const QString& name) {
        const auto wanted = plan.topics.constFind(name);
        const auto stored = existing.constFind(name);
        return wanted != plan.topics.cend() && stored != existing.cend() && !changedPaths.contains(name) &&
               *stored == *wanted;
    };
    QList<QString> removedTopics;
    for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
        if (!keeps(it.key()))
            removedTopics.append(it.key());
    }
    QList<const TopicRow*> insertedTopics;
    for (auto it = plan.topics.cbegin(); it != plan.topics.cend(); ++it) {
        if (!keeps(it.key()))
            insertedTopics.append(&it.value());
    }
    auto written = andThen(
        andThen(runForEach(db, QStringLiteral("DELETE FROM memory_topics WHERE name = ?1;"), removedTopics),
                [&] { return insertRows(db, insertTopicSQL, insertedTopics); }),
        [&]() -> MemoryResult<void> {
            // The scope's own topics were settled above; this reaches paths that were not read. A
            // whole write has already compared every stored topic with the plan.
            if (scope)
                return dropExpiredTopics(db);
            return {};
        });
    if (!written)
        return std::unexpected(written.error());
    if (scope)
        next.topics.reset(); // only the scope's rows are known
    return next;
}

} // namespace corvane::ProjectMemoryStore
