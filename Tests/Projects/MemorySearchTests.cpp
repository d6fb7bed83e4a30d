#include "MemoryCore/MemorySearch.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemorySearch.h"
#include "Projects/ProjectMemoryStore.h"
#include "Support/TestEnvironment.h"

using namespace corvane;
using namespace corvane::ProjectMemoryStore;

namespace {

const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

Record make(const QString& path, const QString& content, QStringList tags = {}, int minutesAgo = 60) {
    Record r;
    r.id = newRecordId();
    r.path = path;
    r.content = content;
    r.tags = std::move(tags);
    r.createdAt = r.updatedAt = now.addSecs(-60 * minutesAgo);
    return r;
}

// The rank the core's search gives a current record for `query`.
int searchScore(const Record& record, const QString& query) {
    namespace bridge = ProjectMemoryStore::bridge;
    const auto score = memorycore::MemorySearch::score(
        bridge::coreRecord(record),
        memorycore::MemorySearch::makeQuery(bridge::coreText(query), {}, false, false),
        bridge::coreTime(now));
    return score.value_or(-1);
}

QString searchExcerpt(const QString& text, const std::vector<std::string>& terms) {
    namespace bridge = ProjectMemoryStore::bridge;
    return bridge::qtText(memorycore::MemorySearch::excerpt(bridge::coreText(text), terms));
}

QStringList resultPaths(const QString& text) {
    QStringList paths;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith("  path: "))
            paths.append(line.mid(8));
    }
    return paths;
}

} // namespace

TEST(MemorySearch, RanksExactPathThenContainingPathThenTagThenText) {
    Document document;
    document.records = {
        make("notes/misc", "the storage layer is slow", {}, 1),
        make("other", "unrelated", {"Storage"}, 2),
        make("architecture/storage", "layout", {}, 3),
        make("storage", "root", {}, 4),
        make("nothing", "at all", {}, 5),
    };
    EXPECT_EQ(resultPaths(searchDocument(document, "STORAGE", false, {}, false, now)),
              (QStringList{"storage", "architecture/storage", "other", "notes/misc"}));
    EXPECT_EQ(searchScore(document.records[3], "storage"), 12);
    EXPECT_EQ(searchScore(document.records[2], "architecture/storage"), 12);
}

TEST(MemorySearch, TagsTermsAndLifecycle) {
    Record cache = make("perf/cache", "warm the sqlite cache", {"Cache"}, 10);
    Record newer = make("perf/newer", "also cache", {"cache"}, 1);
    Record superseded = make("perf/old", "old cache note", {"cache"});
    superseded.status = RecordStatus::superseded;
    Record expired = make("perf/expired", "expired cache note", {"cache"});
    expired.expiresAt = now;
    Document document{2, "Rules", {cache, newer, superseded, expired}};

    EXPECT_EQ(resultPaths(searchDocument(document, "", false, {"CACHE"}, false, now)),
              (QStringList{"perf/newer", "perf/cache"})); // equal scores: newest update first
    EXPECT_EQ(searchDocument(document, "", false, {"cach"}, false, now),
              "No project memory matched query: tag:cach");
    // "cach" matches perf/cache by path (8) and text (2), perf/newer by text only: no tag score for a part.
    EXPECT_EQ(resultPaths(searchDocument(document, "cach", false, {}, false, now)),
              (QStringList{"perf/cache", "perf/newer"}));
    EXPECT_EQ(resultPaths(searchDocument(document, "sqlite schema", false, {}, false, now)), QStringList());

    const QString all = searchDocument(document, "note", false, {}, true, now);
    EXPECT_TRUE(all.contains("  path: perf/old\n  tags: cache\n  status: superseded"));
    EXPECT_TRUE(all.contains("  path: perf/expired\n  tags: cache\n  status: expired"));

    EXPECT_EQ(searchDocument(document, " foo bar ", false, {"UI"}, false, now),
              "No project memory matched query: foo bar tag:ui");
    EXPECT_EQ(searchDocument(document, "   ", false, {}, false, now),
              memoryTree("Rules", document.records, now));
}

TEST(MemorySearch, CompactedRecordsAndResultBlock) {
    Record compacted = make("arch/db", "short summary", {"db", "sqlite"});
    compacted.id = "3f2a9c1e-0000-4000-8000-000000000000";
    compacted.isCompacted = true;
    compacted.archivedContent = "the long archived story mentions vacuum";
    Document document{2, "", {compacted}};
    EXPECT_EQ(searchDocument(document, "vacuum", false, {}, false, now),
              "No project memory matched query: vacuum");
    EXPECT_EQ(searchDocument(document, "summary", false, {}, false, now),
              "- id: 3f2a9c1e\n"
              "  path: arch/db\n"
              "  tags: db, sqlite\n"
              "  status: active\n"
              "  updated_at: 2026-03-04T04:06:07Z\n"
              "  summary: // compacted short summary");
    EXPECT_TRUE(searchDocument(document, "vacuum", true, {}, false, now)
                    .endsWith("  summary: the long archived story mentions vacuum"));
}

TEST(MemorySearch, Excerpts) {
    const QString exact(240, 'a');
    EXPECT_EQ(searchExcerpt(exact, {}), exact);
    const QString longer(241, 'a');
    EXPECT_EQ(searchExcerpt(longer, {}), QString(240, 'a') + "...");
    EXPECT_EQ(searchExcerpt("line\none", {}), "line one");

    const QString early = QString(10, 'x') + "needle" + QString(300, 'y');
    EXPECT_EQ(searchExcerpt(early, {"needle"}), QString(10, 'x') + "needle" + QString(160, 'y') + "...");
    const QString middle = QString(200, 'x') + "NEEDLE" + QString(300, 'y');
    EXPECT_EQ(searchExcerpt(middle, {"needle"}),
              "..." + QString(80, 'x') + "NEEDLE" + QString(160, 'y') + "...");
    EXPECT_EQ(searchExcerpt(middle, {"absent"}), QString(200, 'x') + "NEEDLE" + QString(34, 'y') + "...");
}

TEST(MemorySearch, SearchReadsTheProjectDatabase) {
    corvane::test::IsolatedEnvironment env;
    const QString project = env.root() + "/app";
    ASSERT_TRUE(save(Document{2, "", {make("a/b", "hello world")}}, project).has_value());
    const auto found = search("hello", false, {}, false, project, now);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(resultPaths(*found), QStringList{"a/b"});
}

TEST(MemorySearch, MatchingRowByRowGivesWhatTheWholeMemoryGives) {
    corvane::test::IsolatedEnvironment env;
    const QString project = env.root() + "/app";
    // Equal scores and equal update times across paths, non-ASCII text and tags, an archive, history.
    Document document{2, "custom", {}};
    document.records = {
        make("b/tie", "Login flow", {"Auth"}, 10),     make("a/tie", "login FLOW", {"auth"}, 10),
        make("c/umlaut", "ÜBER login", {"Ünï"}, 20),   make("d/archive", "summary", {}, 30),
        make("e/old", "login before", {"auth"}, 40),   make("e/old", "login after", {"auth"}, 50),
        make("f/expired", "login gone", {"auth"}, 60),
    };
    document.records[3].archivedContent = "the full login text";
    document.records[3].isCompacted = true;
    document.records[4].status = RecordStatus::superseded;
    document.records[6].expiresAt = now.addDays(-1);
    ASSERT_TRUE(save(document, project).has_value());
    const Document whole = *load(project);

    struct Case {
        QString query;
        QStringList tags;
        bool full;
        bool all;
    };
    const Case cases[] = {
        {"login", {}, false, false},  {"LOGIN flow", {}, false, true}, {"login", {}, true, false},
        {"über", {}, false, false},   {"", {"AUTH"}, false, true},     {"login", {"ünï"}, false, false},
        {"absent", {}, false, false}, {"", {}, false, false},
    };
    for (const Case& c : cases) {
        const std::optional<QString> query = c.query.isEmpty() ? std::nullopt : std::optional(c.query);
        const auto found = search(query, c.full, c.tags, c.all, project, now);
        ASSERT_TRUE(found.has_value()) << c.query.toStdString();
        EXPECT_EQ(*found, searchDocument(whole, query, c.full, c.tags, c.all, now)) << c.query.toStdString();
    }
}
