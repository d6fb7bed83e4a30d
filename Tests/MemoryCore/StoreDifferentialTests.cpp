// The same operations on copies of one database, through the desktop program's store and through the
// Qt-free one: both must give the same outcome, hand the change the same document, and leave the very
// same rows in every table.

#include "StoreTestSupport.h"

#include "MemoryCore/Codec.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <map>
#include <random>

using namespace corvane::test;

namespace {

using Change = std::function<mc::Result<void>(mc::Document&)>;
enum class Call { update, updateSelected, save, load, read, scan };

const mc::Time past = *mc::parseMemoryISODate("2026-01-01T00:00:00Z");

mc::Time wholeSecondsNow() {
    return *mc::memoryDateFromText(mc::memoryDateText(mc::memoryNow()));
}

mc::Record makeRecord(std::string id, std::string path, std::string content) {
    mc::Record record;
    record.id = std::move(id);
    record.path = std::move(path);
    record.content = std::move(content);
    record.createdAt = record.updatedAt = past;
    return record;
}

// A small memory with history, links, a compacted record and expiries.
mc::Document baseMemory(mc::Time now) {
    mc::Record current = makeRecord("aa10-current", "notes/a", "alpha");
    current.tags = {"x"};
    current.supersedes = "aa20-older";
    current.updatedAt = past + std::chrono::minutes(1);
    mc::Record older = makeRecord("aa20-older", "notes/a", "first alpha");
    older.status = mc::RecordStatus::superseded;
    older.supersededBy = current.id;
    mc::Record compacted = makeRecord("bb30-build", "guide/build", "ninja");
    compacted.archivedContent = "use ninja\n\nwith four jobs";
    compacted.isCompacted = true;
    mc::Record temporary = makeRecord("cc40-flag", "temp/flag", "temporary");
    temporary.expiresAt = now + std::chrono::days(1);
    mc::Record soon = makeRecord("cc50-soon", "temp/soon", "expires between two writes");
    soon.expiresAt = now + std::chrono::days(1);
    mc::Record recent = makeRecord("dd60-topics", "recent_conversation_topics", "1. Earlier topic");
    mc::Record unicode = makeRecord("ee70-text", "notes/unicode", "  Ünïcödé 漢字 메모리 🎉\u00a0\n");
    unicode.tags = {" ui ", "UI", "한글", ""};
    return mc::Document{2,
                        "custom rules\n- `notes/a` holds alpha",
                        {current, older, compacted, temporary, soon, recent, unicode}};
}

mc::Record* byId(mc::Document& d, std::string_view id) {
    for (mc::Record& r : d.records) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

class StoreDifferential : public IsolatedTest {
protected:
    QString qtProject;
    std::string coreProject;

    void SetUp() override {
        qtProject = env.root() + QStringLiteral("/qt-project");
        coreProject = str(env.root()) + "/core-project";
        QDir().mkpath(qtProject);
        QDir().mkpath(qstr(coreProject));
    }

    std::string qtDatabase() const { return str(*qs::databasePath(qtProject)); }
    std::string coreDatabase() const { return *mc::ProjectLocation::of(coreProject).databasePath(); }

    // Both stores start from one database, written by the desktop program's store.
    void startFrom(const mc::Document& base) {
        ASSERT_TRUE(qs::save(toQt(base), qtProject).has_value());
        QFile::remove(qstr(coreDatabase()));
        ASSERT_TRUE(QFile::copy(qstr(qtDatabase()), qstr(coreDatabase())));
    }

    void onBoth(const char* sql, const std::string& value) {
        for (const std::string& path : {qtDatabase(), coreDatabase()}) {
            auto db = mc::SQLiteDatabase::open(path);
            auto statement = db->prepare(sql);
            ASSERT_TRUE(statement.has_value());
            statement->bind(1, std::string_view(value));
            ASSERT_TRUE(statement->run().has_value());
        }
    }

    // What each store handed the change, and what it gave back.
    struct Run {
        Outcome outcome;
        std::vector<mc::Document> seen;
        std::optional<mc::Document> document;
        std::string scannedIndex;
    };

    Run runQt(Call call, const mc::Selection& selection, const Change& change, const mc::Document& saved) {
        Run run;
        const qs::DocumentChange qtChange = [&](qs::Document& d) -> corvane::MemoryResult<void> {
            mc::Document doc = toCore(d);
            run.seen.push_back(doc);
            if (auto changed = change(doc); !changed)
                return std::unexpected(
                    corvane::ProjectMemoryError{corvane::ProjectMemoryError::Code(int(changed.error().code)),
                                                qstr(changed.error().text), changed.error().status});
            d = toQt(doc);
            return {};
        };
        const auto location = qs::ProjectLocation::of(qtProject);
        switch (call) {
        case Call::update:
            run.outcome = outcomeOf(qs::update(location, qtChange));
            break;
        case Call::updateSelected:
            run.outcome = outcomeOf(qs::update(location, toQt(selection), qtChange));
            break;
        case Call::save:
            run.outcome = outcomeOf(qs::save(toQt(saved), location));
            break;
        case Call::load:
        case Call::read: {
            auto read = call == Call::load ? qs::load(location) : qs::read(location, toQt(selection));
            run.outcome = outcomeOf(read);
            if (read)
                run.document = toCore(*read);
            break;
        }
        case Call::scan: {
            mc::Document visited;
            auto index = qs::scan(location, [&](qs::Record&& r) { visited.records.push_back(toCore(r)); });
            run.outcome = outcomeOf(index);
            run.scannedIndex = index ? str(*index) : std::string();
            run.document = std::move(visited);
            break;
        }
        }
        return run;
    }

    Run runCore(Call call, const mc::Selection& selection, const Change& change, const mc::Document& saved) {
        Run run;
        const mc::DocumentChange coreChange = [&](mc::Document& d) {
            run.seen.push_back(d);
            return change(d);
        };
        const auto location = mc::ProjectLocation::of(coreProject);
        switch (call) {
        case Call::update:
            run.outcome = outcomeOf(mc::update(location, coreChange));
            break;
        case Call::updateSelected:
            run.outcome = outcomeOf(mc::update(location, selection, coreChange));
            break;
        case Call::save:
            run.outcome = outcomeOf(mc::save(saved, location));
            break;
        case Call::load:
        case Call::read: {
            auto read = call == Call::load ? mc::load(location) : mc::read(location, selection);
            run.outcome = outcomeOf(read);
            if (read)
                run.document = std::move(*read);
            break;
        }
        case Call::scan: {
            mc::Document visited;
            auto index = mc::scan(location, [&](mc::Record&& r) { visited.records.push_back(std::move(r)); });
            run.outcome = outcomeOf(index);
            run.scannedIndex = index ? *index : std::string();
            run.document = std::move(visited);
            break;
        }
        }
        return run;
    }

    // Runs one call through both stores; false after reporting the first difference.
    bool compare(const std::string& name, Call call, const mc::Selection& selection, const Change& change,
                 const mc::Document& saved = {}) {
        Run qt = runQt(call, selection, change, saved);
        Run core = runCore(call, selection, change, saved);
        if (call == Call::scan) { // in no particular order
            for (Run* run : {&qt, &core})
                std::sort(run->document->records.begin(), run->document->records.end(),
                          [](const mc::Record& a, const mc::Record& b) { return a.id < b.id; });
        }
        bool same = true;
        const auto differ = [&](const std::string& what) {
            ADD_FAILURE() << name << ": " << what;
            same = false;
        };
        if (qt.outcome != core.outcome) {
            std::ostringstream out;
            out << "outcome: desktop " << qt.outcome << ", core " << core.outcome;
            differ(out.str());
        }
        if (qt.seen != core.seen) {
            std::string text = "the change saw different documents\n";
            for (const auto& d : qt.seen)
                text += "desktop:\n" + describe(d);
            for (const auto& d : core.seen)
                text += "core:\n" + describe(d);
            differ(text);
        }
        if (qt.document != core.document)
            differ("read gave different documents\ndesktop:\n" +
                   (qt.document ? describe(*qt.document) : "-") + "core:\n" +
                   (core.document ? describe(*core.document) : "-"));
        if (qt.scannedIndex != core.scannedIndex)
            differ("scan gave different indexes");
        const auto qtTables = tableDump(qtDatabase());
        const auto coreTables = tableDump(coreDatabase());
        if (qtTables != coreTables) {
            std::string text = "tables differ\n";
            for (std::size_t i = 0; i < std::max(qtTables.size(), coreTables.size()); ++i) {
                const std::string a = i < qtTables.size() ? qtTables[i] : "-";
                const std::string b = i < coreTables.size() ? coreTables[i] : "-";
                if (a != b)
                    text += "desktop: " + a.substr(0, 300) + "\n   core: " + b.substr(0, 300) + "\n";
            }
            differ(text);
        }
        return same;
    }
};

TEST_F(StoreDifferential, OperationsLeaveTheSameRowsAndGiveTheSameResults) {
    const mc::Time now = wholeSecondsNow();
    const auto target = [](std::string key, bool withLinks = false, bool currentOnly = false) {
        return mc::Selection{{}, std::move(key), currentOnly, withLinks};
    };
    const auto paths = [](std::vector<std::string> list) {
        return mc::Selection{std::move(list), {}, false, false};
    };
    const auto edit = [](std::function<void(mc::Document&)> body) -> Change {
        return [body](mc::Document& d) -> mc::Result<void> {
            body(d);
            return {};
        };
    };
    const auto addNew = edit([now](mc::Document& d) {
        mc::Record r = makeRecord("ff80-new", "notes/new.md", "  fresh\n");
        r.tags = {"t", "T", " t2 "};
        r.expiresAt = now + std::chrono::days(2);
        r.createdAt = r.updatedAt = now;
        d.records.push_back(r);
    });
    const auto supersede = [now](std::string newPath) {
        return [now, newPath](mc::Document& d) -> mc::Result<void> {
            mc::Record* old = byId(d, "aa10-current");
            if (!old)
                return mc::failedWith(mc::MemoryError::Code::recordNotFound, "aa10");
            mc::Record next = makeRecord("ab11-next", newPath.empty() ? old->path : newPath, "gamma");
            next.createdAt = next.updatedAt = now;
            next.supersedes = old->id;
            old->status = mc::RecordStatus::superseded;
            old->supersededBy = next.id;
            d.records.push_back(next);
            return {};
        };
    };
    struct Case {
        std::string name;
        Call call;
        mc::Selection selection;
        Change change;
        bool expireFirst = false; // an expiry elsewhere passes before the call
    };
    const std::vector<Case> cases = {
        {"add a new path", Call::updateSelected, paths({"notes/new"}), addNew},
        {"add a new path over the whole memory", Call::update, {}, addNew},
        {"a second active record at a path", Call::update, {}, edit([](mc::Document& d) {
             d.records.push_back(makeRecord("ab12-twin", "notes/a", "twin"));
         })},
        {"a second active record at a selected path", Call::updateSelected, target("notes/a"),
         edit([](mc::Document& d) { d.records.push_back(makeRecord("ab12-twin", "notes/a", "twin")); })},
        {"update the content by path", Call::updateSelected, target("notes/a", false, true),
         edit([now](mc::Document& d) {
             byId(d, "aa10-current")->content = "  beta\n";
             byId(d, "aa10-current")->updatedAt = now;
         })},
        {"update the tags by id prefix", Call::updateSelected, target("BB30"), edit([now](mc::Document& d) {
             byId(d, "bb30-build")->tags = {"build", " ci ", "CI"};
             byId(d, "bb30-build")->updatedAt = now;
         })},
        {"clear an expiry", Call::updateSelected, target("temp/flag"),
         edit([](mc::Document& d) { byId(d, "cc40-flag")->expiresAt.reset(); })},
        {"expire a record", Call::updateSelected, target("temp/flag"),
         edit([now](mc::Document& d) { byId(d, "cc40-flag")->expiresAt = now - std::chrono::hours(1); })},
        {"supersede in place", Call::updateSelected, target("notes/a", true), supersede("")},
        {"supersede to a new path", Call::updateSelected,
         mc::Selection{{"notes/moved"}, "notes/a", false, false}, supersede("notes/moved")},
        {"delete with links", Call::updateSelected, target("aa10", true), edit([](mc::Document& d) {
             std::erase_if(d.records, [](const mc::Record& r) { return r.id == "aa10-current"; });
             byId(d, "aa20-older")->supersededBy.reset();
         })},
        {"compact", Call::updateSelected, target("notes/unicode"), edit([](mc::Document& d) {
             mc::Record* r = byId(d, "ee70-text");
             r->archivedContent = r->content + "\nfull text";
             r->content = "summary";
             r->isCompacted = true;
         })},
        {"uncompact", Call::updateSelected, target("guide/build"), edit([](mc::Document& d) {
             byId(d, "bb30-build")->archivedContent.reset();
             byId(d, "bb30-build")->isCompacted = false;
         })},
        {"an archive of blanks", Call::updateSelected, target("guide/build"),
         edit([](mc::Document& d) { byId(d, "bb30-build")->archivedContent = " \n "; })},
        {"a custom index", Call::updateSelected, paths({}),
         edit([](mc::Document& d) { d.index = "  규칙: 먼저 읽기\n- `notes/a`  \n"; })},
        {"an empty index", Call::update, {}, edit([](mc::Document& d) { d.index = "   "; })},
        {"an index under the standard heading", Call::update, {}, edit([](mc::Document& d) {
             d.index = "# Corvane Project Memory\nold default text";
         })},
        {"a change that reaches outside the selection", Call::updateSelected, target("notes/a"),
         edit([](mc::Document& d) {
             for (mc::Record& r : d.records)
                 r.content += " (checked)";
         })},
        {"a path that does not normalise", Call::updateSelected, target("notes/a"),
         edit([](mc::Document& d) { byId(d, "aa10-current")->path = "notes//a"; })},
        {"two records with one id", Call::update, {}, edit([](mc::Document& d) {
             mc::Record twin = *byId(d, "bb30-build");
             twin.status = mc::RecordStatus::superseded;
             d.records.push_back(twin);
         })},
        {"a date that cannot be stored", Call::updateSelected, target("temp/flag"), edit([](mc::Document& d) {
             byId(d, "cc40-flag")->expiresAt = mc::parseMemoryISODate("9999-12-31T23:59:59-05:00");
         })},
        {"a change that fails",
         Call::update,
         {},
         [](mc::Document&) -> mc::Result<void> {
             return mc::failedWith(mc::MemoryError::Code::ambiguousRecord, "aa");
         }},
        {"an expiry passed elsewhere before a scoped write", Call::updateSelected, paths({"notes/new"}),
         addNew, true},
        {"an expiry passed elsewhere before a whole write", Call::update, {}, addNew, true},
        {"load", Call::load, {}, {}},
        {"load after an expiry passed", Call::load, {}, {}, true},
        {"read by id prefix", Call::read, target("AA2"), {}},
        {"read a current record only", Call::read, target("temp/flag", false, true), {}, true},
        {"read with links", Call::read, target("notes/a", true), {}},
        {"read paths", Call::read, paths({"guide/build", "notes/unicode", "missing"}), {}},
        {"scan", Call::scan, {}, {}},
    };
    for (const Case& c : cases) {
        startFrom(baseMemory(now));
        if (c.expireFirst)
            onBoth("UPDATE memory_records SET expires_at = ?1 WHERE id = 'cc50-soon';",
                   mc::memoryDateText(now - std::chrono::hours(2)));
        compare(c.name, c.call, c.selection, c.change);
    }

    // A whole save over a memory, and the first write of a project never written.
    startFrom(baseMemory(now));
    mc::Document replaced = baseMemory(now);
    replaced.records.erase(replaced.records.begin());
    replaced.index = "";
    compare("save", Call::save, {}, {}, replaced);
    QFile::remove(qstr(qtDatabase()));
    QFile::remove(qstr(coreDatabase()));
    compare("the first load of a new project", Call::load, {}, {});
}

// Rows the stores did not write themselves (an older version, a hand edit, a damaged file): both read
// them alike, fail alike, and a write puts them back into the same canonical form.
TEST_F(StoreDifferential, StoredRowsOfEveryShapeReadAndRewriteAlike) {
    const mc::Time now = wholeSecondsNow();
    const auto b64 = [](std::string_view text) { return mc::toBase64(text); };
    struct Column {
        const char* name;
        std::string value;
    };
    const std::vector<std::vector<Column>> variants = {
        {},
        {{"path", "notes/z.md"}},
        {{"path", " notes/z "}},
        {{"path", "bad path"}},
        {{"content_b64", "@@@"}},
        {{"content_b64", "YWJj"}}, // no padding needed
        {{"content_b64", "YWI"}},  // padding missing
        {{"content_b64", "/w=="}}, // not UTF-8
        {{"content_b64", b64("  padded  \n")}},
        {{"tags_b64", b64("[\"a\", \"A\", \" b \", \"\"]")}},
        {{"tags_b64", b64("[1]")}},
        {{"tags_b64", b64("{}")}},
        {{"tags_b64", b64("[\"a\"")}},
        {{"tags_b64", b64("")}},
        {{"tags_b64", b64("[\"\\u00e9\\ud83c\\udf89\"]")}},
        {{"tags_b64", b64(" [ \"spaced\" ] ")}},
        {{"status", "archived"}},
        {{"status", "ACTIVE"}},
        {{"created_at", "2026-01-01 00:00:00"}},
        {{"created_at", "2026-01-01T00:00:00.5Z"}},
        {{"created_at", "2026-01-01T02:00:00+02:00"}},
        {{"updated_at", "yesterday"}},
        {{"expires_at", "garbage"}},
        {{"expires_at", "2026-01-01T00:00:00Z"}},
        {{"supersedes", "aa10-current"}, {"superseded_by", ""}},
        {{"archived_content_b64", ""}},
        {{"archived_content_b64", "IA=="}},
        {{"archived_content_b64", "!"}},
        {{"is_compacted", "2"}},
        {{"is_compacted", "'1'"}},
        {{"is_compacted", "' 1'"}},
        {{"is_compacted", "'x'"}},
        {{"is_compacted", "1.0"}},
    };
    int number = 0;
    for (const auto& variant : variants) {
        std::map<std::string, std::string> row = {
            {"id", "'zz-1'"},
            {"path", "notes/z"},
            {"content_b64", b64("zed")},
            {"tags_b64", "W10="},
            {"status", "active"},
            {"created_at", "2026-01-01T00:00:00Z"},
            {"updated_at", "2026-01-01T00:00:00Z"},
            {"expires_at", ""},
            {"supersedes", ""},
            {"superseded_by", ""},
            {"archived_content_b64", ""},
            {"is_compacted", "0"},
        };
        std::string name = "variant " + std::to_string(number++);
        for (const Column& column : variant) {
            row[column.name] = column.value;
            name += std::string(" ") + column.name + "=" + column.value;
        }
        std::string columns, values;
        for (const auto& [column, value] : row) {
            columns += (columns.empty() ? "" : ", ") + column;
            const bool literal = column == "id" || column == "is_compacted";
            values += (values.empty() ? "" : ", ") + (literal ? value : "'" + value + "'");
        }
        startFrom(baseMemory(now));
        onBoth(("INSERT INTO memory_records (" + columns + ") VALUES (" + values + ");").c_str(), "");
        compare(name + ": load", Call::load, {}, {});
        compare(name + ": read", Call::read, mc::Selection{{"notes/z"}, {}, false, false}, {});
        compare(name + ": scoped write", Call::updateSelected, mc::Selection{{"notes/z"}, {}, false, false},
                [](mc::Document& d) -> mc::Result<void> {
                    for (mc::Record& r : d.records)
                        r.content += ".";
                    return {};
                });
        compare(name + ": whole write", Call::update, {}, [](mc::Document&) { return mc::Result<void>(); });
    }
}

// Seeded random changes, each run through both stores on the databases the previous steps left.
struct Mutator {
    std::mt19937& rng;
    int& nextId;
    mc::Time now;

    template <typename T> const T& pick(const std::vector<T>& pool) { return pool[rng() % pool.size()]; }

    std::string freshId() { return (rng() % 4 == 0 ? "it's-" : "id-") + std::to_string(nextId++); }

    mc::Time randomTime() {
        return past + std::chrono::seconds(rng() % 20) + std::chrono::milliseconds((rng() % 3) * 400);
    }

    std::optional<mc::Time> randomExpiry() {
        switch (rng() % 3) {
        case 0:
            return std::nullopt;
        case 1:
            return now - std::chrono::days(3) + std::chrono::seconds(rng() % 1000);
        default:
            return now + std::chrono::days(3) + std::chrono::seconds(rng() % 1000);
        }
    }

    std::vector<std::string> randomTags() {
        static const std::vector<std::string> tagPool = {"db", "DB", " ui ", "", "한글", "perf", "\n"};
        std::vector<std::string> tags;
        for (unsigned n = rng() % 4; n > 0; --n)
            tags.push_back(pick(tagPool));
        return tags;
    }

    static const std::vector<std::string>& pathPool() {
        static const std::vector<std::string> pool = {"a",     "a/b",          "notes/decisions",
                                                      "x-y_z", "deep/er/path", "recent_conversation",
                                                      "a.md",  "  a/b\n",      "Notes"};
        return pool;
    }

    std::string randomText() {
        static const std::vector<std::string> pool = {"",
                                                      "   \n\t ",
                                                      "plain fact",
                                                      "  padded on both sides\n\n",
                                                      "line one\nline two\n",
                                                      "it's 'quoted'; DROP TABLE memory_records; --",
                                                      "Ünïcödé 漢字 사용자 메모리 🎉",
                                                      "\u00a0nbsp and ideographic space\u3000",
                                                      std::string(600, 'x'),
                                                      std::string("nul\0inside", 10)};
        return pick(pool);
    }

    static std::string normalized(const std::string& path) { return mc::normalizePath(path).value_or(path); }

    static bool hasActiveAt(const mc::Document& d, const std::string& path, std::size_t except = SIZE_MAX) {
        for (std::size_t i = 0; i < d.records.size(); ++i) {
            if (i != except && d.records[i].status == mc::RecordStatus::active &&
                normalized(d.records[i].path) == normalized(path))
                return true;
        }
        return false;
    }

    // By its place among the ids, so that the choice does not depend on the order rows came in.
    std::optional<std::size_t> pickRecord(const mc::Document& d) {
        if (d.records.empty())
            return std::nullopt;
        std::vector<std::size_t> order(d.records.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&d](auto a, auto b) { return d.records[a].id < d.records[b].id; });
        return order[rng() % order.size()];
    }

    void change(mc::Document& d) {
        const auto chosen = pickRecord(d);
        const unsigned kind = chosen ? rng() % 16 : 0;
        if (kind == 0) {
            mc::Record r = makeRecord(freshId(), pick(pathPool()), randomText());
            r.tags = randomTags();
            r.status = hasActiveAt(d, r.path) ? mc::RecordStatus::superseded : mc::RecordStatus::active;
            r.createdAt = randomTime();
            r.updatedAt = randomTime();
            r.expiresAt = randomExpiry();
            if (rng() % 4 == 0) {
                r.archivedContent = randomText();
                r.isCompacted = true;
            }
            d.records.insert(d.records.begin() + long(rng() % (d.records.size() + 1)), r);
            return;
        }
        mc::Record& r = d.records[*chosen];
        switch (kind) {
        case 1:
            r.content = randomText();
            break;
        case 2:
            r.tags = randomTags();
            break;
        case 3:
            if (r.status == mc::RecordStatus::active)
                r.status = mc::RecordStatus::superseded;
            else if (!hasActiveAt(d, r.path, *chosen))
                r.status = mc::RecordStatus::active;
            break;
        case 4:
            r.expiresAt = randomExpiry();
            break;
        case 5: {
            if (r.status != mc::RecordStatus::active)
                break;
            mc::Record next = r;
            next.id = freshId();
            next.content = randomText();
            next.createdAt = next.updatedAt = randomTime();
            next.supersedes = r.id;
            next.supersededBy.reset();
            next.archivedContent.reset();
            next.isCompacted = false;
            r.status = mc::RecordStatus::superseded;
            r.supersededBy = next.id;
            d.records.push_back(next);
            break;
        }
        case 6:
            d.records.erase(d.records.begin() + long(*chosen));
            break;
        case 7: {
            const std::string path = pick(pathPool());
            if (r.status != mc::RecordStatus::active || !hasActiveAt(d, path, *chosen))
                r.path = path;
            break;
        }
        case 8:
            d.index = pick(std::vector<std::string>{"", "   ", "# Corvane Project Memory\nold default text",
                                                    "custom rules\n- read first", "  규칙: 먼저 읽기  \n"});
            break;
        case 9:
            r.archivedContent = rng() % 2 ? std::optional<std::string>(r.content + "\nfull text")
                                          : std::optional<std::string>(" \n ");
            r.isCompacted = rng() % 2;
            break;
        case 10:
            r.updatedAt = randomTime();
            break;
        case 11:
            std::shuffle(d.records.begin(), d.records.end(), rng);
            break;
        case 12:
            r.id = freshId();
            break;
        case 13: { // a second active record at a path: refused
            mc::Record twin = r;
            twin.id = freshId();
            twin.status = mc::RecordStatus::active;
            r.status = mc::RecordStatus::active;
            d.records.push_back(twin);
            break;
        }
        case 14: // a second record with an id: refused
            d.records.push_back(r);
            d.records.back().status = mc::RecordStatus::superseded;
            break;
        default:
            r.path = rng() % 2 ? "bad path!" : "a//b";
            break;
        }
    }
};

TEST_F(StoreDifferential, RandomSequencesLeaveTheSameRows) {
    const mc::Time now = wholeSecondsNow();
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        int nextId = 0;
        startFrom(mc::Document{});
        bool ok = true;
        for (int step = 0; step < 30 && ok; ++step) {
            const std::string name = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const unsigned roll = rng() % 20;
            const unsigned changeSeed = rng();
            // The change draws from its own generator, so that both stores (and a second run over the
            // whole memory) make the same change of the same document.
            const Change change = [changeSeed, now, &nextId](mc::Document& d) -> mc::Result<void> {
                std::mt19937 own(changeSeed);
                int ids = nextId;
                Mutator mutator{own, ids, now};
                for (unsigned n = 1 + own() % 3; n > 0; --n)
                    mutator.change(d);
                if (own() % 25 == 0)
                    return mc::failedWith(mc::MemoryError::Code::recordNotFound, "test");
                return {};
            };
            if (roll == 0) { // an active record's expiry passes behind the stores' backs
                onBoth("UPDATE memory_records SET expires_at = ?1 WHERE rowid = (SELECT min(rowid) FROM "
                       "memory_records WHERE status = 'active');",
                       mc::memoryDateText(now - std::chrono::days(1)));
                ok = compare(name + " load", Call::load, {}, {});
            } else if (roll == 1) {
                mc::Document saved;
                Mutator mutator{rng, nextId, now};
                for (int n = 0; n < 4; ++n)
                    mutator.change(saved);
                ok = compare(name + " save", Call::save, {}, {}, saved);
            } else if (roll < 12) {
                ok = compare(name + " update", Call::update, {}, change);
            } else {
                mc::Selection selection;
                for (unsigned n = 1 + rng() % 3; n > 0; --n)
                    selection.paths.push_back(Mutator::normalized(Mutator::pathPool()[rng() % 9]));
                if (rng() % 3 == 0)
                    selection.target = rng() % 2 ? "ID-1" : "a/b";
                selection.withLinks = rng() % 2;
                ok = compare(name + " scoped update", Call::updateSelected, selection, change) &&
                     compare(name + " read", Call::read, selection, {});
            }
            nextId += 10;
        }
        if (!ok)
            break; // one seed's report is enough
    }
}

} // namespace
