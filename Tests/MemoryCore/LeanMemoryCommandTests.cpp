#include "Console.h"
#include "Lean/LeanConsole.h"
#include "Lean/LeanMemoryCommand.h"
#include "MemoryCommand.h"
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
struct Step {
    std::vector<std::string> arguments;
    std::optional<std::string> input = std::nullopt;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

struct Printed {
    int status = -1;
    std::string out;
    std::string err;

    bool operator==(const Printed&) const = default;
};

void PrintTo(const Printed& run, std::ostream* stream) {
    *stream << "status " << run.status << "\n--- out\n" << run.out << "--- err\n" << run.err;
}

const char* const alpha = "11111111-aaaa-4aaa-8aaa-000000000001";
const char* const beta = "11111111-bbbb-4bbb-8bbb-000000000002";
const char* const gammaOld = "22222222-cccc-4ccc-8ccc-000000000003";
const char* const gammaNew = "22222222-dddd-4ddd-8ddd-000000000004";
const char* const compacted = "33333333-eeee-4eee-8eee-000000000005";
const char* const korean = "44444444-ffff-4fff-8fff-000000000006";
const char* const topics = "abcdef00-0000-4000-8000-000000000007";

QDateTime at(const char* text) {
    return *parseMemoryISODate(QString::fromLatin1(text));
}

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
    document.index = "# Rules\n- notes/a\n  - notes/ab\n- notes/aé\n- notes/a𠀀\n- notes/a.\nSee `notes/b` "
                     "first.\n- korean/memo 한국어 ✓";
    Record a = record(alpha, "notes/a", "Alpha note", "2025-01-02T00:00:00Z");
    a.tags = {"x", "y"};
    a.expiresAt = at("2099-01-01T00:00:00Z");
    Record b = record(beta, "notes/b", "Beta, expired", "2025-01-03T00:00:00Z");
    b.expiresAt = at("2025-06-01T00:00:00Z");
    Record oldGamma = record(gammaOld, "notes/c", "Gamma v1", "2025-01-04T00:00:00Z");
    oldGamma.status = RecordStatus::superseded;
    oldGamma.supersededBy = QString::fromLatin1(gammaNew);
    Record newGamma = record(gammaNew, "notes/c", "Gamma v2", "2025-01-05T00:00:00Z");
    newGamma.supersedes = QString::fromLatin1(gammaOld);
    Record compact = record(compacted, "topics/compact", "Summary", "2025-01-06T00:00:00Z");
    compact.archivedContent = "Full one\n\nFull two";
    compact.isCompacted = true;
    Record hangul = record(korean, "korean/memo", "한국어 내용 ✓ 🎉\n\n두 번째 문단", "2025-01-07T00:00:00Z");
    Record list = record(topics, "recent_conversation_topics",
                         "1. First topic\n2. Second topic\n٣. Arabic-numbered topic\n4. Fourth topic",
                         "2025-01-08T00:00:00Z");
    document.records = {a, b, oldGamma, newGamma, compact, hangul, list};
    return document;
}

QString encoded(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Reads the rows of every table of every database under `home`, normalised where two runs of one change
// must differ: fresh record ids, the dates of this run, and the legacy topic table's own clock.
class Snapshot {
public:
    Snapshot(const std::set<std::string>& knownIds, std::string from, std::string to)
        : m_knownIds(knownIds), m_from(std::move(from)), m_to(std::move(to)) {}

    std::string text(const std::string& value) const {
        static const QRegularExpression uuid(
            "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        static const QRegularExpression date("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z");
        QString result = encoded(value);
        for (const auto& [pattern, placeholder] :
             {std::pair{&uuid, QStringLiteral("<new id>")}, std::pair{&date, QStringLiteral("<now>")}}) {
            QString replaced;
            qsizetype last = 0;
            for (auto it = pattern->globalMatch(result); it.hasNext();) {
                const auto match = it.next();
                replaced += result.mid(last, match.capturedStart() - last);
                const std::string found = match.captured().toStdString();
                const bool fresh =
                    pattern == &uuid ? !m_knownIds.contains(found) : found >= m_from && found <= m_to;
                replaced += fresh ? placeholder : match.captured();
                last = match.capturedEnd();
            }
            result = replaced + result.mid(last);
        }
        return result.toStdString();
    }

    std::map<std::string, std::vector<std::string>> databases(const fs::path& home) const {
        std::map<std::string, std::vector<std::string>> found;
        if (!fs::exists(home))
            return found;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            if (entry.path().extension() == ".sqlite")
                found[fs::relative(entry.path(), home).string()] = rows(entry.path());
        }
        return found;
    }

private:
    std::vector<std::string> rows(const fs::path& file) const {
        sqlite3* db = nullptr;
        std::vector<std::string> lines;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return {"(unreadable)"};
        }
        std::vector<std::string> tables;
        query(db, "SELECT name, sql FROM sqlite_master ORDER BY name;",
              [&](const std::vector<std::string>& row) {
                  lines.push_back("schema " + row[0] + ": " + row[1]);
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
                    line += " | " + (topicClock ? std::string("<clock>") : text(row[i]));
                }
                tableRows.push_back(line);
            });
            std::sort(tableRows.begin(), tableRows.end());
            lines.insert(lines.end(), tableRows.begin(), tableRows.end());
        }
        sqlite3_close(db);
        return lines;
    }

    static void query(sqlite3* db, const std::string& sql,
                      const std::function<void(const std::vector<std::string>&)>& each) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row.push_back(value ? std::string(value, std::size_t(sqlite3_column_bytes(statement, i)))
                                    : std::string("NULL"));
            }
            each(row);
        }
        sqlite3_finalize(statement);
    }

    std::set<std::string> m_knownIds;
    std::string m_from;
    std::string m_to;
};

class LeanMemoryCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        const fs::path root = env.root().toStdString();
        qtHome = root / "qt";
        leanHome = root / "lean";
        project = root / "project";
        fs::create_directories(project);
        fs::create_directories(qtHome);
        fs::create_directories(leanHome);
    }

    void useHome(const fs::path& home) {
        env.setVariable("XDG_DATA_HOME", QByteArray::fromStdString(home.string()));
    }

    // The same memory under both data folders, ids included.
    void seed() {
        useHome(qtHome);
        const auto saved = ProjectMemoryStore::save(seedDocument(), QString::fromStdString(project.string()));
        ASSERT_TRUE(saved.has_value()) << saved.error().description().toStdString();
        fs::copy(qtHome, leanHome, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // The path a run prints names its own data folder; both read the same with that folder named alike.
    std::string withoutHome(std::string text, const fs::path& home) const {
        const std::string prefix = home.string();
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
            text.replace(at, prefix.size(), "<data>");
        return text;
    }

    // The test's project, unless the step names the global memory (where "--project" is a plain word).
    std::vector<std::string> projectArguments(const Step& step) const {
        if (std::find(step.arguments.begin(), step.arguments.end(), "--global") != step.arguments.end())
            return {};
        return {"--project", project.string()};
    }

    Printed runQt(const Step& step) {
        useHome(qtHome);
        Printed run;
        Console console{
            [&run](const QString& text) { run.out += text.toStdString() + "\n"; },
            [&run](const QString& text) { run.err += text.toStdString() + "\n"; },
            [&step] { return !step.input.has_value(); },
            [&step] { return QByteArray::fromStdString(step.input.value_or("")); },
        };
        QStringList arguments;
        for (const std::string& argument : projectArguments(step))
            arguments << encoded(argument);
        for (const std::string& argument : step.arguments)
            arguments << encoded(argument);
        run.status = runMemoryCommand(arguments, console);
        run.out = withoutHome(run.out, qtHome);
        return run;
    }

    std::optional<Printed> runLean(const Step& step) {
        useHome(leanHome);
        Printed run;
        LeanConsole console{
            [&run](std::string_view text) { (run.out += text) += "\n"; },
            [&run](std::string_view text) { (run.err += text) += "\n"; },
            [&step] { return !step.input.has_value(); },
            [&step] { return step.input.value_or(""); },
        };
        std::vector<std::string> arguments = projectArguments(step);
        arguments.insert(arguments.end(), step.arguments.begin(), step.arguments.end());
        const auto status = runLeanMemoryCommand(arguments, console);
        if (!status) {
            EXPECT_EQ(run.out + run.err, "") << "a hand-over prints nothing";
            return std::nullopt;
        }
        run.status = *status;
        run.out = withoutHome(run.out, leanHome);
        return run;
    }

    // Runs every step through both programs on two copies of the seeded memory and compares what they
    // print and what they leave in the databases.
    void compare(const Case& testCase) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(qtHome);
        fs::remove_all(leanHome);
        ASSERT_NO_FATAL_FAILURE(seed());
        std::set<std::string> known{alpha, beta, gammaOld, gammaNew, compacted, korean, topics};
        const std::string from = memoryDateText(memoryNow().addSecs(-1)).toStdString();
        for (const Step& step : testCase.steps) {
            const Printed qt = runQt(step);
            const auto lean = runLean(step);
            ASSERT_TRUE(lean.has_value()) << "handed over: " << step.arguments.front();
            const Snapshot snapshot(known, from, memoryDateText(memoryNow().addSecs(1)).toStdString());
            const Printed normalisedQt{qt.status, snapshot.text(qt.out), snapshot.text(qt.err)};
            const Printed normalisedLean{lean->status, snapshot.text(lean->out), snapshot.text(lean->err)};
            EXPECT_EQ(normalisedLean, normalisedQt) << "step " << step.arguments.front();
            EXPECT_EQ(snapshot.databases(leanHome), snapshot.databases(qtHome))
                << "step " << step.arguments.front();
        }
    }

    fs::path qtHome;
    fs::path leanHome;
    fs::path project;
};

const std::string longTopic = [] {
    std::string text = "## ";
    for (int i = 0; i < 30; ++i)
        text += "e\xCC\x81 🎉한 ";
    return text + "\nsecond line";
}();

const Case cases[] = {
    {"read by path, history, full text and Korean",
     {{{"read", "notes/a"}},
      {{"read", "notes/a.md", "--full"}},
      {{"read", "notes/c", "--all"}},
      {{"read", "--all", "notes/c", "--full"}},
      {{"read", "topics/compact"}},
      {{"read", "topics/compact", "--full"}},
      {{"read", "korean/memo"}},
      {{"read", "recent_conversation_topics"}}}},
    {"read by id prefix and its failures",
     {{{"read", "11111111"}},
      {{"read", "11111111-A"}},
      {{"read", "  11111111-aaaa  "}},
      {{"read", "22222222"}},
      {{"read", "22222222", "--all"}},
      {{"read", "notes/b"}},
      {{"read", "notes/b", "--all"}},
      {{"read", "   "}},
      {{"read", "nothing/here"}},
      {{"read"}},
      {{"read", "--full"}}}},
    {"add with tags, expiry, standard input and failures",
     {{{"add", "notes/new", "Hello", " world ", "--tags", "b,a,,A", "--tag", "c", "--expires",
        "2030-01-01T05:00:00+02:00"}},
      {{"add", "notes/new", "again"}},
      {{"add", "notes/a.md", "again"}},
      {{"add", "bad path!", "text"}},
      {{"add", "notes/blank", "   "}},
      {{"add", "notes/blank"}, "   \n"},
      {{"add", "notes/piped"}, "\xEF\xBB\xBF from standard input \n"},
      {{"add", "notes/undecodable"}, "ab\xFF"},
      {{"add", "notes/date", "x", "--expires", "2026-02-30T00:00:00Z"}},
      {{"add", "notes/date", "x", "--expires", "2026-09-30T00:00:00"}},
      {{"add", "notes/date", "x", "--expires", "2026-09-30T24:00:00-05:00"}},
      {{"add", "notes/trailing", "x", "--expires"}},
      {{"add", "새/경로", "내용 🎉", "--tag", "태그,태그"}},
      {{"add"}}}},
    {"update in place",
     {{{"update", "notes/a", "Refined", "--tags", ""}},
      {{"update", "notes/a"}},
      {{"update", "notes/a", "--clear-expiry", "--expires", "2031-01-01T00:00:00Z"}},
      {{"update", "notes/b", "--expires", "2031-01-01T00:00:00Z"}},
      {{"update", "22222222-c", "x"}},
      {{"update", "topics/compact", "New text"}},
      {{"update", "11111111", "x"}},
      {{"update", "korean/memo"}, "  새 내용  "},
      {{"update", "notes/c", "  "}},
      {{"update", "notes/c", "--tags"}},
      {{"update"}}}},
    {"supersede",
     {{{"supersede", "notes/a", "Replacement", "--tags", "t"}},
      {{"supersede", "notes/a", "Again"}},
      {{"supersede", "22222222-c", "x"}},
      {{"supersede", "notes/c", "Moved", "--path", "notes/moved.md", "--expires", "2030-01-01T00:00:00Z"}},
      {{"supersede", "notes/moved", "x", "--path", "topics/compact"}},
      {{"supersede", "notes/moved", "x", "--path", "bad path"}},
      {{"supersede", "notes/b", "   "}},
      {{"supersede", "notes/moved", "Last", "--path"}},
      {{"supersede", "notes/b"}, "Beta again"}}},
    {"delete",
     {{{"delete", "notes/a"}},
      {{"delete", "22222222-d"}},
      {{"delete", "notes/c"}},
      {{"delete", "nothing"}},
      {{"delete", "notes/b"}},
      {{"delete"}}}},
    {"topic commands",
     {{{"append", "notes/a", "Second paragraph"}},
      {{"append", "notes/a", "Second paragraph"}},
      {{"append", "topics/compact", "Full two"}},
      {{"append", "topics/compact", "More"}},
      {{"append", "fresh/topic", "First"}},
      {{"append", "notes/a", "   "}},
      {{"compact", "notes/a", "Short"}},
      {{"compact", "notes/a", "Shorter"}},
      {{"compact", "missing/topic", "x"}},
      {{"write", "notes/c", "  rewritten  "}},
      {{"write", "notes/empty"}, ""},
      {{"write", "bad topic!", "x"}},
      {{"write", "notes/x"}},
      {{"append"}}}},
    {"recent topics",
     {{{"recent-topic", "New topic"}},
      {{"recent-topic", "  ## **SECOND TOPIC**  ", "\n", "ignored"}},
      {{"recent-topic"}, "\n\n  > Piped   topic\t here \n"},
      {{"recent-topic", "Arabic-numbered topic"}},
      {{"recent-topic", longTopic}},
      {{"recent-topic", "###"}},
      {{"recent-topic", "   "}},
      {{"recent-topic"}, " \n "}}},
    {"path and projects",
     {{{"path"}},
      {{"--global", "path"}},
      {{"--global", "recent-topic", "Global topic"}},
      {{"--global", "read", "recent_conversation_topics"}},
      {{"read", "notes/a", "--project", "/nowhere/else"}},
      {{"read", "notes/a", "--project", "/nowhere/else", "--project", "."}},
      {{"read", "notes/a", "--project"}}}},
};

TEST_F(LeanMemoryCommandTest, PrintsAndStoresWhatTheFullProgramDoes) {
    for (const Case& testCase : cases)
        compare(testCase);
}

TEST_F(LeanMemoryCommandTest, HandsOverWhatItDoesNotHandleBeforePrintingAnything) {
    ASSERT_NO_FATAL_FAILURE(seed());
    const std::vector<std::vector<std::string>> others = {
        {},
        {"search", "alpha"},
        {"export", "file.cvmem"},
        {"import", "file.cvmem"},
        {"index"},
        {"topics"},
        {"usage"},
        {"help"},
        {"--help"},
        {"unknown"},
        {"read", "notes/\xFF"},
    };
    for (const auto& arguments : others)
        EXPECT_FALSE(runLean(Step{arguments}).has_value()) << (arguments.empty() ? "" : arguments.front());
}

TEST_F(LeanMemoryCommandTest, HandsOverAMemoryWhoseOlderEncryptedFileWaits) {
    // A project never written here, with the older encrypted file the desktop key store must open.
    useHome(leanHome);
    const auto location = ProjectMemoryStore::ProjectLocation::of(QString::fromStdString(project.string()));
    const fs::path legacy =
        leanHome / "Corvane" / "ProjectMemory" / (location.key.toStdString() + ".json.enc");
    fs::create_directories(legacy.parent_path());
    QFile file(QString::fromStdString(legacy.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sealed");
    file.close();

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"read", "notes/a"}, {"add", "notes/a", "text"}, {"recent-topic", "topic"}})
        EXPECT_FALSE(runLean(Step{arguments}).has_value()) << arguments.front();
    const Snapshot snapshot({}, "", "");
    for (const auto& [file, rows] : snapshot.databases(leanHome)) {
        for (const std::string& row : rows)
            EXPECT_FALSE(row.starts_with("memory_records")) << file << ": " << row;
    }
}

} // namespace
