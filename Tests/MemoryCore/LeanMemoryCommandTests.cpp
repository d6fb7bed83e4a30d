/*
 * Runs the same memory commands through two entries, `runLeanMemoryCommand` and
 * `runMemoryCommand`, and checks both against the statuses and texts written down in `cases`.
 * `check` seeds one memory, copies it so that each entry has its own, and replays a case's steps
 * in order, so later steps see what earlier ones changed. What a run prints is caught in a
 * `Printed`; folders, fresh ids and dates of the run are masked before it is compared. The last
 * two tests cover commands the lean entry declines, where it must return no status and print
 * nothing.
 */
#include "Console.h"
#include "Lean/LeanConsole.h"
#include "Lean/LeanMemoryCommand.h"
#include "MemoryCommand.h"
#include "MemoryCore/Location.h"
#include "Projects/MemoryDates.h"
#include "Projects/ProjectMemoryStore.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::test;
using ProjectMemoryStore::Record;
using ProjectMemoryStore::RecordStatus;

namespace {

namespace fs = std::filesystem;

// One command line after "memory"; `input` is standard input when given, else the input is a terminal.
// `printed` is standard output and standard error, in that order.
struct Step {
    std::vector<std::string> arguments;
    // An empty string is not the same as no input: "write notes/empty" with "" succeeds, while
    // "write notes/x" at a terminal gets the usage text.
    std::optional<std::string> input = std::nullopt;
    // The expected exit status also tells which stream `printed` belongs to: standard output for
    // 0, standard error otherwise.
    int status = 0;
    std::string printed = {};
};

// The steps share one seeded memory and depend on their order. A second "add notes/new" fails only
// because the first one succeeded.
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// What one run left behind. The status starts at -1, which no step expects, so a run that never
// set it cannot pass by chance.
struct Printed {
    int status = -1;
    std::string out;
    std::string err;

    // The streams are compared separately, so the right text on the wrong stream still fails.
    bool operator==(const Printed&) const = default;
};

// GoogleTest finds this by its name and the namespace of `Printed`, and then shows a failed
// comparison as readable text instead of raw bytes.
void PrintTo(const Printed& run, std::ostream* stream) {
    *stream << "status " << run.status << "\n--- out\n" << run.out << "--- err\n" << run.err;
}

// `alpha` and `beta` share their first eight digits, and so do `gammaOld` and `gammaNew`, so that
// a short prefix can match two records. The expected texts below repeat these ids in full and must
// change along with them.
const char* const alpha = "11111111-aaaa-4aaa-8aaa-000000000001";
const char* const beta = "11111111-bbbb-4bbb-8bbb-000000000002";
const char* const gammaOld = "22222222-cccc-4ccc-8ccc-000000000003";
const char* const gammaNew = "22222222-dddd-4ddd-8ddd-000000000004";
const char* const compacted = "33333333-eeee-4eee-8eee-000000000005";
const char* const korean = "44444444-ffff-4fff-8fff-000000000006";
const char* const topics = "abcdef00-0000-4000-8000-000000000007";

// The text must be a date that `parseMemoryISODate` accepts, as the result is used without asking
// whether there is one.
QDateTime at(const char* text) {
    return *parseMemoryISODate(QString::fromLatin1(text));
}

// Fills only what every seeded record needs. Tags, expiry, status and the links between records
// keep their defaults until `seedDocument` sets them.
Record record(const char* id, const QString& path, const QString& content, const char* updated) {
    Record result;
    result.id = QString::fromLatin1(id);
    result.path = path;
    result.content = content;
    result.createdAt = at("2025-01-01T00:00:00Z");
    result.updatedAt = at(updated);
    return result;
}

// A small memory with a record of every kind the commands treat apart: tagged, expired, superseded and
// its replacement (sharing an id prefix with nothing else), compacted, non-ASCII, and the topic list.
ProjectMemoryStore::Document seedDocument() {
    ProjectMemoryStore::Document document;
    // The index is free text and need not match the records: it names notes/ab, for which no
    // record exists, and several paths that differ from notes/a by one character.
    document.index = "# Rules\n- notes/a\n  - notes/ab\n- notes/aé\n- notes/a𠀀\n- notes/a.\nSee `notes/b` "
                     "first.\n- korean/memo 한국어 ✓";
    Record a = record(alpha, "notes/a", "Alpha note", "2025-01-02T00:00:00Z");
    a.tags = {"x", "y"};
    // This date must lie ahead of the day the tests run, since the expected output shows the
    // record as active although it has an expiry.
    a.expiresAt = at("2099-01-01T00:00:00Z");
    Record b = record(beta, "notes/b", "Beta, expired", "2025-01-03T00:00:00Z");
    // Nothing but this past date marks the record as expired; its status is left alone. A plain
    // read of notes/b therefore finds nothing, while "--all" prints it with "status: expired".
    b.expiresAt = at("2025-06-01T00:00:00Z");
    Record oldGamma = record(gammaOld, "notes/c", "Gamma v1", "2025-01-04T00:00:00Z");
    oldGamma.status = RecordStatus::superseded;
    // The two versions share the path notes/c and point at each other, old to new here and new to
    // old below. "read notes/c" prints only the newer one, and "--all" prints both, newer first.
    oldGamma.supersededBy = QString::fromLatin1(gammaNew);
    Record newGamma = record(gammaNew, "notes/c", "Gamma v2", "2025-01-05T00:00:00Z");
    newGamma.supersedes = QString::fromLatin1(gammaOld);
    Record compact = record(compacted, "topics/compact", "Summary", "2025-01-06T00:00:00Z");
    // A plain read prints the summary under a "// compacted" line, while "--full" prints this text
    // instead. Its second paragraph also lets the append steps try a note that is present only
    // here.
    compact.archivedContent = "Full one\n\nFull two";
    compact.isCompacted = true;
    Record hangul = record(korean, "korean/memo", "한국어 내용 ✓ 🎉\n\n두 번째 문단", "2025-01-07T00:00:00Z");
    // The third number is not an ASCII digit, yet it must be recognised as a list number. After
    // "recent-topic New topic" the line comes back as "4. Arabic-numbered topic", and the fourth
    // topic has dropped off the list of four.
    Record list = record(topics, "recent_conversation_topics",
                         "1. First topic\n2. Second topic\n٣. Arabic-numbered topic\n4. Fourth topic",
                         "2025-01-08T00:00:00Z");
    document.records = {a, b, oldGamma, newGamma, compact, hangul, list};
    return document;
}

// Bytes that are not UTF-8 become replacement characters here, so the full program's entry never
// sees them raw.
QString encoded(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Reads the rows of every table of every database under `home`, normalised where two runs of one change
// must differ: fresh record ids, the dates of this run, and the legacy topic table's own clock.
class Snapshot {
public:
    // `from` and `to` are the first and last date, both included, that count as written by this
    // run. They must have the form of the stored dates, because they are compared as text.
    Snapshot(const std::set<std::string>& knownIds, std::string from, std::string to)
        : m_knownIds(knownIds), m_from(std::move(from)), m_to(std::move(to)) {}

    // Masks the text in two passes, first ids and then dates. Each pass copies the stretches
    // between matches and puts either the placeholder or the match itself in between.
    std::string text(const std::string& value) const {
        // The seeded ids fit this pattern as well, so it is `m_knownIds`, not the pattern, that
        // keeps them readable.
        static const QRegularExpression uuid(
            "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        static const QRegularExpression date("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z");
        QString result = encoded(value);
        // The pattern is held by address so that the loop can tell below which of the two passes
        // it is in. The placeholders contain nothing that either pattern matches.
        for (const auto& [pattern, placeholder] :
             {std::pair{&uuid, QStringLiteral("<new id>")}, std::pair{&date, QStringLiteral("<now>")}}) {
            QString replaced;
            qsizetype last = 0;
            for (auto it = pattern->globalMatch(result); it.hasNext();) {
                const auto match = it.next();
                replaced += result.mid(last, match.capturedStart() - last);
                const std::string found = match.captured().toStdString();
                // An id is fresh when it was not seeded. Dates have a fixed width from year to
                // second, so their text order is their time order: a seeded "2025-01-02T00:00:00Z"
                // sorts before `m_from` and stays, while a date from this run is replaced.
                const bool fresh =
                    pattern == &uuid ? !m_knownIds.contains(found) : found >= m_from && found <= m_to;
                replaced += fresh ? placeholder : match.captured();
                last = match.capturedEnd();
            }
            // Adds what follows the last match. Without a match `last` is still 0 and the text
            // comes back unchanged.
            result = replaced + result.mid(last);
        }
        return result.toStdString();
    }

    // The keys are paths relative to `home`, so they stay the same wherever the data folder lies.
    std::map<std::string, std::vector<std::string>> databases(const fs::path& home) const {
        std::map<std::string, std::vector<std::string>> found;
        // The directory iterator would throw for a folder that does not exist, so a missing one
        // counts as having no databases.
        if (!fs::exists(home))
            return found;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            if (entry.path().extension() == ".sqlite")
                found[fs::relative(entry.path(), home).string()] = rows(entry.path());
        }
        return found;
    }

private:
    // Turns one database into lines: the schema first, then its version, then the rows of each
    // table. Each row line begins with its table's name, which callers can look for.
    std::vector<std::string> rows(const fs::path& file) const {
        sqlite3* db = nullptr;
        std::vector<std::string> lines;
        // Opened read-only, so that looking at a database cannot create or change it.
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a connection even when opening fails, and it has to be
            // closed all the same. Closing a null one does nothing.
            sqlite3_close(db);
            return {"(unreadable)"};
        }
        std::vector<std::string> tables;
        // The order by name keeps the lines the same when two databases created their tables in a
        // different order.
        query(db, "SELECT name, sql FROM sqlite_master ORDER BY name;",
              [&](const std::vector<std::string>& row) {
                  lines.push_back("schema " + row[0] + ": " + row[1]);
                  // The table names are collected first and read afterwards. Indexes have other
                  // SQL, and the ones SQLite makes by itself have none, which `query` reports as
                  // "NULL"; neither is taken for a table.
                  if (row[1].starts_with("CREATE TABLE"))
                      tables.push_back(row[0]);
              });
        query(db, "PRAGMA user_version;", [&](const auto& row) { lines.push_back("version " + row[0]); });
        for (const std::string& table : tables) {
            std::vector<std::string> tableRows;
            query(db, "SELECT * FROM \"" + table + "\";", [&](const std::vector<std::string>& row) {
                std::string line = table;
                for (std::size_t i = 0; i < row.size(); ++i) {
                    // The topic table stamps its rows with the database's clock when it writes them.
                    const bool topicClock = table == "memory_topics" && i == 6;
                    // Masking happens value by value, before the rows are sorted.
                    line += " | " + (topicClock ? std::string("<clock>") : text(row[i]));
                }
                tableRows.push_back(line);
            });
            // SQLite promises no row order without ORDER BY. Sorting the masked lines also keeps
            // fresh random ids from deciding the order.
            std::sort(tableRows.begin(), tableRows.end());
            lines.insert(lines.end(), tableRows.begin(), tableRows.end());
        }
        sqlite3_close(db);
        return lines;
    }

    // Returns nothing because ASSERT can only leave a void function. A failed statement is
    // reported, `each` is not called, and the caller goes on with the next query.
    static void query(sqlite3* db, const std::string& sql,
                      const std::function<void(const std::vector<std::string>&)>& each) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // The text is fetched before its length, since `sqlite3_column_bytes` then counts
                // the bytes of that converted text. The pointer lasts only until the next step, so
                // the value is copied, with its length in case it holds a zero byte.
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row.push_back(value ? std::string(value, std::size_t(sqlite3_column_bytes(statement, i)))
                                    : std::string("NULL"));
            }
            each(row);
        }
        // The statement has to be gone before `rows` closes the connection, because
        // `sqlite3_close` refuses while one is left.
        sqlite3_finalize(statement);
    }

    // Held as a copy, so a snapshot may be built from a temporary set, as the last test does.
    std::set<std::string> m_knownIds;
    std::string m_from;
    std::string m_to;
};

// Gives each entry its own data folder but one common project, so the two runs start alike and
// cannot disturb each other. `check` is the way in for tables of steps; the hand-over tests call
// `runLean` directly.
class LeanMemoryCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        const fs::path root = env.root().toStdString();
        fullHome = root / "full";
        leanHome = root / "lean";
        project = root / "project";
        fs::create_directories(project);
        fs::create_directories(fullHome);
        fs::create_directories(leanHome);
    }

    // The variable holds for the whole process and both entries run in it, so it has to be set
    // again before each run. `runFull` and `runLean` do so themselves.
    void useHome(const fs::path& home) {
        env.setVariable("XDG_DATA_HOME", QByteArray::fromStdString(home.string()));
    }

    // The same memory under both data folders, ids included.
    void seed() {
        useHome(fullHome);
        // The seed is written once and then copied as files, so both entries start from the same
        // bytes.
        const auto saved = ProjectMemoryStore::save(seedDocument(), QString::fromStdString(project.string()));
        // A failure here leaves only this function. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so as not to go on with an empty memory.
        ASSERT_TRUE(saved.has_value()) << saved.error().description().toStdString();
        fs::copy(fullHome, leanHome, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // The path a run prints names its own data folder and the project's key, which differ from run to
    // run.
    std::string withoutFolders(std::string text, const fs::path& home) const {
        // The data folder goes first and the key second, which turns a printed path into
        // "<data>/Corvane/Projects/<project>/project.sqlite".
        for (const auto& [name, placeholder] :
             {std::pair{home.string(), "<data>"},
              std::pair{memorycore::ProjectLocation::of(project.string()).key, "<project>"}}) {
            // The search goes on from the start of the placeholder just written, which is sound
            // because no placeholder contains the name it replaces. The name must not be empty, or
            // the loop would never end.
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
                text.replace(at, name.size(), placeholder);
        }
        return text;
    }

    // The test's project, unless the step names the global memory (where "--project" is a plain word).
    std::vector<std::string> projectArguments(const Step& step) const {
        // Where a step has its own "--project", that one comes after the test's and wins, so
        // "/nowhere/else" finds no notes/a. A trailing "--project" without a value leaves the
        // test's project in force.
        if (std::find(step.arguments.begin(), step.arguments.end(), "--global") != step.arguments.end())
            return {};
        return {"--project", project.string()};
    }

    // Through the full program's entry, which runs these commands with the same code.
    Printed runFull(const Step& step) {
        useHome(fullHome);
        Printed run;
        // The first two callbacks receive text without its line end and add it here. They write
        // into `run` by reference, so it is declared before the console and outlives it.
        Console console{
            [&run](const QString& text) { run.out += text.toStdString() + "\n"; },
            [&run](const QString& text) { run.err += text.toStdString() + "\n"; },
            [&step] { return !step.input.has_value(); },
            [&step] { return QByteArray::fromStdString(step.input.value_or("")); },
            {},
        };
        QStringList arguments;
        // The project comes before the step's own arguments, in the same order as in `runLean`.
        for (const std::string& argument : projectArguments(step))
            arguments << encoded(argument);
        for (const std::string& argument : step.arguments)
            arguments << encoded(argument);
        run.status = runMemoryCommand(arguments, console);
        // Only standard output is cleaned of folders, so an error text that named one would fail
        // the comparison.
        run.out = withoutFolders(run.out, fullHome);
        return run;
    }

    // An empty result means that the lean entry handed the command over instead of running it.
    // That is a failure in `check` and the wanted outcome in the hand-over tests.
    std::optional<Printed> runLean(const Step& step) {
        useHome(leanHome);
        Printed run;
        // Unlike the first two, the fifth callback takes text as it is and adds no line end. Both
        // kinds of output gather in `run.out`, in the order they are written.
        LeanConsole console{
            [&run](std::string_view text) { (run.out += text) += "\n"; },
            [&run](std::string_view text) { (run.err += text) += "\n"; },
            [&step] { return !step.input.has_value(); },
            [&step] { return step.input.value_or(""); },
            [&run](std::string_view text) { run.out += text; },
            {},
            {},
        };
        std::vector<std::string> arguments = projectArguments(step);
        arguments.insert(arguments.end(), step.arguments.begin(), step.arguments.end());
        const auto status = runLeanMemoryCommand(arguments, console);
        if (!status) {
            // Whoever takes over will print the whole answer, so text already written here would
            // appear in front of it.
            EXPECT_EQ(run.out + run.err, "") << "a hand-over prints nothing";
            return std::nullopt;
        }
        run.status = *status;
        run.out = withoutFolders(run.out, leanHome);
        return run;
    }

    // Runs every step through this code's entry and through the full program's, each on its own copy of
    // the seeded memory, and checks what both print.
    void check(const Case& testCase) {
        SCOPED_TRACE(testCase.name);
        // Both folders are cleared, so that no case sees what an earlier one changed.
        fs::remove_all(fullHome);
        fs::remove_all(leanHome);
        ASSERT_NO_FATAL_FAILURE(seed());
        // These ids stay readable in the compared text, so a step that prints the wrong seeded
        // record fails. Any other id becomes "<new id>".
        std::set<std::string> known{alpha, beta, gammaOld, gammaNew, compacted, korean, topics};
        // Taken once, before the first step, because a later step may print a date that an earlier
        // one wrote. Dates are stored in whole seconds, and the spare second covers the part that
        // is cut off.
        const std::string from = memoryDateText(memoryNow().addSecs(-1)).toStdString();
        for (const Step& step : testCase.steps) {
            const Printed full = runFull(step);
            const auto lean = runLean(step);
            // The result is used without a further check below, so a hand-over ends the case here.
            // The later steps would build on a change that the lean entry never made.
            ASSERT_TRUE(lean.has_value()) << "handed over: " << step.arguments.front();
            // The upper bound is taken anew after both runs of the step, so that dates they have
            // just written fall inside it.
            const Snapshot snapshot(known, from, memoryDateText(memoryNow().addSecs(1)).toStdString());
            const bool succeeds = step.status == 0;
            // The stream that is not expected must be empty: a failing step may print nothing on
            // standard output, and a succeeding one nothing on standard error.
            const Printed expected{step.status, succeeds ? step.printed : "", succeeds ? "" : step.printed};
            // Both entries are held against the same expected text rather than against each other,
            // so a mistake they share is caught too.
            for (const auto& [run, entry] : {std::pair{*lean, "lean"}, std::pair{full, "full program"}}) {
                // A mismatch is recorded and the case goes on, so one run reports both entries and
                // the later steps. The extra parentheses keep the commas in the braces from
                // splitting the macro's arguments.
                EXPECT_EQ((Printed{run.status, snapshot.text(run.out), snapshot.text(run.err)}), expected)
                    << "step " << step.arguments.front() << " through the " << entry << " entry";
            }
        }
    }

    fs::path fullHome;
    fs::path leanHome;
    // One folder for both entries, so its key is the same in both data folders and the copied
    // database is found under it.
    fs::path project;
};

// A heading mark, 30 repeats of five graphemes and a second line. The expected topic drops the
// mark and the second line, keeps 137 of the 150 graphemes and ends in "...", 140 in all. Accents,
// emoji and Hangul take different numbers of bytes, so cutting by bytes or UTF-16 units would give
// another text. It stands before `cases`, which copies it while being set up.
const std::string longTopic = [] {
    std::string text = "## ";
    for (int i = 0; i < 30; ++i)
        text += "e\xCC\x81 🎉한 ";
    return text + "\nsecond line";
}();

// Each case starts from a fresh `seedDocument`. Ids, dates and folders that vary between runs are
// written as the placeholders that `Snapshot` and `withoutFolders` put in. Several results rest on
// how the seeded records relate: "read 11111111" prints notes/a, because the other record with
// that prefix has expired, while "read 22222222 --all" is ambiguous, because "--all" brings the
// superseded version back in. A new step can change what the ones after it should print, as with
// the list of recent topics.
const Case cases[] = {
    {"read by path, history, full text and Korean",
     {{{"read", "notes/a"},
       std::nullopt,
       0,
       "# notes/a\nid: 11111111-aaaa-4aaa-8aaa-000000000001\nstatus: active\ntags: x, y\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-02T00:00:00Z\nexpires_at: "
       "2099-01-01T00:00:00Z\nsupersedes: none\nsuperseded_by: none\n\nAlpha note\n"},
      {{"read", "notes/a.md", "--full"},
       std::nullopt,
       0,
       "# notes/a\nid: 11111111-aaaa-4aaa-8aaa-000000000001\nstatus: active\ntags: x, y\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-02T00:00:00Z\nexpires_at: "
       "2099-01-01T00:00:00Z\nsupersedes: none\nsuperseded_by: none\n\nAlpha note\n"},
      {{"read", "notes/c", "--all"},
       std::nullopt,
       0,
       "# notes/c\nid: 22222222-dddd-4ddd-8ddd-000000000004\nstatus: active\ntags: (none)\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-05T00:00:00Z\nexpires_at: never\nsupersedes: "
       "22222222-cccc-4ccc-8ccc-000000000003\nsuperseded_by: none\n\nGamma v2\n\n---\n\n# notes/c\nid: "
       "22222222-cccc-4ccc-8ccc-000000000003\nstatus: superseded\ntags: (none)\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-04T00:00:00Z\nexpires_at: never\nsupersedes: "
       "none\nsuperseded_by: 22222222-dddd-4ddd-8ddd-000000000004\n\nGamma v1\n"},
      {{"read", "--all", "notes/c", "--full"},
       std::nullopt,
       0,
       "# notes/c\nid: 22222222-dddd-4ddd-8ddd-000000000004\nstatus: active\ntags: (none)\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-05T00:00:00Z\nexpires_at: never\nsupersedes: "
       "22222222-cccc-4ccc-8ccc-000000000003\nsuperseded_by: none\n\nGamma v2\n\n---\n\n# notes/c\nid: "
       "22222222-cccc-4ccc-8ccc-000000000003\nstatus: superseded\ntags: (none)\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-04T00:00:00Z\nexpires_at: never\nsupersedes: "
       "none\nsuperseded_by: 22222222-dddd-4ddd-8ddd-000000000004\n\nGamma v1\n"},
      {{"read", "topics/compact"},
       std::nullopt,
       0,
       "# topics/compact\nid: 33333333-eeee-4eee-8eee-000000000005\nstatus: active\ntags: "
       "(none)\ncreated_at: 2025-01-01T00:00:00Z\nupdated_at: 2025-01-06T00:00:00Z\nexpires_at: "
       "never\nsupersedes: none\nsuperseded_by: none\n\n// compacted\nSummary\n"},
      {{"read", "topics/compact", "--full"},
       std::nullopt,
       0,
       "# topics/compact\nid: 33333333-eeee-4eee-8eee-000000000005\nstatus: active\ntags: "
       "(none)\ncreated_at: 2025-01-01T00:00:00Z\nupdated_at: 2025-01-06T00:00:00Z\nexpires_at: "
       "never\nsupersedes: none\nsuperseded_by: none\n\nFull one\n\nFull two\n"},
      {{"read", "korean/memo"},
       std::nullopt,
       0,
       "# korean/memo\nid: 44444444-ffff-4fff-8fff-000000000006\nstatus: active\ntags: (none)\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-07T00:00:00Z\nexpires_at: never\nsupersedes: "
       "none\nsuperseded_by: none\n\n한국어 내용 ✓ 🎉\n\n두 번째 문단\n"},
      {{"read", "recent_conversation_topics"},
       std::nullopt,
       0,
       "# recent_conversation_topics\nid: abcdef00-0000-4000-8000-000000000007\nstatus: active\ntags: "
       "(none)\ncreated_at: 2025-01-01T00:00:00Z\nupdated_at: 2025-01-08T00:00:00Z\nexpires_at: "
       "never\nsupersedes: none\nsuperseded_by: none\n\n1. First topic\n2. Second topic\n٣. Arabic-numbered "
       "topic\n4. Fourth topic\n"}}},
    {"read by id prefix and its failures",
     {{{"read", "11111111"},
       std::nullopt,
       0,
       "# notes/a\nid: 11111111-aaaa-4aaa-8aaa-000000000001\nstatus: active\ntags: x, y\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-02T00:00:00Z\nexpires_at: "
       "2099-01-01T00:00:00Z\nsupersedes: none\nsuperseded_by: none\n\nAlpha note\n"},
      {{"read", "11111111-A"},
       std::nullopt,
       0,
       "# notes/a\nid: 11111111-aaaa-4aaa-8aaa-000000000001\nstatus: active\ntags: x, y\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-02T00:00:00Z\nexpires_at: "
       "2099-01-01T00:00:00Z\nsupersedes: none\nsuperseded_by: none\n\nAlpha note\n"},
      {{"read", "  11111111-aaaa  "},
       std::nullopt,
       0,
       "# notes/a\nid: 11111111-aaaa-4aaa-8aaa-000000000001\nstatus: active\ntags: x, y\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-02T00:00:00Z\nexpires_at: "
       "2099-01-01T00:00:00Z\nsupersedes: none\nsuperseded_by: none\n\nAlpha note\n"},
      {{"read", "22222222"},
       std::nullopt,
       0,
       "# notes/c\nid: 22222222-dddd-4ddd-8ddd-000000000004\nstatus: active\ntags: (none)\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-05T00:00:00Z\nexpires_at: never\nsupersedes: "
       "22222222-cccc-4ccc-8ccc-000000000003\nsuperseded_by: none\n\nGamma v2\n"},
      {{"read", "22222222", "--all"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record identifier is ambiguous: 22222222. Use a longer id or "
       "exact path.\n"},
      {{"read", "notes/b"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record not found: notes/b\n"},
      {{"read", "notes/b", "--all"},
       std::nullopt,
       0,
       "# notes/b\nid: 11111111-bbbb-4bbb-8bbb-000000000002\nstatus: expired\ntags: (none)\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-03T00:00:00Z\nexpires_at: "
       "2025-06-01T00:00:00Z\nsupersedes: none\nsuperseded_by: none\n\nBeta, expired\n"},
      {{"read", "   "}, std::nullopt, 1, "Memory command failed: Project memory record not found:    \n"},
      {{"read", "nothing/here"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record not found: nothing/here\n"},
      {{"read"},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory read <path-or-id> [--all] [--full]\n"},
      {{"read", "--full"},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory read <path-or-id> [--all] [--full]\n"}}},
    {"add with tags, expiry, standard input and failures",
     {{{"add", "notes/new", "Hello", " world ", "--tags", "b,a,,A", "--tag", "c", "--expires",
        "2030-01-01T05:00:00+02:00"},
       std::nullopt,
       0,
       "Added memory record <new id> at notes/new\n"},
      {{"add", "notes/new", "again"},
       std::nullopt,
       1,
       "Memory command failed: An active memory record already exists at path: notes/new. Use memory update "
       "or memory supersede.\n"},
      {{"add", "notes/a.md", "again"},
       std::nullopt,
       1,
       "Memory command failed: An active memory record already exists at path: notes/a. Use memory update or "
       "memory supersede.\n"},
      {{"add", "bad path!", "text"},
       std::nullopt,
       1,
       "Memory command failed: Memory paths must contain slash-separated segments using only letters, "
       "numbers, hyphen, and underscore.\n"},
      {{"add", "notes/blank", "   "},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory add <path> <content> [--tags <a,b>] [--expires "
       "<ISO-8601>]\n"},
      {{"add", "notes/blank"}, "   \n", 1, "Memory command failed: Memory record content cannot be empty.\n"},
      {{"add", "notes/piped"},
       "\xEF\xBB\xBF from standard input \n",
       0,
       "Added memory record <new id> at notes/piped\n"},
      {{"add", "notes/undecodable"},
       "ab\xFF"
       "",
       1,
       "Memory command failed: Memory record content cannot be empty.\n"},
      {{"add", "notes/date", "x", "--expires", "2026-02-30T00:00:00Z"},
       std::nullopt,
       1,
       "Memory command failed: --expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z\n"},
      {{"add", "notes/date", "x", "--expires", "2026-09-30T00:00:00"},
       std::nullopt,
       1,
       "Memory command failed: --expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z\n"},
      {{"add", "notes/date", "x", "--expires", "9999-12-31T23:30:00-01:00"},
       std::nullopt,
       1,
       "Memory command failed: --expires must fall in the years 1 to 9999 in UTC, for example "
       "2026-09-30T00:00:00Z\n"},
      {{"add", "notes/date", "x", "--expires", "2026-09-30T24:00:00-05:00"},
       std::nullopt,
       1,
       "Memory command failed: --expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z\n"},
      {{"add", "notes/trailing", "x", "--expires"},
       std::nullopt,
       0,
       "Added memory record <new id> at notes/trailing\n"},
      {{"add", "새/경로", "내용 🎉", "--tag", "태그,태그"},
       std::nullopt,
       1,
       "Memory command failed: Memory paths must contain slash-separated segments using only letters, "
       "numbers, hyphen, and underscore.\n"},
      {{"add"},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory add <path> <content> [--tags <a,b>] [--expires "
       "<ISO-8601>]\n"}}},
    {"update in place",
     {{{"update", "notes/a", "Refined", "--tags", ""},
       std::nullopt,
       0,
       "Updated memory record 11111111-aaaa-4aaa-8aaa-000000000001 at notes/a\n"},
      {{"update", "notes/a"},
       std::nullopt,
       1,
       "Memory command failed: Update requires content, tags, expiry, or --clear-expiry.\n"},
      {{"update", "notes/a", "--clear-expiry", "--expires", "2031-01-01T00:00:00Z"},
       std::nullopt,
       0,
       "Updated memory record 11111111-aaaa-4aaa-8aaa-000000000001 at notes/a\n"},
      {{"update", "notes/b", "--expires", "2031-01-01T00:00:00Z"},
       std::nullopt,
       0,
       "Updated memory record 11111111-bbbb-4bbb-8bbb-000000000002 at notes/b\n"},
      {{"update", "22222222-c", "x"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record not found: 22222222-c\n"},
      {{"update", "topics/compact", "New text"},
       std::nullopt,
       0,
       "Updated memory record 33333333-eeee-4eee-8eee-000000000005 at topics/compact\n"},
      {{"update", "11111111", "x"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record identifier is ambiguous: 11111111. Use a longer id or "
       "exact path.\n"},
      {{"update", "korean/memo"},
       "  새 내용  ",
       0,
       "Updated memory record 44444444-ffff-4fff-8fff-000000000006 at korean/memo\n"},
      {{"update", "notes/c", "  "},
       std::nullopt,
       1,
       "Memory command failed: Update requires content, tags, expiry, or --clear-expiry.\n"},
      {{"update", "notes/c", "--tags"},
       std::nullopt,
       0,
       "Updated memory record 22222222-dddd-4ddd-8ddd-000000000004 at notes/c\n"},
      {{"update"},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory update <path-or-id> [content] [--tags <a,b>] "
       "[--expires <ISO-8601>]\n"}}},
    {"supersede",
     {{{"supersede", "notes/a", "Replacement", "--tags", "t"},
       std::nullopt,
       0,
       "Superseded memory with record <new id> at notes/a\n"},
      {{"supersede", "notes/a", "Again"},
       std::nullopt,
       0,
       "Superseded memory with record <new id> at notes/a\n"},
      {{"supersede", "22222222-c", "x"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record not found: 22222222-c\n"},
      {{"supersede", "notes/c", "Moved", "--path", "notes/moved.md", "--expires", "2030-01-01T00:00:00Z"},
       std::nullopt,
       0,
       "Superseded memory with record <new id> at notes/moved\n"},
      {{"supersede", "notes/moved", "x", "--path", "topics/compact"},
       std::nullopt,
       1,
       "Memory command failed: An active memory record already exists at path: topics/compact. Use memory "
       "update or memory supersede.\n"},
      {{"supersede", "notes/moved", "x", "--path", "bad path"},
       std::nullopt,
       1,
       "Memory command failed: Memory paths must contain slash-separated segments using only letters, "
       "numbers, hyphen, and underscore.\n"},
      {{"supersede", "notes/b", "   "},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory supersede <path-or-id> <content> [--path <new-path>] "
       "[--tags <a,b>]\n"},
      {{"supersede", "notes/moved", "Last", "--path"},
       std::nullopt,
       0,
       "Superseded memory with record <new id> at notes/moved\n"},
      {{"supersede", "notes/b"}, "Beta again", 0, "Superseded memory with record <new id> at notes/b\n"}}},
    {"delete",
     {{{"delete", "notes/a"}, std::nullopt, 0, ""},
      {{"delete", "22222222-d"}, std::nullopt, 0, ""},
      {{"delete", "notes/c"}, std::nullopt, 0, ""},
      {{"delete", "nothing"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record not found: nothing\n"},
      {{"delete", "notes/b"}, std::nullopt, 0, ""},
      {{"delete"},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory delete <path-or-id>\n"}}},
    {"topic commands",
     {{{"append", "notes/a", "Second paragraph"}, std::nullopt, 0, ""},
      {{"append", "notes/a", "Second paragraph"},
       std::nullopt,
       1,
       "Memory command failed: Project memory topic already contains the same note: notes/a. Nothing was "
       "appended; use memory write to revise it.\n"},
      {{"append", "topics/compact", "Full two"},
       std::nullopt,
       1,
       "Memory command failed: Project memory topic already contains the same note: topics/compact. Nothing "
       "was appended; use memory write to revise it.\n"},
      {{"append", "topics/compact", "More"}, std::nullopt, 0, ""},
      {{"append", "fresh/topic", "First"}, std::nullopt, 0, ""},
      {{"append", "notes/a", "   "},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory append <topic> <text>\n"},
      {{"compact", "notes/a", "Short"}, std::nullopt, 0, ""},
      {{"compact", "notes/a", "Shorter"}, std::nullopt, 0, ""},
      {{"compact", "missing/topic", "x"},
       std::nullopt,
       1,
       "Memory command failed: Project memory topic not found: missing/topic\n"},
      {{"write", "notes/c", "  rewritten  "}, std::nullopt, 0, ""},
      {{"write", "notes/empty"}, "", 0, ""},
      {{"write", "bad topic!", "x"},
       std::nullopt,
       1,
       "Memory command failed: Memory paths must contain slash-separated segments using only letters, "
       "numbers, hyphen, and underscore.\n"},
      {{"write", "notes/x"},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory write <topic> <text>\n"},
      {{"append"},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory append <topic> <text>\n"}}},
    {"recent topics",
     {{{"recent-topic", "New topic"},
       std::nullopt,
       0,
       "1. New topic\n2. First topic\n3. Second topic\n4. Arabic-numbered topic\n"},
      {{"recent-topic", "  ## **SECOND TOPIC**  ", "\n", "ignored"},
       std::nullopt,
       0,
       "1. SECOND TOPIC\n2. New topic\n3. First topic\n4. Arabic-numbered topic\n"},
      {{"recent-topic"},
       "\n\n  > Piped   topic\t here \n",
       0,
       "1. Piped topic here\n2. SECOND TOPIC\n3. New topic\n4. First topic\n"},
      {{"recent-topic", "Arabic-numbered topic"},
       std::nullopt,
       0,
       "1. Arabic-numbered topic\n2. Piped topic here\n3. SECOND TOPIC\n4. New topic\n"},
      {{"recent-topic", longTopic},
       std::nullopt,
       0,
       "1. é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é "
       "🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é ...\n2. Arabic-numbered topic\n3. "
       "Piped topic here\n4. SECOND TOPIC\n"},
      {{"recent-topic", "###"},
       std::nullopt,
       0,
       "1. ###\n2. é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 "
       "é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é 🎉한 é ...\n3. Arabic-numbered "
       "topic\n4. Piped topic here\n"},
      {{"recent-topic", "   "},
       std::nullopt,
       1,
       "Memory command failed: Usage: CorvaneCLI memory recent-topic <topic>\n"},
      {{"recent-topic"},
       " \n ",
       1,
       "Memory command failed: Usage: CorvaneCLI memory recent-topic <topic>\n"}}},
    {"path and projects",
     {{{"path"}, std::nullopt, 0, "<data>/Corvane/Projects/<project>/project.sqlite\n"},
      {{"--global", "path"},
       std::nullopt,
       0,
       "<data>/Corvane/Projects/53d2efc2bb62a9e955b9be0a022738922b87a3fe0e3754336b36928bde96249f/"
       "project.sqlite\n"},
      {{"--global", "recent-topic", "Global topic"}, std::nullopt, 0, "1. Global topic\n"},
      {{"--global", "read", "recent_conversation_topics"},
       std::nullopt,
       0,
       "# recent_conversation_topics\nid: <new id>\nstatus: active\ntags: (none)\ncreated_at: "
       "<now>\nupdated_at: <now>\nexpires_at: never\nsupersedes: none\nsuperseded_by: none\n\n1. Global "
       "topic\n"},
      {{"read", "notes/a", "--project", "/nowhere/else"},
       std::nullopt,
       1,
       "Memory command failed: Project memory record not found: notes/a\n"},
      {{"read", "notes/a", "--project", "/nowhere/else", "--project", "."},
       std::nullopt,
       1,
       "Memory command failed: Project memory record not found: notes/a\n"},
      {{"read", "notes/a", "--project"},
       std::nullopt,
       0,
       "# notes/a\nid: 11111111-aaaa-4aaa-8aaa-000000000001\nstatus: active\ntags: x, y\ncreated_at: "
       "2025-01-01T00:00:00Z\nupdated_at: 2025-01-02T00:00:00Z\nexpires_at: "
       "2099-01-01T00:00:00Z\nsupersedes: none\nsuperseded_by: none\n\nAlpha note\n"}}},
};

TEST_F(LeanMemoryCommandTest, PrintsWhatAgentsRelyOn) {
    // An ASSERT that fails inside `check` leaves only that case, and the loop goes on with the
    // next.
    for (const Case& testCase : cases)
        check(testCase);
}

TEST_F(LeanMemoryCommandTest, HandsOverWhatItDoesNotHandleBeforePrintingAnything) {
    // A memory is in place, so a hand-over here is due to the arguments and not to missing data.
    ASSERT_NO_FATAL_FAILURE(seed());
    // One command the lean entry leaves to the full program, and two it would otherwise run but
    // for a byte that is not UTF-8.
    const std::vector<std::vector<std::string>> others = {
        {"import", "file.cvmem"},
        {"read", "notes/\xFF"},
        {"search", "\xFF"},
    };
    // `runLean` also checks that nothing was printed, so this line only needs to ask for the
    // missing status.
    for (const auto& arguments : others)
        EXPECT_FALSE(runLean(Step{arguments}).has_value()) << (arguments.empty() ? "" : arguments.front());
}

TEST_F(LeanMemoryCommandTest, HandsOverAMemoryWhoseOlderEncryptedFileWaits) {
    // A project never written here, with the older encrypted file the desktop key store must open.
    useHome(leanHome);
    // The old file is named after the project's key, so the key has to come from the same folder
    // that `runLean` passes as "--project".
    const auto location = ProjectMemoryStore::ProjectLocation::of(QString::fromStdString(project.string()));
    const fs::path legacy =
        leanHome / "Corvane" / "ProjectMemory" / (location.key.toStdString() + ".json.enc");
    fs::create_directories(legacy.parent_path());
    QFile file(QString::fromStdString(legacy.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes are no real encrypted memory. The lean entry is expected to decline without
    // having to read them.
    file.write("sealed");
    // Closing writes the bytes out before the first command looks at the folder.
    file.close();

    // The listings write as they read, so they must find out before their first byte.
    const fs::path exports = fs::path(env.root().toStdString()) / "exports";
    // The folder lies outside the data folder and starts empty, so whatever is in it afterwards
    // came from the export command.
    fs::create_directories(exports);
    // Commands that read, change, list and export are run in turn on one data folder, so each also
    // meets whatever the ones before it left there. None of them may take the missing database for
    // an empty memory.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"read", "notes/a"},
                                                      {"add", "notes/a", "text"},
                                                      {"recent-topic", "topic"},
                                                      {"topics"},
                                                      {"index"},
                                                      {"search", "text"},
                                                      {"export", (exports / "out.cvmem").string()}})
        EXPECT_FALSE(runLean(Step{arguments}).has_value()) << arguments.front();
    EXPECT_TRUE(fs::is_empty(exports)) << "no export file, not even a temporary one";
    // Only the start of each line matters below, so no ids are named and no date range is given.
    // With empty bounds no date counts as fresh.
    const Snapshot snapshot({}, "", "");
    // It is fine if no database was made, since the map is then empty. If there is one, it must
    // hold no records.
    for (const auto& [file, rows] : snapshot.databases(leanHome)) {
        for (const std::string& row : rows)
            EXPECT_FALSE(row.starts_with("memory_records")) << file << ": " << row;
    }
}

} // namespace
