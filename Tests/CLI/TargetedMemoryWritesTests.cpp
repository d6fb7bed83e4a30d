// The commands read and write only the rows they select; the tables they leave must hold the very bytes
// that running the same change over the whole memory leaves.

#include "Lean/LeanRecentTopics.h"
#include "Lean/LeanRecordOperations.h"
#include "Lean/LeanTopicOperations.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/MemoryTestSupport.h"
#include "Projects/ProjectMemoryStore.h"
#include "Support/TestEnvironment.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;
namespace ops = corvane::lean::MemoryRecordOperations;
namespace topics = corvane::lean::MemoryTopicOperations;
namespace RecentTopics = corvane::lean::RecentTopics;

namespace {

// The commands' changes work on the Qt-free document; they run here inside the Qt store's transaction,
// converted as the store converts.
using bridge::coreDocument;
using bridge::coreTime;
using bridge::qtDocument;

// Adapts an operation on the Qt-free document to a change on the Qt one: convert, run, convert
// back. The operation is captured by copy, so the returned function can outlive the argument it
// was made from.
template <typename Operation> std::function<MemoryResult<void>(Document&)> onLean(Operation operation) {
    return [operation](Document& document) -> MemoryResult<void> {
        memorycore::Document changed = coreDocument(document);
        if (auto result = operation(changed); !result)
            return std::unexpected(bridge::qtError(result.error()));
        // Reached only when the operation succeeded, so a failed one leaves the caller's document
        // as it was, even if it had already altered the converted copy.
        document = qtDocument(changed);
        return {};
    };
}

// The fixture's timestamps stay within a minute of this moment. The tests rely on the clock being
// more than a day past it: that gap is how a freshly written time is told from a fixture one.
const QDateTime past = QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate);

Record makeRecord(const QString& id, const QString& path, const QString& content) {
    Record record;
    record.id = id;
    record.path = path;
    record.content = content;
    record.createdAt = record.updatedAt = past;
    return record;
}

// A small memory with history, links, a compacted record, expiries and index lines that name paths.
Document baseMemory(const QDateTime& now) {
    // The first two records share a path and link to each other by id, so a change to one can
    // touch the other's row as well.
    Record current = makeRecord("aa10-current", "notes/a", "alpha");
    current.tags = {"x"};
    current.supersedes = "aa20-older";
    // A minute later than the older record, yet well inside the one-day margin below which the
    // test leaves times alone.
    current.updatedAt = past.addSecs(60);
    Record older = makeRecord("aa20-older", "notes/a", "first alpha");
    older.status = RecordStatus::superseded;
    older.supersededBy = current.id;
    Record compacted = makeRecord("bb30-build", "guide/build", "ninja");
    compacted.archivedContent = "use ninja\n\nwith four jobs";
    compacted.isCompacted = true;
    Record temporary = makeRecord("cc40-flag", "temp/flag", "temporary");
    temporary.expiresAt = now.addDays(1);
    // Shares the id prefix "cc" with the flag record but not its path, so that prefix matches two
    // paths. Its expiry is also the one moved into the past for the case that needs it.
    Record soon = makeRecord("cc50-soon", "temp/soon", "expires between two writes");
    soon.expiresAt = now.addDays(1);
    Record recent = makeRecord("dd60-topics", "recent_conversation_topics", "1. Earlier topic");
    return Document{2,
                    "custom rules\n- `notes/a` holds alpha\n- temp/flag is temporary\n- notes/ab stays",
                    {current, older, compacted, temporary, soon, recent}};
}

using Tables = QList<QList<QStringList>>;

// Takes raw column values through SQL rather than loaded records, so differences that loading
// would smooth over still show. Each query is ordered by its key, because the lists are compared
// position by position and row order must not depend on how the rows were written.
Tables tablesOf(const QString& project) {
    Tables tables;
    for (const char* sql :
         {"SELECT key, value_b64 FROM memory_meta ORDER BY key;", "SELECT * FROM memory_records ORDER BY id;",
          // updated_at is the moment of writing, which differs between any two writes.
          "SELECT name, text_b64, summary_b64, body_b64, archived_body_b64, is_compacted, "
          "last_accessed_at FROM memory_topics ORDER BY name;"})
        tables.append(test::queryProject(project, sql));
    return tables;
}

// Changes the row by SQL, past the store's own save, so that the next update meets a record that
// has expired without any write having dealt with it.
void expireBehindTheStore(const QString& project, const QString& id) {
    auto db = test::openProjectDatabase(project);
    ASSERT_TRUE(db.has_value());
    auto statement =
        db->prepare("UPDATE memory_records SET expires_at = '2026-01-02T00:00:00Z' WHERE id = ?1;");
    statement->bind(1, id.toStdString());
    ASSERT_TRUE(statement->run().has_value());
}

class TargetedMemoryWrites : public corvane::test::IsolatedTest {};

// Each case seeds two databases alike, runs one change through a selection in the first and over
// everything in the second, then compares outcome, error, raw tables and loaded documents.
TEST_F(TargetedMemoryWrites, StoreTheSameBytesAsTheWholeMemoryPath) {
    // Passing through the text form and back leaves only the precision that text can hold, so a
    // time compares equal before and after it is stored.
    const QDateTime now = *memoryDateFromText(memoryDateText(memoryNow()));
    using Change = std::function<MemoryResult<void>(Document&)>;
    const memorycore::Time leanNow = coreTime(now);
    const auto recordChange = [](auto operation) -> Change { return onLean(operation); };
    // The selection is used only for the targeted database, while the change and the expected
    // outcome apply to both.
    struct Case {
        const char* name;
        Selection selection;
        Change change;
        bool succeeds = true;
        bool expirePassed = false; // an expiry elsewhere passes before the write
    };
    const auto target = [](const QString& key, bool withLinks = false) {
        return Selection{{}, key, false, withLinks};
    };
    const std::vector<Case> cases = {
        {"add a new path", Selection{{"notes/new"}, {}, false, false},
         recordChange([&](memorycore::Document& d) {
             return ops::addRecord(d, "notes/new", "fresh", {"t", "T"}, coreTime(now.addDays(2)), leanNow);
         })},
        {"add where an active record is", Selection{{"notes/a"}, {}, false, false},
         recordChange(
             [&](memorycore::Document& d) { return ops::addRecord(d, "notes/a", "again", {}, {}, leanNow); }),
         false},
        {"update the content by path", target("notes/a"), recordChange([&](memorycore::Document& d) {
             // After the time come the content, the tags and the flag that clears the expiry, as
             // the next two cases show by setting one each.
             return ops::updateRecord(d, "notes/a", leanNow, "beta", {}, false, {});
         })},
        {"update the tags by id prefix", target("BB30"), recordChange([&](memorycore::Document& d) {
             // The key is in upper case while the id is bb30-build, and one tag has blanks around
             // it, so both ways must match and store them alike.
             return ops::updateRecord(d, "BB30", leanNow, {}, std::vector<std::string>{"build", " ci "},
                                      false, {});
         })},
        {"clear an expiry", target("temp/flag"), recordChange([&](memorycore::Document& d) {
             return ops::updateRecord(d, "temp/flag", leanNow, {}, {}, true, {});
         })},
        {"supersede in place", target("notes/a"), recordChange([&](memorycore::Document& d) {
             return ops::supersedeRecord(d, "notes/a", leanNow, {}, "gamma", {}, {});
         })},
        {"supersede to a new path", Selection{{"notes/moved"}, "notes/a", false, false},
         recordChange([&](memorycore::Document& d) {
             // Two paths are involved, so the selection names the destination as well as the
             // record being replaced.
             return ops::supersedeRecord(d, "notes/a", leanNow, std::string("notes/moved"), "moved", {}, {});
         })},
        {"supersede onto an occupied path", Selection{{"guide/build"}, "notes/a", false, false},
         recordChange([&](memorycore::Document& d) {
             // The destination already holds bb30-build. It has to be selected, or the targeted
             // run would have no sight of the record that makes this change fail.
             return ops::supersedeRecord(d, "notes/a", leanNow, std::string("guide/build"), "clash", {}, {});
         }),
         false},
        {"delete the last record of a path named in the index", target("temp/flag", true),
         onLean([&](memorycore::Document& d) { return ops::deleteRecord(d, "temp/flag", leanNow); })},
        {"delete a superseded record that another links to", target("aa20", true),
         onLean([&](memorycore::Document& d) { return ops::deleteRecord(d, "aa20", leanNow); })},
        {"delete a blank key", target("  ", true),
         onLean([&](memorycore::Document& d) { return ops::deleteRecord(d, "  ", leanNow); }), false},
        {"append a note to a compacted topic", Selection{{"guide/build"}, {}, false, false},
         onLean(
             [&](memorycore::Document& d) { return topics::appendNote(d, "guide/build", "more", leanNow); })},
        {"compact a topic", Selection{{"notes/a"}, {}, false, false}, onLean([&](memorycore::Document& d) {
             return topics::compactRecord(d, "notes/a", "short", leanNow);
         })},
        {"write a new topic", Selection{{"notes/w"}, {}, false, false},
         [&](Document& d) -> MemoryResult<void> {
             writeRecord(d, "notes/w", "  written  ");
             return {};
         }},
        {"record a recent topic", Selection{{"recent_conversation_topics"}, {}, false, false},
         [&](Document& d) -> MemoryResult<void> {
             // Reads the list from the document it was given. Were the path not selected, there
             // would be no old list here and "Earlier topic" would be missing from the targeted
             // result.
             const Record* current = currentRecordAtPath(d.records, "recent_conversation_topics", now);
             const auto old =
                 RecentTopics::parse(current ? std::optional(current->content.toStdString()) : std::nullopt);
             writeRecord(
                 d, "recent_conversation_topics",
                 QString::fromStdString(RecentTopics::format(RecentTopics::promoted("New topic", old))));
             return {};
         }},
        {"write after an expiry elsewhere passed", Selection{{"notes/w"}, {}, false, false},
         [&](Document& d) -> MemoryResult<void> {
             writeRecord(d, "notes/w", "written");
             return {};
         },
         true, true},
        {"a change reaching outside its selection", Selection{{"notes/w"}, {}, false, false},
         [&](Document& d) -> MemoryResult<void> {
             writeRecord(d, "notes/w", "written");
             // This path is not in the selection, yet the case is expected to succeed and to leave
             // the same tables as the whole-memory run.
             writeRecord(d, "notes/elsewhere", "not selected");
             return {};
         }},
    };

    // Any id outside this set belongs to a record the change created.
    const QSet<QString> baseIds = [&] {
        QSet<QString> ids;
        for (const Record& record : baseMemory(now).records)
            ids.insert(record.id);
        return ids;
    }();
    // New records get random ids and some changes take the clock themselves: both are made the same in
    // the two databases, so that only the way of writing can differ.
    const auto deterministic = [&](const Change& change) -> Change {
        // The change is copied in because the parameter is gone when the function runs; the ids
        // and the time are held by reference and live until the test ends.
        return [&, change](Document& document) -> MemoryResult<void> {
            if (auto changed = change(document); !changed)
                return changed;
            QHash<QString, QString> renamed;
            for (Record& record : document.records) {
                // The right side is evaluated first, so the size is read before the map gains the
                // key: the first new record becomes new-1, the second new-2. Numbers follow
                // document order, so both ways must hold new records in the same order.
                if (!baseIds.contains(record.id))
                    record.id = renamed[record.id] = QStringLiteral("new-%1").arg(renamed.size() + 1);
                // Only times after 2026-01-02 are replaced. The fixture's own, at most 00:01 on
                // 2026-01-01, stay, so an unwanted change to them would still show.
                if (record.updatedAt > past.addDays(1))
                    record.updatedAt = now;
                if (record.createdAt > past.addDays(1))
                    record.createdAt = now;
            }
            // A second pass, since a record may link to a new one that comes later in the list and
            // has no new name until the first pass ends.
            for (Record& record : document.records) {
                if (record.supersedes && renamed.contains(*record.supersedes))
                    record.supersedes = renamed.value(*record.supersedes);
                if (record.supersededBy && renamed.contains(*record.supersededBy))
                    record.supersededBy = renamed.value(*record.supersededBy);
            }
            return {};
        };
    };

    int number = 0;
    for (const Case& c : cases) {
        const QString targeted = env.root() + QStringLiteral("/targeted-%1").arg(++number);
        const QString whole = env.root() + QStringLiteral("/whole-%1").arg(number);
        ASSERT_TRUE(save(baseMemory(now), targeted).has_value()) << c.name;
        ASSERT_TRUE(save(baseMemory(now), whole).has_value()) << c.name;
        // Done to both databases and before the snapshot below, so the snapshot differs from the
        // later tables only by what the update did.
        if (c.expirePassed) {
            expireBehindTheStore(targeted, "cc50-soon");
            expireBehindTheStore(whole, "cc50-soon");
        }
        const Tables before = tablesOf(targeted);

        const auto partly = update(ProjectLocation::of(targeted), c.selection, deterministic(c.change));
        const auto wholly = update(ProjectLocation::of(whole), deterministic(c.change));
        EXPECT_EQ(partly.has_value(), c.succeeds) << c.name;
        EXPECT_EQ(wholly.has_value(), c.succeeds) << c.name;
        // The errors may be read only when both results hold one; a mismatch in outcome has
        // already been reported above.
        if (!partly && !wholly) {
            EXPECT_EQ(partly.error(), wholly.error()) << c.name;
        }
        const Tables after = tablesOf(targeted);
        EXPECT_EQ(after, tablesOf(whole)) << c.name;
        // Checks both directions: a failed change must leave the tables untouched, and a
        // successful one must alter them, so a case where both ways did nothing cannot pass.
        EXPECT_EQ(after == before, !c.succeeds) << c.name;
        EXPECT_EQ(load(targeted), load(whole)) << c.name;
    }
}

// A full load serves as the reference, and each selective read must equal that document cut down
// to the expected paths.
TEST_F(TargetedMemoryWrites, AReadSeesWhatAWholeLoadSees) {
    const QDateTime now = memoryNow();
    const QString project = env.root() + "/project";
    ASSERT_TRUE(save(baseMemory(now), project).has_value());
    const Document whole = *load(project);
    // The index is expected in full whatever was selected, even for an empty selection, and the
    // records keep the order of the full load.
    const auto onPaths = [&](const QSet<QString>& paths) {
        Document expected{2, whole.index, {}};
        for (const Record& record : whole.records) {
            if (paths.contains(record.path))
                expected.records.append(record);
        }
        return expected;
    };
    // The expectation is given in paths even where the key is an id: "aa20" names one record, but
    // the read must bring both records of notes/a.
    struct Case {
        const char* name;
        Selection selection;
        QSet<QString> paths;
    };
    const std::vector<Case> cases = {
        {"nothing", Selection{}, {}},
        {"a path with its history", Selection{{"notes/a"}, {}, false, false}, {"notes/a"}},
        {"a target by path", Selection{{}, "notes/a", true, false}, {"notes/a"}},
        {"a target by id prefix, any case", Selection{{}, "BB3", true, false}, {"guide/build"}},
        {"an id prefix shared by two paths", Selection{{}, "cc", false, false}, {"temp/flag", "temp/soon"}},
        {"a path without records", Selection{{"none/here"}, {}, false, false}, {}},
        {"a superseded record and what links to it", Selection{{}, "aa20", false, true}, {"notes/a"}},
    };
    for (const Case& c : cases) {
        // The namespace is needed here: unqualified, the name would refer to the variable being
        // declared.
        const auto read = ProjectMemoryStore::read(ProjectLocation::of(project), c.selection);
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(*read, onPaths(c.paths)) << c.name;
    }
}

} // namespace
