/*
 * Checks project memory search at two levels. The fixture tests save a document into a temporary
 * project's database, run `search` on it and read the order of hits back from the printed "path:"
 * lines. The helpers `searchScore` and `searchExcerpt` convert values through the bridge and call
 * the core search directly, for exact scores and cuts. A document has to be stored before it is
 * searched, and the fixed `now` is used both to date records and to judge expiry, so results do
 * not depend on the clock.
 */
#include "MemoryCore/MemorySearch.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemorySearch.h"
#include "Projects/ProjectMemoryStore.h"
#include "Support/TestEnvironment.h"

using namespace corvane;
using namespace corvane::ProjectMemoryStore;

namespace {

const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

// minutesAgo sets the age of the update: larger is older, and therefore later among equal scores.
// The default of 60 gives 04:06:07.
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
    // -1 stands for no match, so a miss cannot pass for an expected score such as 12.
    return score.value_or(-1);
}

// The terms go in as they are, without query parsing, so callers give them in lower case.
QString searchExcerpt(const QString& text, const std::vector<std::string>& terms) {
    namespace bridge = ProjectMemoryStore::bridge;
    return bridge::qtText(memorycore::MemorySearch::excerpt(bridge::coreText(text), terms));
}

QStringList resultPaths(const QString& text) {
    QStringList paths;
    for (const QString& line : text.split('\n')) {
        // The prefix is eight characters long, two blanks included, so mid(8) leaves just the
        // path.
        if (line.startsWith("  path: "))
            paths.append(line.mid(8));
    }
    return paths;
}

// The search the chat, the window and the command line run, over a project's database.
class MemorySearchTest : public corvane::test::IsolatedTest {
protected:
    QString project() const { return env.root() + "/app"; }
    // A failed ASSERT returns only from this helper; the calling test carries on with its next
    // line.
    void store(const Document& document) { ASSERT_TRUE(save(document, project()).has_value()); }
    QString searched(const std::optional<QString>& query, bool full = false, const QStringList& tags = {},
                     bool includeAll = false) {
        const auto found = search(query, full, tags, includeAll, project(), now);
        // error() is read only when the check fails, because the streamed message is not evaluated
        // otherwise.
        EXPECT_TRUE(found.has_value()) << found.error().description().toStdString();
        return found.value_or(QString());
    }
};

} // namespace

TEST_F(MemorySearchTest, RanksExactPathThenContainingPathThenTagThenText) {
    Document document;
    // Ages run against the expected ranking: the newest match, notes/misc, comes last and the
    // four-minute-old "storage" first, so score must outweigh recency.
    document.records = {
        make("notes/misc", "the storage layer is slow", {}, 1),
        make("other", "unrelated", {"Storage"}, 2),
        make("architecture/storage", "layout", {}, 3),
        make("storage", "root", {}, 4),
        make("nothing", "at all", {}, 5),
    };
    store(document);
    EXPECT_EQ(resultPaths(searched("STORAGE")),
              (QStringList{"storage", "architecture/storage", "other", "notes/misc"}));
    EXPECT_EQ(searchScore(document.records[3], "storage"), 12);
    // An exact match means the whole path, so a nested path earns the same 12 when the query
    // spells it out.
    EXPECT_EQ(searchScore(document.records[2], "architecture/storage"), 12);
}

TEST_F(MemorySearchTest, TagsTermsAndLifecycle) {
    Record cache = make("perf/cache", "warm the sqlite cache", {"Cache"}, 10);
    Record newer = make("perf/newer", "also cache", {"cache"}, 1);
    Record superseded = make("perf/old", "old cache note", {"cache"});
    superseded.status = RecordStatus::superseded;
    Record expired = make("perf/expired", "expired cache note", {"cache"});
    // Expiring exactly at `now` already counts as expired, so this record shows up only when
    // history is included.
    expired.expiresAt = now;
    Document document{2, "Rules", {cache, newer, superseded, expired}};
    store(document);

    EXPECT_EQ(resultPaths(searched("", false, {"CACHE"})),
              (QStringList{"perf/newer", "perf/cache"})); // equal scores: newest update first
    // A tag filter needs the whole tag, in any letter case; a part of it finds nothing.
    EXPECT_EQ(searched("", false, {"cach"}), "No project memory matched query: tag:cach");
    // "cach" matches perf/cache by path (8) and text (2), perf/newer by text only: no tag score for a part.
    EXPECT_EQ(resultPaths(searched("cach")), (QStringList{"perf/cache", "perf/newer"}));
    // Every word must match: perf/cache has "sqlite" but not "schema", so it is no hit.
    EXPECT_EQ(resultPaths(searched("sqlite schema")), QStringList());

    const QString all = searched("note", false, {}, true);
    EXPECT_TRUE(all.contains("  path: perf/old\n  tags: cache\n  status: superseded"));
    EXPECT_TRUE(all.contains("  path: perf/expired\n  tags: cache\n  status: expired"));

    EXPECT_EQ(searched(" foo bar ", false, {"UI"}), "No project memory matched query: foo bar tag:ui");
    // A blank query without tags shows the memory tree instead of results, and a query that is not
    // given behaves the same.
    EXPECT_EQ(searched("   "), memoryTree("Rules", document.records, now));
    EXPECT_EQ(searched(std::nullopt), searched("   "));
}

// The window and the chat search as the command line does: a tag is found by every spelling the store
// takes for it (the spellings it merges into one when it normalises a record's tags), and so is a word.
TEST_F(MemorySearchTest, ATagIsFoundByEverySpellingTheStoreTakesForIt) {
    // Simple lower-casing is not enough here: it turns ΟΔΟΣ into οδοσ, which is not οδος, and
    // leaves ſ as it is. Matching needs case folding, which maps ς to σ and ſ to s.
    const struct {
        QString stored;
        QString searched;
    } spellings[] = {
        {"ΟΔΟΣ", "οδος"}, {"ΟΔΟΣ", "οδοσ"}, {"οδος", "ΟΔΟΣ"}, {"ſtate", "STATE"}, {"Kelvin", "\u212Aelvin"},
    };
    for (const auto& [stored, searched] : spellings) {
        // First makes sure that the store itself merges the two spellings into one tag; only then
        // must the search find either.
        ASSERT_EQ(normalizeTags({stored, searched}), QStringList{stored}) << searched.toStdString();
        store(Document{2, "", {make("g/both", "text", {stored})}});
        // `this->` is needed because the loop variable `searched` hides the method of that name.
        EXPECT_EQ(resultPaths(this->searched("", false, {searched})), QStringList{"g/both"})
            << searched.toStdString();
        EXPECT_EQ(resultPaths(this->searched(searched)), QStringList{"g/both"}) << searched.toStdString();
    }
}

TEST_F(MemorySearchTest, CompactedRecordsAndResultBlock) {
    Record compacted = make("arch/db", "short summary", {"db", "sqlite"});
    // A fixed id makes the result block predictable, as it prints the first eight characters.
    compacted.id = "3f2a9c1e-0000-4000-8000-000000000000";
    compacted.isCompacted = true;
    compacted.archivedContent = "the long archived story mentions vacuum";
    store(Document{2, "", {compacted}});
    // The archive is searched only in full mode, where it also replaces the summary and its
    // compacted marker in the output.
    EXPECT_EQ(searched("vacuum"), "No project memory matched query: vacuum");
    EXPECT_EQ(searched("summary"), "- id: 3f2a9c1e\n"
                                   "  path: arch/db\n"
                                   "  tags: db, sqlite\n"
                                   "  status: active\n"
                                   "  updated_at: 2026-03-04T04:06:07Z\n"
                                   "  summary: // compacted short summary");
    EXPECT_TRUE(searched("vacuum", true).endsWith("  summary: the long archived story mentions vacuum"));
}

TEST(MemorySearch, Excerpts) {
    // 240 characters is the longest text returned uncut; one more is cut back to 240 and gets
    // "..." on top.
    const QString exact(240, 'a');
    EXPECT_EQ(searchExcerpt(exact, {}), exact);
    const QString longer(241, 'a');
    EXPECT_EQ(searchExcerpt(longer, {}), QString(240, 'a') + "...");
    EXPECT_EQ(searchExcerpt("line\none", {}), "line one");

    // The cut keeps up to 80 characters before the match and 160 after it. Here the match starts
    // at 10, so nothing is lost in front and no leading dots appear.
    const QString early = QString(10, 'x') + "needle" + QString(300, 'y');
    EXPECT_EQ(searchExcerpt(early, {"needle"}), QString(10, 'x') + "needle" + QString(160, 'y') + "...");
    // The match starts at 200, so the excerpt runs from 120 to 366 and has dots at both ends.
    // Without a match it is the first 240 characters: 200 + 6 + 34.
    const QString middle = QString(200, 'x') + "NEEDLE" + QString(300, 'y');
    EXPECT_EQ(searchExcerpt(middle, {"needle"}),
              "..." + QString(80, 'x') + "NEEDLE" + QString(160, 'y') + "...");
    EXPECT_EQ(searchExcerpt(middle, {"absent"}), QString(200, 'x') + "NEEDLE" + QString(34, 'y') + "...");
}

// Ties of score and update time across paths come out as a whole load orders the memory (by path, then
// newest first), with non-ASCII text and tags, an archive and history among them.
TEST_F(MemorySearchTest, TiesFollowTheMemorysOrder) {
    Document document{2, "custom", {}};
    // a/tie and b/tie share score and update time and are listed in reverse, so only the path can
    // put a/tie first.
    document.records = {
        make("b/tie", "Login flow", {"Auth"}, 10),     make("a/tie", "login FLOW", {"auth"}, 10),
        make("c/umlaut", "ÜBER login", {"Ünï"}, 20),   make("d/archive", "summary", {}, 30),
        make("e/old", "login before", {"auth"}, 40),   make("e/old", "login after", {"auth"}, 50),
        make("f/expired", "login gone", {"auth"}, 60),
    };
    // These indexes follow the order of the list above, so moving an entry there means changing
    // them too.
    document.records[3].archivedContent = "the full login text";
    document.records[3].isCompacted = true;
    document.records[4].status = RecordStatus::superseded;
    document.records[6].expiresAt = now.addDays(-1);
    store(document);

    struct Case {
        QString query;
        QStringList tags;
        bool full;
        bool all;
        QStringList paths;
    };
    const Case cases[] = {
        {"login", {}, false, false, {"a/tie", "b/tie", "c/umlaut", "e/old"}},
        {"LOGIN flow", {}, false, true, {"a/tie", "b/tie"}},
        {"login", {}, true, false, {"a/tie", "b/tie", "c/umlaut", "d/archive", "e/old"}},
        {"über", {}, false, false, {"c/umlaut"}},
        {"", {"AUTH"}, false, true, {"a/tie", "b/tie", "e/old", "e/old", "f/expired"}},
        {"login", {"ünï"}, false, false, {"c/umlaut"}},
        {"absent", {}, false, false, {}},
    };
    for (const Case& c : cases) {
        // An empty query in the table is passed as no query at all, leaving the tags alone to
        // select.
        const std::optional<QString> query = c.query.isEmpty() ? std::nullopt : std::optional(c.query);
        EXPECT_EQ(resultPaths(searched(query, c.full, c.tags, c.all)), c.paths) << c.query.toStdString();
    }
}
