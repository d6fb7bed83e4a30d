// One database shared by the two programs: what one store writes the other reads as the same memory, a
// read takes no write lock (so a database the user cannot write still reads), and a memory whose older
// encrypted file still waits is left for the desktop program to bring in.

#include "StoreTestSupport.h"

#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace corvane::test;

namespace {

class StoreFiles : public IsolatedTest {
protected:
    void SetUp() override {
        project = env.root() + QStringLiteral("/project");
        QDir().mkpath(project);
    }

    std::string databasePath() const { return str(*qs::databasePath(project)); }

    qs::Document sampleMemory() const {
        const QDateTime at = QDateTime::fromString("2026-02-03T04:05:06Z", Qt::ISODate);
        qs::Document document;
        document.index = "custom index";
        for (int i = 0; i < 4; ++i) {
            qs::Record r;
            r.id = QStringLiteral("id-%1").arg(i);
            r.path = i < 2 ? "notes/a" : QStringLiteral("notes/n%1").arg(i);
            r.content = QStringLiteral(" text %1 ü\n").arg(i);
            r.tags = {"t", "한글"};
            r.status = i == 1 ? qs::RecordStatus::superseded : qs::RecordStatus::active;
            r.createdAt = r.updatedAt = at.addSecs(i);
            if (i == 3) {
                r.archivedContent = "full";
                r.isCompacted = true;
            }
            document.records.append(r);
        }
        return document;
    }

    QString project;
};

TEST_F(StoreFiles, EachStoreReadsWhatTheOtherWrote) {
    ASSERT_TRUE(qs::save(sampleMemory(), project).has_value());
    const auto byQt = qs::load(project);
    const auto byCore = mc::load(str(project));
    ASSERT_TRUE(byQt && byCore);
    EXPECT_EQ(*byCore, toCore(*byQt));

    ASSERT_TRUE(mc::update(str(project), [](mc::Document& d) -> mc::Result<void> {
                    d.records.front().content = "changed by the core";
                    d.index = "";
                    return {};
                }).has_value());
    const auto again = qs::load(project);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(toCore(*again), *mc::load(str(project)));
    EXPECT_EQ(str(again->records.front().content), "changed by the core");
}

// The first schema kept topics only; the first read turns them into records, whichever program reads.
TEST_F(StoreFiles, TopicsOfTheFirstSchemaBecomeTheSameRecords) {
    const QString other = env.root() + QStringLiteral("/other");
    QDir().mkpath(other);
    for (const QString& path : {project, other}) {
        auto db = mc::SQLiteDatabase::open(str(*qs::databasePath(path)));
        ASSERT_TRUE(
            db->execute("CREATE TABLE memory_topics (name TEXT PRIMARY KEY NOT NULL, text_b64 TEXT NOT "
                        "NULL, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
                        "INSERT INTO memory_topics VALUES ('notes/a.md', 'IGFscGhhIA==', "
                        "'2025-05-06 07:08:09'), ('b', 'YmV0YQ==', '2025-05-06T07:08:10Z');")
                .has_value());
    }
    auto byCore = mc::load(str(project));
    auto byQt = qs::load(other);
    ASSERT_TRUE(byCore.has_value()) << byCore.error().description();
    ASSERT_TRUE(byQt.has_value());
    EXPECT_EQ(toCore(*qs::load(project)), *byCore); // as stored, ids included
    mc::Document expected = toCore(*byQt);
    for (auto* document : {&*byCore, &expected}) {
        for (mc::Record& r : document->records)
            r.id.clear();
    }
    EXPECT_EQ(*byCore, expected);
    ASSERT_EQ(byCore->records.size(), 2u);
    EXPECT_EQ(byCore->records[1].content, "alpha");
}

TEST_F(StoreFiles, ReadsTakeNoWriteLockAndNeedNoWritableFile) {
    ASSERT_TRUE(qs::save(sampleMemory(), project).has_value());
    const auto expected = toCore(*qs::load(project));
    // Another connection holds the write lock throughout: a read that tried to write would wait for it
    // and fail once the busy time-out passed.
    auto writer = mc::SQLiteDatabase::open(databasePath());
    ASSERT_TRUE(writer->execute("BEGIN IMMEDIATE;").has_value());
    ::chmod(databasePath().c_str(), 0400);

    const auto location = mc::ProjectLocation::of(str(project));
    const auto loaded = mc::load(location);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    EXPECT_EQ(*loaded, expected);
    const auto selected = mc::read(location, mc::Selection{{"notes/n2"}, "ID-3", false, false});
    ASSERT_TRUE(selected.has_value());
    ASSERT_EQ(selected->records.size(), 2u);
    EXPECT_EQ(selected->records[0].id, "id-2");
    EXPECT_EQ(selected->records[1].id, "id-3");
    std::size_t visited = 0;
    const auto index = mc::scan(location, [&](mc::Record&&) { ++visited; });
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(*index, "custom index");
    EXPECT_EQ(visited, 4u);

    // A write does need the lock (or, for a user other than root, a writable file).
    const auto write = mc::update(location, [](mc::Document& d) {
        d.records.front().content = "changed";
        return mc::Result<void>();
    });
    ASSERT_FALSE(write.has_value());
    EXPECT_EQ(write.error().code, mc::MemoryError::Code::sqliteFailed);
    ASSERT_TRUE(writer->execute("ROLLBACK;").has_value());
}

TEST_F(StoreFiles, AWaitingLegacyFileIsLeftForTheDesktopProgram) {
    const auto location = mc::ProjectLocation::of(str(project));
    const auto legacyFile = location.legacyMemoryFile();
    ASSERT_TRUE(legacyFile.has_value());
    EXPECT_EQ(*legacyFile, str(env.dataDirectory()) + "/ProjectMemory/" + location.key + ".json.enc");
    QFile file(qstr(*legacyFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const auto noChange = [](mc::Document&) { return mc::Result<void>(); };
    for (const Outcome& outcome :
         {outcomeOf(mc::load(location)),
          outcomeOf(mc::read(location, mc::Selection{{"a"}, {}, false, false})),
          outcomeOf(mc::scan(location, [](mc::Record&&) {})), outcomeOf(mc::update(location, noChange)),
          outcomeOf(mc::update(location, mc::Selection{{"a"}, {}, false, false}, noChange))})
        EXPECT_EQ(outcome.code, int(mc::MemoryError::Code::legacyMigrationPending)) << outcome;
    // Nothing was written: the desktop program still finds a memory to bring the file into.
    auto db = mc::SQLiteDatabase::open(databasePath());
    EXPECT_EQ(db->query("SELECT count(*) FROM sqlite_master;").value_or(std::vector<mc::Row>{}),
              std::vector<mc::Row>{{"0"}});

    // A memory written before no longer looks at the file.
    ASSERT_TRUE(mc::save(mc::Document{2, "index", {}}, location).has_value());
    EXPECT_TRUE(mc::load(location).has_value());
}

} // namespace

namespace {

// Bytes this process has read through system calls so far (cached pages included).
long long bytesReadSoFar() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// What one add reads from the database of a memory holding `expired` records whose expiry has passed.
long long bytesReadByAnAdd(const std::string& project, int expired) {
    mc::Document document;
    const mc::Time past = toCore(QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate));
    for (int i = 0; i < expired; ++i) {
        mc::Record record;
        record.id = mc::newRecordId();
        record.path = "old/n" + std::to_string(i);
        record.content = "an expired note of some length " + std::string(200, 'x');
        record.createdAt = record.updatedAt = past;
        record.expiresAt = past + std::chrono::hours(1);
        document.records.push_back(std::move(record));
    }
    EXPECT_TRUE(mc::save(document, project).has_value());
    const auto add = [&project](const std::string& path) {
        return mc::update(mc::ProjectLocation::of(project), mc::Selection{{path}, {}, false, false},
                          [&path](mc::Document& d) -> mc::Result<void> {
                              mc::Record record;
                              record.id = mc::newRecordId();
                              record.path = path;
                              record.content = "added";
                              record.createdAt = record.updatedAt = mc::memoryNow();
                              d.records.push_back(record);
                              return {};
                          });
    };
    // The first write after a whole save looks at every expired record once.
    EXPECT_TRUE(add("new/first").has_value());
    const long long before = bytesReadSoFar();
    EXPECT_TRUE(add("new/second").has_value());
    return bytesReadSoFar() - before;
}

} // namespace

// Expired records stay in the memory; a write must not read each of them again to find the topic rows
// that went stale, or every add costs more as the memory ages.
TEST_F(StoreFiles, AnAddReadsNoMoreFromALargeMemoryOfExpiredRecords) {
    const long long small = bytesReadByAnAdd(str(env.root() + "/small"), 100);
    const long long large = bytesReadByAnAdd(str(env.root() + "/large"), 8000);
    ASSERT_GT(small, 0);
    EXPECT_LE(large, small * 3 / 2 + 16 * 1024) << "small " << small << ", large " << large;
}

namespace {

// The busy time-out sleeps through the connection's file system layer: this one, put in place of the
// default, adds up the sleeps asked for and returns at once. What a call waited is then told by what it
// asked to wait, whatever the machine's load did to the clock.
class SleepCountingFileSystem {
public:
    SleepCountingFileSystem() : m_real(sqlite3_vfs_find(nullptr)) {
        m_counting = *m_real;
        m_counting.zName = "sleep-counting";
        m_counting.xSleep = [](sqlite3_vfs*, int microseconds) {
            asked += microseconds;
            return microseconds;
        };
        asked = 0;
        sqlite3_vfs_register(&m_counting, 1);
    }
    ~SleepCountingFileSystem() {
        sqlite3_vfs_unregister(&m_counting);
        sqlite3_vfs_register(m_real, 1);
    }
    SleepCountingFileSystem(const SleepCountingFileSystem&) = delete;
    SleepCountingFileSystem& operator=(const SleepCountingFileSystem&) = delete;

    static long long askedMilliseconds() { return asked.exchange(0) / 1000; }

private:
    static inline std::atomic<long long> asked{0};
    sqlite3_vfs* m_real;
    sqlite3_vfs m_counting{};
};

} // namespace

// Another connection holding the database: each call waits for it up to the busy time-out once, not once
// per statement it starts with.
TEST_F(StoreFiles, ABusyDatabaseIsWaitedForOnce) {
    ASSERT_TRUE(qs::save(sampleMemory(), project).has_value());
    const SleepCountingFileSystem sleeps;
    auto holder = mc::SQLiteDatabase::open(databasePath());
    ASSERT_TRUE(holder.has_value());
    ASSERT_TRUE(holder->execute("BEGIN EXCLUSIVE;").has_value());
    ASSERT_EQ(SleepCountingFileSystem::askedMilliseconds(), 0);

    const mc::ProjectLocation location = mc::ProjectLocation::of(str(project));
    const auto noChange = [](mc::Document&) { return mc::Result<void>(); };
    struct Case {
        const char* name;
        std::function<mc::Result<void>()> call;
    };
    const Case cases[] = {
        {"a read",
         [&] {
             return mc::readAsStored(
                 location, [](mc::SQLiteDatabase&, const std::string&) { return mc::Result<void>(); });
         }},
        {"a write",
         [&] {
             return mc::update(location, mc::Selection{{"notes/a"}, {}, false, false}, noChange);
         }},
    };
    for (const Case& c : cases) {
        const auto result = c.call();
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().description(), "Project memory database failed: database is locked")
            << c.name;
        EXPECT_EQ(SleepCountingFileSystem::askedMilliseconds(), mc::busyTimeoutMilliseconds)
            << c.name << ": waited for the holder other than once";
    }
    ASSERT_TRUE(holder->execute("ROLLBACK;").has_value());
}
