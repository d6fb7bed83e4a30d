/*
 * Drives the project memory store through load, save and update, then looks into the SQLite file
 * with raw queries, so that both the returned document and the stored rows are checked. Tests that
 * need damaged or old data write it with raw SQL and let the next load deal with it. Refused
 * changes are checked by comparing rows taken before and after. The last two tests fork child
 * processes that compete for the write lock; they load once beforehand so that the database exists
 * before the competition starts.
 */
#include "MemoryTestSupport.h"

#include "Projects/ProjectMemoryInstructions.h"
#include "Projects/Sha256Hex.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;
using corvane::test::queryProject;

namespace {

// Dereferences the parse result unchecked, so it takes only literals that are known to parse.
QDateTime at(const char* iso) {
    return *parseMemoryISODate(QString::fromLatin1(iso));
}

// Gives each record a fresh id and a fixed creation date; the status stays at its default, active,
// so two of these at one path collide. The update date can be chosen because it decides the order
// of records that share a path.
Record makeRecord(const QString& path, const QString& content, const char* updated = "2026-01-01T00:00:00Z") {
    Record r;
    r.id = newRecordId();
    r.path = path;
    r.content = content;
    r.createdAt = at("2026-01-01T00:00:00Z");
    r.updatedAt = at(updated);
    return r;
}

class MemoryDatabase : public corvane::test::IsolatedTest {
protected:
    QString project() const { return env.root() + "/work/app"; }
};

} // namespace

TEST_F(MemoryDatabase, FirstLoadCreatesSchemaAtTheProjectKeyWithTheDefaultIndex) {
    // The directory has to exist first: the key is compared below with a hash of its canonical
    // path, and Qt returns an empty canonical path for a directory that is not there.
    QDir().mkpath(project());
    const auto document = load(project());
    ASSERT_TRUE(document.has_value()) << document.error().description().toStdString();
    EXPECT_EQ(document->index, defaultIndexText());
    EXPECT_TRUE(document->records.isEmpty());

    const QString key = projectKey(project());
    EXPECT_EQ(key.size(), 64);
    // SHA-256 gives 32 bytes, hence the 64 hex digits; the input is the canonical path as UTF-8.
    EXPECT_EQ(key, sha256Hex(QFileInfo(project()).canonicalFilePath().toUtf8()));
    EXPECT_TRUE(QFileInfo::exists(env.dataDirectory() + "/Projects/" + key + "/project.sqlite"));

    // The schema version is kept in the database's own user_version, so a schema change that
    // raises it has to change this number too.
    EXPECT_EQ(queryProject(project(), "PRAGMA user_version;"), (QList<QStringList>{{"3"}}));
    // The whole table is read, which also shows that the index is its single row. Its text is
    // stored as the base64 of its UTF-8 bytes.
    EXPECT_EQ(queryProject(project(), "SELECT key, value_b64 FROM memory_meta;"),
              (QList<QStringList>{{"index", QString::fromLatin1(defaultIndexText().toUtf8().toBase64())}}));
    // The name pattern leaves out the indexes SQLite makes by itself for keys, which are called
    // sqlite_autoindex_ and so on.
    EXPECT_EQ(queryProject(project(),
                           "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'memory_%' "
                           "ORDER BY name;"),
              (QList<QStringList>{{"memory_records_expiring"},
                                  {"memory_records_one_active_path"},
                                  {"memory_records_path_status"}}));
    EXPECT_TRUE(queryProject(project(), "SELECT * FROM memory_topics;").isEmpty());
}

TEST_F(MemoryDatabase, ProjectKeyFollowsTheDirectoryNotTheSpelling) {
    QDir().mkpath(project());
    QFile::link(project(), env.root() + "/link");
    // The relative spelling below is resolved from this folder. There is no folder x in it, so
    // "./x/../app" reaches the project only if the ".." is folded in the path's text.
    QDir::setCurrent(env.root() + "/work");
    const QString key = projectKey(project());
    EXPECT_EQ(projectKey("./x/../app"), key);
    EXPECT_EQ(projectKey(project() + "/"), key);
    EXPECT_EQ(projectKey(env.root() + "/link"), key);
    // This folder does not exist, and still gets a key that differs from the project's.
    EXPECT_NE(projectKey("app-other"), key);
    EXPECT_EQ(sha256Hex(QByteArray()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The global memory is one database for every working folder.
    EXPECT_EQ(canonicalProjectPath(globalMemoryProjectPath), "/corvane-global-memory");
}

TEST_F(MemoryDatabase, SaveAndLoadRoundTripValuesThatNeedQuoting) {
    Document document;
    // Saving trims the blanks at both ends and keeps the quotes inside, as the check after the
    // load shows.
    document.index = "  Rules with 'quotes' and \"doubles\"  ";
    // The content mixes both kinds of quote, a semicolon, an SQL comment mark and backslashes, any
    // of which would break a statement pasted together without care. The \\x00 is four visible
    // characters and not a zero byte. The blank lines around it are trimmed on saving, like those
    // of the index.
    Record tricky =
        makeRecord("notes/sql", "\n\n  O'Brien said \"hi\"; DROP TABLE memory_records; -- \\x00\\xff  \n\n");
    tricky.id = "id-with-'quote";
    tricky.tags = QStringList{"it's", "ü/tag"};
    tricky.supersedes = QStringLiteral("prev'id");
    tricky.archivedContent = QStringLiteral("  all of it  ");
    tricky.isCompacted = true;
    // The row holds whole seconds: 12:00:00.750 comes back as 12:00:00, cut and not rounded. The
    // expiry has no fraction, so it can be compared with the original value.
    tricky.createdAt = QDateTime(QDate(2026, 1, 2), QTime(12, 0, 0, 750), Qt::UTC);
    tricky.expiresAt = at("2099-01-01T00:00:00Z");
    document.records = {tricky};
    ASSERT_TRUE(save(document, project()).has_value());

    const auto loaded = load(project());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->index, "Rules with 'quotes' and \"doubles\"");
    ASSERT_EQ(loaded->records.size(), 1);
    const Record& back = loaded->records.first();
    EXPECT_EQ(back.id, "id-with-'quote");
    EXPECT_EQ(back.content, "O'Brien said \"hi\"; DROP TABLE memory_records; -- \\x00\\xff");
    EXPECT_EQ(back.tags, tricky.tags);
    EXPECT_EQ(back.supersedes, tricky.supersedes);
    EXPECT_EQ(back.archivedContent, QStringLiteral("all of it"));
    EXPECT_EQ(back.createdAt, at("2026-01-02T12:00:00Z"));
    EXPECT_EQ(back.expiresAt, tricky.expiresAt);
    // The raw row shows the dates as UTC text with a Z, the flag as 1, and a link that was not set
    // as empty text in the query result.
    EXPECT_EQ(queryProject(project(),
                           "SELECT created_at, expires_at, superseded_by, is_compacted FROM memory_records;"),
              (QList<QStringList>{{"2026-01-02T12:00:00Z", "2099-01-01T00:00:00Z", "", "1"}}));
    // The topic projection carries the full text and the compacted summary.
    EXPECT_EQ(queryProject(project(), "SELECT name, text_b64, archived_body_b64 FROM memory_topics;"),
              (QList<QStringList>{{"notes/sql", QString::fromLatin1(QByteArray("all of it").toBase64()),
                                   QString::fromLatin1(QByteArray("all of it").toBase64())}}));
}

TEST_F(MemoryDatabase, RecordsReadBackByPathThenNewestFirst) {
    Document document;
    Record older = makeRecord("b", "old", "2026-01-01T00:00:00Z");
    // Two records at path b are allowed because one of them is superseded; two active ones would
    // break the unique index.
    older.status = RecordStatus::superseded;
    // Saved in the order c, old b, new b, a. Reading back sorts by path, and within b the record
    // updated in February comes before the one from January.
    document.records = {makeRecord("c", "c"), older, makeRecord("b", "new", "2026-02-01T00:00:00Z"),
                        makeRecord("a", "a")};
    ASSERT_TRUE(save(document, project()).has_value());
    const auto loaded = load(project());
    ASSERT_TRUE(loaded.has_value());
    QStringList order;
    for (const Record& r : loaded->records)
        order.append(r.path + ":" + r.content);
    EXPECT_EQ(order, (QStringList{"a:a", "b:new", "b:old", "c:c"}));
}

TEST_F(MemoryDatabase, InvalidSavesChangeNothing) {
    Document original;
    original.index = "Mine";
    original.records = {makeRecord("keep", "kept")};
    ASSERT_TRUE(save(original, project()).has_value());
    // Taken once after the valid save; the comparison at the end covers the refused saves and the
    // refused update together.
    const auto before = queryProject(project(), "SELECT * FROM memory_records;");

    Document twoActive = original;
    // Both records are active at x, which the index memory_records_one_active_path forbids. The
    // error text comes from SQLite, so the rule is kept by the database itself.
    twoActive.records = {makeRecord("x", "1"), makeRecord("x", "2")};
    const auto failed = save(twoActive, project());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description(),
              "Project memory database failed: UNIQUE constraint failed: memory_records.path");

    // The paths differ here, so the shared id is the one thing that can make SQLite refuse the
    // rows.
    Document sameId = original;
    sameId.records = {makeRecord("x", "1"), makeRecord("y", "2")};
    sameId.records[1].id = sameId.records[0].id;
    EXPECT_EQ(save(sameId, project()).error().code, ProjectMemoryError::Code::sqliteFailed);

    // A blank in a path gives invalidTopicName and not sqliteFailed, so callers can tell a bad
    // path from a database error.
    Document badPath = original;
    badPath.records = {makeRecord("bad path", "1")};
    EXPECT_EQ(save(badPath, project()).error().code, ProjectMemoryError::Code::invalidTopicName);

    // The same faults through read-modify-write, which writes only changed rows.
    const auto viaUpdate = update(project(), [](Document& document) -> MemoryResult<void> {
        // This change would be valid alone. It has to be rolled back together with the append
        // after it, which adds a second active record at keep.
        document.records[0].content = "changed";
        document.records.append(makeRecord("keep", "second active"));
        return {};
    });
    EXPECT_EQ(viaUpdate.error().description(),
              "Project memory database failed: UNIQUE constraint failed: memory_records.path");

    EXPECT_EQ(queryProject(project(), "SELECT * FROM memory_records;"), before);
    EXPECT_EQ(load(project())->index, "Mine");
}

TEST_F(MemoryDatabase, UpdateWritesTheSameRowsAsAFullSave) {
    Document document;
    document.index = "Rules";
    Record expired = makeRecord("gone", "expired");
    // An expired record keeps its row in memory_records but gets none in memory_topics, so the two
    // tables have different counts below.
    expired.expiresAt = at("2020-01-01T00:00:00Z");
    document.records = {makeRecord("a", "one"), makeRecord("b", "two"), expired};
    ASSERT_TRUE(save(document, project()).has_value());

    ASSERT_TRUE(update(project(), [](Document& doc) -> MemoryResult<void> {
                    // Records arrive sorted by path, so index 0 is a, index 1 is b and the expired
                    // record is last. The callback thus changes one row, deletes one, adds one and
                    // leaves one as it is.
                    doc.records[0].content = "one, revised";
                    doc.records[0].tags = QStringList{"t"};
                    doc.records.removeAt(1);
                    doc.records.append(makeRecord("c", "three"));
                    doc.index = "New rules";
                    return {};
                }).has_value());

    // Both queries sort their rows, since changing single rows and writing all of them anew may
    // leave the rows in a different physical order. The topics query names its columns, so just
    // those are compared.
    const QString recordsSQL = "SELECT * FROM memory_records ORDER BY id;";
    const QString topicsSQL = "SELECT name, text_b64, summary_b64, body_b64, archived_body_b64, is_compacted "
                              "FROM memory_topics ORDER BY name;";
    const QString metaSQL = "SELECT * FROM memory_meta;";
    const auto records = queryProject(project(), recordsSQL);
    const auto topics = queryProject(project(), topicsSQL);
    const auto meta = queryProject(project(), metaSQL);
    // Three were saved, b was removed and c was added: a, c and the expired record remain.
    EXPECT_EQ(records.size(), 3);
    EXPECT_EQ(topics.size(), 2); // a and c; the expired record has no topic row

    // A full save of the same document leaves identical rows.
    const auto reloaded = load(project());
    // Saves what was loaded and not the document from the start of the test, so this write has the
    // same ids and dates to store as the update had.
    ASSERT_TRUE(save(*reloaded, project()).has_value());
    EXPECT_EQ(queryProject(project(), recordsSQL), records);
    EXPECT_EQ(queryProject(project(), topicsSQL), topics);
    EXPECT_EQ(queryProject(project(), metaSQL), meta);

    // A failing change rolls back and is returned unchanged.
    const auto refused = update(project(), [](Document& doc) -> MemoryResult<void> {
        doc.records.clear();
        return memoryFailure(ProjectMemoryError::Code::emptyContent);
    });
    EXPECT_EQ(refused.error().code, ProjectMemoryError::Code::emptyContent);
    EXPECT_EQ(queryProject(project(), recordsSQL), records);
}

TEST_F(MemoryDatabase, TopicRowsOfAnOlderDatabaseBecomeRecordsOnce) {
    // The directory comes first because the database is found by its canonical path. The SQL below
    // then fills that database before the store has loaded it once.
    QDir().mkpath(project());
    // An older layout: memory_topics without the newer columns.
    corvane::test::executeProject(
        project(), "CREATE TABLE memory_topics (name TEXT PRIMARY KEY NOT NULL, text_b64 TEXT NOT NULL,"
                   " updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
                   "INSERT INTO memory_topics VALUES ('notes/a.md', '" +
                       QString::fromLatin1(QByteArray(" alpha ").toBase64()) +
                       "', '2025-05-06 07:08:09');"
                       "INSERT INTO memory_topics VALUES ('notes/b', '" +
                       QString::fromLatin1(QByteArray("beta").toBase64()) + "', 'not a date');");

    // One second is taken off because dates are stored in whole seconds. A load at 10:00:00.9 is
    // kept as 10:00:00, which would lie before a start noted at 10:00:00.8.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto first = load(project());
    ASSERT_TRUE(first.has_value()) << first.error().description().toStdString();
    ASSERT_EQ(first->records.size(), 2);
    // The conversion drops the .md ending from the name and trims the text, so " alpha " becomes
    // "alpha".
    EXPECT_EQ(first->records[0].path, "notes/a");
    EXPECT_EQ(first->records[0].content, "alpha");
    // SQLite's own time form, with a blank in the middle and no zone, is read as UTC.
    EXPECT_EQ(first->records[0].createdAt, at("2025-05-06T07:08:09Z"));
    EXPECT_EQ(first->records[0].id, first->records[0].id.toLower());
    EXPECT_GE(first->records[1].updatedAt, before); // unparseable date: the time of the load
    EXPECT_EQ(queryProject(project(), "SELECT count(*) FROM memory_records;"), (QList<QStringList>{{"2"}}));
    // The topic rows are rewritten as well: the old name notes/a.md has given way to the record's
    // path.
    EXPECT_EQ(queryProject(project(), "SELECT name FROM memory_topics ORDER BY name;"),
              (QList<QStringList>{{"notes/a"}, {"notes/b"}}));

    // The second load reads the records written by the first (same ids), not the topics again.
    const auto second = load(project());
    ASSERT_EQ(second->records.size(), 2);
    // New ids are made for each record created, so equal ids prove that the topics were not
    // converted a second time.
    EXPECT_EQ(second->records[0].id, first->records[0].id);
    EXPECT_EQ(second->records[1].id, first->records[1].id);
}

TEST_F(MemoryDatabase, UnreadableRowsFailTheWholeLoad) {
    ASSERT_TRUE(save(Document{2, "x", {makeRecord("a", "one")}}, project()).has_value());
    struct Case {
        const char* sql;
        ProjectMemoryError::Code code;
    };
    // Each statement spoils one column of a good row. Broken base64 counts as invalidStorage,
    // while tags whose base64 is sound but whose content cannot be read count as decoding.
    const Case cases[] = {
        {"UPDATE memory_records SET expires_at = 'soon';", ProjectMemoryError::Code::invalidStorage},
        {"UPDATE memory_records SET content_b64 = '!!';", ProjectMemoryError::Code::invalidStorage},
        {"UPDATE memory_records SET status = 'archived';", ProjectMemoryError::Code::invalidStorage},
        {"UPDATE memory_records SET path = 'a b';", ProjectMemoryError::Code::invalidTopicName},
        {"UPDATE memory_records SET tags_b64 = 'bm90IGpzb24=';", ProjectMemoryError::Code::decoding},
    };
    for (const Case& c : cases) {
        // Saving replaces the row that the case before has damaged, so the faults do not pile up.
        ASSERT_TRUE(save(Document{2, "x", {makeRecord("a", "one")}}, project()).has_value());
        corvane::test::executeProject(project(), QString::fromLatin1(c.sql));
        const auto rows = queryProject(project(), "SELECT * FROM memory_records;");
        const auto result = load(project());
        ASSERT_FALSE(result.has_value()) << c.sql;
        EXPECT_EQ(result.error().code, c.code) << c.sql;
        // A failed load must not repair or drop the row: what was there before the load is still
        // there after it.
        EXPECT_EQ(queryProject(project(), "SELECT * FROM memory_records;"), rows) << c.sql;
    }
    // An empty expiry means none.
    ASSERT_TRUE(save(Document{2, "x", {makeRecord("a", "one")}}, project()).has_value());
    EXPECT_FALSE(load(project())->records.first().expiresAt.has_value());
}

TEST_F(MemoryDatabase, StandardIndexIsRefreshedWhenRecordsExist) {
    ASSERT_TRUE(save(Document{2, "", {makeRecord("a", "one")}}, project()).has_value());
    // This text has the standard heading, which marks it as the program's own rules and not the
    // user's. An index such as "Mine" in the tests above is kept as it is.
    const QString stale = QString::fromLatin1(QByteArray("# Corvane Project Memory\nold rules").toBase64());
    corvane::test::executeProject(project(), "UPDATE memory_meta SET value_b64 = '" + stale + "';");
    EXPECT_EQ(load(project())->index, defaultIndexText());
    // The load also writes the new text back to the database, and does not just return it.
    EXPECT_EQ(queryProject(project(), "SELECT value_b64 FROM memory_meta;"),
              (QList<QStringList>{{QString::fromLatin1(defaultIndexText().toUtf8().toBase64())}}));
}

TEST_F(MemoryDatabase, AWriteWaitsOutAShortLockAndFailsPastTheBusyTimeoutWhileAReadGoesOn) {
    ASSERT_TRUE(load(project()).has_value());
    // An update that changes nothing still takes the write lock; otherwise it would succeed at
    // once in both halves of this test.
    const auto noChange = [](Document&) -> MemoryResult<void> { return {}; };

    // Two seconds is less than the 3 s busy time-out, so the update waits and then goes through.
    const pid_t shortHolder = corvane::test::holdDatabaseLock(project(), std::chrono::milliseconds(2000));
    const auto waited = update(project(), noChange);
    EXPECT_TRUE(waited.has_value()) << waited.error().description().toStdString();
    EXPECT_EQ(corvane::test::waitChild(shortHolder), 0);

    // Held until the write has given up: at least the 3 s busy time-out, whatever the machine's load.
    auto longHolder = corvane::test::holdDatabaseLockUntilReleased(project());
    const auto read = load(project());
    const auto failed = update(project(), noChange);
    // Released before the results are checked: an ASSERT that fails leaves the function at once
    // and would skip the release.
    EXPECT_EQ(longHolder.release(), 0);
    EXPECT_TRUE(read.has_value()) << "a read takes no write lock, so another writer does not hold it up";
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description(), "Project memory database failed: database is locked");
}

TEST_F(MemoryDatabase, ConcurrentWritersInTwoProcessesLoseNothing) {
    // Creates the database and its schema before the fork, so the writers compete over their
    // changes alone.
    ASSERT_TRUE(load(project()).has_value());
    constexpr int perWriter = 40;
    auto writer = [this](int name) {
        return [this, name]() {
            for (int i = 0; i < perWriter; ++i) {
                // The update hands this function the document as read for that attempt. After a
                // rolled-back attempt the record is not in it, so a retry does not append it
                // twice.
                const auto change = [&](Document& document) -> MemoryResult<void> {
                    document.records.append(makeRecord(QStringLiteral("w%1/n%2").arg(name).arg(i), "x"));
                    // Both writers also rewrite the same record, which makes them collide on a row
                    // as well as on the lock.
                    writeRecord(document, "shared/counter", QString::number(document.records.size()));
                    return {};
                };
                auto written = update(project(), change);
                // On a loaded machine one writer can keep the other past the busy time-out. That is a
                // reported, rolled-back failure, not a lost write, so the writer simply tries again;
                // the count below still catches a write that is lost or applied twice.
                for (int attempt = 0;
                     !written && written.error().text == QLatin1String("database is locked") && attempt < 10;
                     ++attempt)
                    written = update(project(), change);
                // A test failure noted in the child would not reach the parent, so the child
                // reports it through its exit status.
                if (!written)
                    return 1;
            }
            return 0;
        };
    };
    // Both children are started before either is waited for, so that they run at the same time.
    const pid_t first = corvane::test::forkChild(writer(1));
    const pid_t second = corvane::test::forkChild(writer(2));
    EXPECT_EQ(corvane::test::waitChild(first), 0);
    EXPECT_EQ(corvane::test::waitChild(second), 0);

    const auto loaded = load(project());
    ASSERT_TRUE(loaded.has_value());
    // Two writers of 40 records each, and the one counter they share: 81.
    EXPECT_EQ(loaded->records.size(), 2 * perWriter + 1);
}
