#include "MemoryCore/Planner.h"

#include "MemoryCore/IndexText.h"
#include "Platform/Expected.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace corvane::memorycore {

namespace {

// A current record's topic row, as its record's row gives it: the texts it shares with that row are not
// copied, which for a large text would hold it three times over.
struct PlannedTopic {
    std::size_t row; // in PlannedRows::records
    bool archivedText;
};

// The rows a write leaves in the database, built before any statement runs.
struct PlannedRows {
    std::string indexValue;
    std::vector<RecordRow> records;             // in document order
    std::vector<std::size_t> order;             // of insertion into `records`: oldest update first
    std::map<std::string, PlannedTopic> topics; // by name

    const RecordRow& rowOf(const PlannedTopic& topic) const { return records[topic.row]; }
};

Result<PlannedRows> planRows(const std::string& index, const std::vector<Record>& records) {
    PlannedRows plan;
    // Stored normalised: an index that still needed normalising would make every later load rewrite it.
    plan.indexValue = base64Text(normalizeIndex(index));

    plan.records.reserve(records.size());
    for (const Record& record : records) {
        auto row = RecordRow::encode(record);
        if (!row)
            return std::unexpected(row.error());
        plan.records.push_back(std::move(*row));
    }

    plan.order.resize(records.size());
    std::iota(plan.order.begin(), plan.order.end(), std::size_t(0));
    std::stable_sort(plan.order.begin(), plan.order.end(), [&records](std::size_t a, std::size_t b) {
        return records[a].updatedAt < records[b].updatedAt;
    });

    // A later record of the same path in the document gives the topic row, whatever its update time.
    const Time now = memoryNow();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].isCurrent(now))
            plan.topics.insert_or_assign(plan.records[i].path,
                                         PlannedTopic{i, TopicRow::hasArchivedText(records[i])});
    }
    return plan;
}

bool hasDuplicateIds(const std::vector<RecordRow>& rows) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(rows.size());
    return std::any_of(rows.begin(), rows.end(),
                       [&seen](const RecordRow& row) { return !seen.insert(row.id).second; });
}

// Runs `sql` once per value, binding it to ?1.
Result<void> runForEach(SQLiteDatabase& db, const char* sql, const std::vector<std::string>& values) {
    if (values.empty())
        return {};
    return andThen(db.prepare(sql), [&values](SQLiteStatement statement) -> Result<void> {
        for (const std::string& value : values) {
            statement.bind(1, std::string_view(value));
            if (auto done = statement.run(); !done)
                return done;
        }
        return {};
    });
}

Result<void> insertRecords(SQLiteDatabase& db, const std::vector<const RecordRow*>& rows) {
    if (rows.empty())
        return {};
    return andThen(db.prepare(insertRecordSQL), [&rows](SQLiteStatement statement) -> Result<void> {
        for (const RecordRow* row : rows) {
            if (auto done = row->insert(statement); !done)
                return done;
        }
        return {};
    });
}

Result<void> insertTopics(SQLiteDatabase& db, const PlannedRows& plan,
                          const std::vector<const PlannedTopic*>& topics) {
    if (topics.empty())
        return {};
    return andThen(db.prepare(insertTopicSQL), [&](SQLiteStatement statement) -> Result<void> {
        for (const PlannedTopic* topic : topics) {
            if (auto done = TopicRow::insertOf(statement, plan.rowOf(*topic), topic->archivedText); !done)
                return done;
        }
        return {};
    });
}

Result<void> writeIndex(SQLiteDatabase& db, const std::string& value) {
    return andThen(db.execute("DELETE FROM memory_meta;"), [&] {
        return andThen(db.prepare(insertIndexSQL), [&](SQLiteStatement statement) {
            statement.bind(1, std::string_view(value));
            return statement.run();
        });
    });
}

// The topic rows of these names (all of them without names) into `topics`.
Result<void> readTopicRows(SQLiteDatabase& db, const std::optional<std::set<std::string>>& names,
                           std::unordered_map<std::string, TopicRow>& topics) {
    const std::string columns(topicColumnList);
    std::vector<std::vector<Row>> batches;
    if (!names) {
        auto rows = db.query("SELECT " + columns + " FROM memory_topics;");
        if (!rows)
            return std::unexpected(rows.error());
        batches.push_back(std::move(*rows));
    } else if (!names->empty()) {
        auto statement = db.prepare("SELECT " + columns + " FROM memory_topics WHERE name = ?1;");
        if (!statement)
            return std::unexpected(statement.error());
        for (const std::string& name : *names) {
            statement->bind(1, std::string_view(name));
            auto rows = statement->rows();
            if (!rows)
                return std::unexpected(rows.error());
            batches.push_back(std::move(*rows));
        }
    }
    for (const std::vector<Row>& rows : batches) {
        for (const Row& columnTexts : rows) {
            auto row = TopicRow::fromColumns(columnTexts);
            if (!row)
                return std::unexpected(row.error());
            topics.insert_or_assign(row->name, std::move(*row));
        }
    }
    return {};
}

Result<void> rewriteEverything(SQLiteDatabase& db, const PlannedRows& plan) {
    if (auto cleared =
            db.execute("DELETE FROM memory_meta;\nDELETE FROM memory_topics;\nDELETE FROM memory_records;");
        !cleared)
        return cleared;
    std::vector<const RecordRow*> records;
    for (std::size_t i : plan.order)
        records.push_back(&plan.records[i]);
    std::vector<const PlannedTopic*> topics;
    for (const auto& [name, topic] : plan.topics)
        topics.push_back(&topic);
    return andThen(andThen(writeIndex(db, plan.indexValue), [&] { return insertRecords(db, records); }),
                   [&] { return insertTopics(db, plan, topics); });
}

// The rows the tables hold once the plan is written, taken from it; the topic rows where they are all
// known.
StoredState storedAfter(PlannedRows&& plan, bool withTopics) {
    StoredState next;
    next.indexValue = std::move(plan.indexValue);
    if (withTopics) {
        next.topics.emplace();
        for (const auto& [name, topic] : plan.topics)
            next.topics->emplace(name, TopicRow::of(plan.rowOf(topic), topic.archivedText));
    }
    for (std::size_t i : plan.order) {
        std::string id = plan.records[i].id;
        next.records.insert_or_assign(std::move(id), std::move(plan.records[i]));
    }
    return next;
}

// Topic rows of paths outside a scoped write whose active record has expired since: a whole-document
// write drops them, so a scoped one must too. No write leaves a topic row for a record that was not
// current at its moment, so only records that expired after the last sweep can still have one: the
// sweep keeps how far it has gone, and the expiry index takes it to those records alone, however many
// expired before. A clock that went back since starts the sweep over.
Result<void> dropExpiredTopics(SQLiteDatabase& db) {
    const std::string now = memoryDateText(memoryNow());
    auto swept = db.query("SELECT swept_through FROM memory_expiry_sweep WHERE id = 1;");
    if (!swept)
        return std::unexpected(swept.error());
    std::string since = swept->empty() ? std::string() : swept->front().front();
    if (since > now)
        since.clear();
    auto dropped = andThen(
        db.prepare("DELETE FROM memory_topics WHERE name IN (SELECT path FROM memory_records\n"
                   "WHERE expires_at <> '' AND expires_at > ?2 AND expires_at <= ?1 AND status = 'active');"),
        [&](SQLiteStatement statement) {
            statement.bind(1, std::string_view(now));
            statement.bind(2, std::string_view(since));
            return statement.run();
        });
    if (!dropped || since == now)
        return dropped;
    return andThen(
        db.prepare("INSERT OR REPLACE INTO memory_expiry_sweep (id, swept_through) VALUES (1, ?1);"),
        [&](SQLiteStatement statement) {
            statement.bind(1, std::string_view(now));
            return statement.run();
        });
}

} // namespace

namespace {

// Writes the plan's records: every removed or changed row goes first, then the new forms are inserted, so
// the unique indexes only ever see a subset of the final rows. Of two rows with one id, the later inserted
// counts. Gives the paths whose records changed.
Result<std::set<std::string>> writeRecords(SQLiteDatabase& db, const PlannedRows& plan,
                                           const StoredState& stored) {
    std::unordered_map<std::string_view, const RecordRow*> wanted;
    for (std::size_t i : plan.order)
        wanted.insert_or_assign(plan.records[i].id, &plan.records[i]);
    std::vector<std::string> removedIds;
    std::set<std::string> changedPaths;
    for (const auto& [id, row] : stored.records) {
        const auto planned = wanted.find(id);
        if (planned != wanted.end() && *planned->second == row)
            continue;
        removedIds.push_back(id);
        changedPaths.insert(row.path);
    }
    std::vector<const RecordRow*> insertedRecords;
    for (std::size_t i : plan.order) {
        const RecordRow& row = plan.records[i];
        const auto kept = stored.records.find(row.id);
        if (kept != stored.records.end() && kept->second == row)
            continue;
        insertedRecords.push_back(&row);
        changedPaths.insert(row.path);
    }
    if (auto written = andThen(runForEach(db, "DELETE FROM memory_records WHERE id = ?1;", removedIds),
                               [&] { return insertRecords(db, insertedRecords); });
        !written)
        return std::unexpected(written.error());
    return changedPaths;
}

// Writes the topic rows, which mirror the current records: a row needs rewriting where a record of its
// path changed or where it does not hold what its record gives; rows whose path is no longer current go.
Result<void> writeTopics(SQLiteDatabase& db, const PlannedRows& plan, const StoredState& previous,
                         const WriteScope& scope, const std::set<std::string>& changedPaths) {
    std::optional<std::set<std::string>> topicNames;
    if (scope) {
        topicNames = *scope;
        topicNames->insert(changedPaths.begin(), changedPaths.end());
        for (const auto& [name, topic] : plan.topics)
            topicNames->insert(name);
    }
    std::unordered_map<std::string, TopicRow> read;
    if (!previous.topics || scope) {
        if (auto rows = readTopicRows(db, topicNames, read); !rows)
            return std::unexpected(rows.error());
    }
    const std::unordered_map<std::string, TopicRow>& existing =
        previous.topics && !scope ? *previous.topics : read;
    const auto keeps = [&](const std::string& name) {
        const auto planned = plan.topics.find(name);
        const auto stored = existing.find(name);
        return planned != plan.topics.end() && stored != existing.end() && !changedPaths.contains(name) &&
               stored->second.mirrors(plan.rowOf(planned->second), planned->second.archivedText);
    };
    std::vector<std::string> removedTopics;
    for (const auto& [name, row] : existing) {
        if (!keeps(name))
            removedTopics.push_back(name);
    }
    std::vector<const PlannedTopic*> insertedTopics;
    for (const auto& [name, topic] : plan.topics) {
        if (!keeps(name))
            insertedTopics.push_back(&topic);
    }
    auto written =
        andThen(andThen(runForEach(db, "DELETE FROM memory_topics WHERE name = ?1;", removedTopics),
                        [&] { return insertTopics(db, plan, insertedTopics); }),
                [&]() -> Result<void> {
                    if (scope)
                        return dropExpiredTopics(db);
                    return {};
                });
    return written;
}

// Writes the plan and tells whether every topic row the tables hold afterwards is known from it.
Result<bool> writePlan(SQLiteDatabase& db, const PlannedRows& plan, const StoredState* previous,
                       const WriteScope& scope) {
    if (!previous || (!scope && hasDuplicateIds(plan.records))) {
        if (scope)
            return failedWith(MemoryError::Code::invalidStorage);
        return transform(rewriteEverything(db, plan), [] { return true; });
    }

    if (previous->indexValue != plan.indexValue) {
        if (auto written = writeIndex(db, plan.indexValue); !written)
            return std::unexpected(written.error());
    }
    const auto changedPaths = writeRecords(db, plan, *previous);
    if (!changedPaths)
        return std::unexpected(changedPaths.error());
    if (auto written = writeTopics(db, plan, *previous, scope, *changedPaths); !written)
        return std::unexpected(written.error());
    // With a scope only the scope's topic rows are known.
    return !scope;
}

} // namespace

Result<StoredState> writeDocument(SQLiteDatabase& db, const std::string& index,
                                  const std::vector<Record>& records, const StoredState* previous,
                                  const WriteScope& scope) {
    return andThen(planRows(index, records), [&](PlannedRows plan) {
        return transform(writePlan(db, plan, previous, scope),
                         [&plan](bool topicsKnown) { return storedAfter(std::move(plan), topicsKnown); });
    });
}

Result<void> writeDocument(SQLiteDatabase& db, const std::string& index, std::vector<Record>&& records,
                           const StoredState* previous, const WriteScope& scope) {
    auto plan = planRows(index, records);
    if (!plan)
        return std::unexpected(plan.error());
    // Their texts are in the rows now: a large one is not held twice over while it is written.
    std::vector<Record>().swap(records);
    // Nor are the rows copied into a state that no one reads: a topic row would hold the text's base64
    // three times over.
    return transform(writePlan(db, *plan, previous, scope), [](bool) {});
}

} // namespace corvane::memorycore
