#include "CLITestSupport.h"
#include "MemoryCommand.h"
#include "Process/ProcessTable.h"
#include "Projects/MemoryKeyStore.h"
#include "Projects/MemoryTestSupport.h"
#include "Projects/ProjectMemoryStore.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using ProjectMemoryStore::Record;
using ProjectMemoryStore::RecordStatus;

namespace {

const QString uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

class MemoryCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        project = env.root() + "/project";
        QDir().mkpath(project);
    }

    // Runs the built program in the project folder.
    CLIRun memory(QStringList arguments, const QByteArray* input = nullptr) {
        arguments.prepend("memory");
        return runCLI(arguments, project, input);
    }

    // Runs the command in this process with a console whose input is a terminal unless `piped` is given.
    int inProcess(const QStringList& arguments, RecordingConsole& console) {
        return runMemoryCommand(QStringList{"--project", project} + arguments, console.console);
    }

    static QString idIn(const QString& line) { return QRegularExpression(uuid).match(line).captured(); }

    QString project;
};

TEST_F(MemoryCommandTest, RecordCommandsThroughTheProgram) {
    const CLIRun added = memory({"add", "notes/a", "hello", "--tags", "x,y"});
    EXPECT_TRUE(
        QRegularExpression("^Added memory record " + uuid + " at notes/a\n$").match(added.out).hasMatch())
        << added.out.toStdString();
    EXPECT_EQ(added.status, 0);
    const QString id = idIn(added.out);

    const CLIRun twice = memory({"add", "notes/a.md", "again"});
    EXPECT_EQ(twice.err,
              "Memory command failed: An active memory record already exists at path: notes/a. Use "
              "memory update or memory supersede.\n");
    EXPECT_EQ(twice.out, "");
    EXPECT_EQ(twice.status, 1);

    const QByteArray piped = "piped\nbody\n";
    EXPECT_EQ(memory({"add", "notes/b"}, &piped).status, 0);
    EXPECT_TRUE(memory({"read", "notes/b"}).out.endsWith("superseded_by: none\n\npiped\nbody\n"));

    EXPECT_EQ(memory({"update", id.left(8).toUpper(), "refined"}).out,
              "Updated memory record " + id + " at notes/a\n");
    const CLIRun superseded = memory({"supersede", "notes/a", "replaced", "--path", "notes/c"});
    const QString newId = idIn(superseded.out);
    EXPECT_EQ(superseded.out, "Superseded memory with record " + newId + " at notes/c\n");

    const CLIRun history = memory({"read", id, "--all"});
    EXPECT_TRUE(history.out.startsWith("# notes/a\nid: " + id + "\nstatus: superseded\ntags: x, y\n"));
    EXPECT_TRUE(history.out.contains("\nsuperseded_by: " + newId + "\n\nrefined\n"));
    EXPECT_EQ(memory({"read", "notes/a"}).err,
              "Memory command failed: Project memory record not found: notes/a\n");
    EXPECT_EQ(memory({"topics"}).out, "notes/b\nnotes/c\n");

    EXPECT_EQ(memory({"delete", ""}).err, "Memory command failed: Project memory record not found: \n");
    const CLIRun deleted = memory({"delete", "notes/b"});
    EXPECT_EQ(deleted.out, "");
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(memory({"delete", id}).status, 0);
    EXPECT_TRUE(memory({"read", "notes/c"}).out.contains("\nsupersedes: none\n"));
    EXPECT_EQ(memory({"topics"}).out, "notes/c\n");
    EXPECT_EQ(memory({"delete", "notes/c"}).status, 0);
    EXPECT_EQ(memory({"topics"}).out, "(none)\n");
}

TEST_F(MemoryCommandTest, ReadShowsEveryRecordOfAPathNewestFirst) {
    const auto at = [](const char* text) { return QDateTime::fromString(text, Qt::ISODate); };
    ProjectMemoryStore::Document document;
    const auto add = [&](const char* id, RecordStatus status, const char* updated, const char* body) {
        Record record;
        record.id = id;
        record.path = "notes/a";
        record.content = body;
        record.status = status;
        record.createdAt = at("2026-01-01T00:00:00Z");
        record.updatedAt = at(updated);
        document.records << record;
    };
    add("11111111-0000-0000-0000-000000000001", RecordStatus::superseded, "2026-01-02T00:00:00Z", "one");
    add("11111111-0000-0000-0000-000000000003", RecordStatus::active, "2026-01-04T00:00:00Z", "three");
    add("22222222-0000-0000-0000-000000000002", RecordStatus::superseded, "2026-01-03T00:00:00Z", "two");
    ASSERT_TRUE(ProjectMemoryStore::save(document, project).has_value());

    const CLIRun all = memory({"read", "--all", "notes/a"});
    const QStringList parts = all.out.split("\n\n---\n\n");
    ASSERT_EQ(parts.size(), 3) << all.out.toStdString();
    EXPECT_TRUE(parts[0].endsWith("\n\nthree"));
    EXPECT_TRUE(parts[1].endsWith("\n\ntwo"));
    EXPECT_TRUE(parts[2].endsWith("\n\none\n"));
    EXPECT_TRUE(memory({"read", "notes/a"}).out.endsWith("\n\nthree\n"));
    EXPECT_EQ(memory({"read", "1111"}).out, memory({"read", "notes/a"}).out);
    EXPECT_EQ(
        memory({"read", "--all", "1111"}).err,
        "Memory command failed: Project memory record identifier is ambiguous: 1111. Use a longer id or "
        "exact path.\n");
    EXPECT_EQ(memory({"read", "--all", ""}).err,
              "Memory command failed: Project memory record not found: \n");
}

TEST_F(MemoryCommandTest, TopicCommandsThroughTheProgram) {
    EXPECT_EQ(memory({"write", "guide/build", "use", "ninja"}).out, "");
    EXPECT_EQ(memory({"append", "guide/build", "run ctest"}).out, "");
    const CLIRun duplicate = memory({"append", "guide/build", "run ctest"});
    EXPECT_EQ(duplicate.err, "Memory command failed: Project memory topic already contains the same note: "
                             "guide/build. Nothing was appended; use memory write to revise it.\n");
    EXPECT_EQ(duplicate.status, 1);
    const QByteArray blank = " \n";
    const CLIRun nothing = memory({"append", "guide/build"}, &blank);
    EXPECT_EQ(nothing.out + nothing.err, "");
    EXPECT_EQ(nothing.status, 0);

    EXPECT_EQ(memory({"compact", "guide/build", "ninja+ctest"}).status, 0);
    EXPECT_EQ(memory({"compact", "guide/build", "short"}).status, 0);
    EXPECT_TRUE(memory({"read", "guide/build"}).out.endsWith("\n\n// compacted\nshort\n"));
    EXPECT_TRUE(memory({"read", "guide/build", "--full"}).out.endsWith("\n\nuse ninja\n\nrun ctest\n"));
    EXPECT_EQ(memory({"compact", "guide/other", "x"}).err,
              "Memory command failed: Project memory topic not found: guide/other\n");
    EXPECT_EQ(memory({"write", "bad path!", "x"}).err,
              "Memory command failed: Memory paths must contain slash-separated segments using only letters, "
              "numbers, hyphen, and underscore.\n");
}

TEST_F(MemoryCommandTest, RecentTopicsNewestFirstAtMostFour) {
    for (const char* topic : {"alpha", "beta", "gamma", "delta"})
        EXPECT_EQ(memory({"recent-topic", topic}).status, 0);
    EXPECT_EQ(memory({"recent-topic", "BETA"}).out, "1. BETA\n2. delta\n3. gamma\n4. alpha\n");
    const QByteArray piped = "## A " + QByteArray(150, 'x') + "\nsecond line\n";
    EXPECT_EQ(memory({"recent-topic"}, &piped).out,
              "1. A " + QString(135, 'x') + "...\n2. BETA\n3. delta\n4. gamma\n");
    EXPECT_EQ(memory({"recent-topic"}).err,
              "Memory command failed: Usage: CorvaneCLI memory recent-topic <topic>\n");

    // A compacted list is read from its plain content: the display marker never becomes a topic.
    EXPECT_EQ(memory({"compact", "recent_conversation_topics", "1. kept"}).status, 0);
    EXPECT_EQ(memory({"read", "recent_conversation_topics"}).out.section("\n\n", 1),
              "// compacted\n1. kept\n");
    EXPECT_EQ(memory({"recent-topic", "fresh"}).out, "1. fresh\n2. kept\n");
}

TEST_F(MemoryCommandTest, ExpiredTopicListStartsOver) {
    ProjectMemoryStore::Document document;
    Record topics;
    topics.id = "00000000-0000-0000-0000-00000000000e";
    topics.path = "recent_conversation_topics";
    topics.content = "1. old";
    topics.createdAt = topics.updatedAt = QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate);
    topics.expiresAt = topics.createdAt.addDays(1);
    document.records << topics;
    ASSERT_TRUE(ProjectMemoryStore::save(document, project).has_value());

    RecordingConsole console;
    ASSERT_EQ(inProcess({"recent-topic", "new"}, console), 0);
    EXPECT_EQ(console.out, QStringList{""}); // the list is stored, but its record is still expired
    const auto stored = ProjectMemoryStore::load(project);
    ASSERT_EQ(stored->records.size(), 1);
    EXPECT_EQ(stored->records[0].content, "1. new");
    EXPECT_EQ(stored->records[0].expiresAt, topics.expiresAt);
}

TEST_F(MemoryCommandTest, GlobalMemoryIsOneDatabaseFromEveryFolder) {
    const QString other = env.root() + "/elsewhere";
    QDir().mkpath(other);
    EXPECT_EQ(memory({"--global", "add", "shared/fact", "one"}).status, 0);
    const CLIRun here = memory({"path", "--global"});
    const CLIRun there = runCLI({"memory", "--global", "path"}, other);
    EXPECT_EQ(here.out, there.out);
    EXPECT_TRUE(here.out.endsWith("/project.sqlite\n"));
    EXPECT_EQ(runCLI({"memory", "topics", "--global"}, other).out, "shared/fact\n");
    EXPECT_EQ(runCLI({"memory", "topics"}, other).out, "(none)\n");
    EXPECT_NE(memory({"path"}).out, here.out);
}

// What a run promises when another holds the memory: its add either says so and is kept, or fails with
// the database's error once the busy time-out has passed and leaves nothing behind. None is acknowledged
// and lost, none half-written, whatever the machine's load makes of the time-out.
TEST_F(MemoryCommandTest, ConcurrentRunsLoseNothing) {
    const QString locked = "Memory command failed: Project memory database failed: database is locked";
    ASSERT_EQ(memory({"add", "held/before", "kept"}).status, 0);

    // Another connection holds the write lock past the time-out: the add fails and writes nothing.
    auto holder = corvane::test::holdDatabaseLockUntilReleased(project);
    const CLIRun refused = memory({"add", "held/during", "lost"});
    EXPECT_EQ(holder.release(), 0);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, locked + "\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(memory({"topics"}).out, "held/before\n");
    EXPECT_EQ(memory({"read", "held/during"}).status, 1);
    const CLIRun again = memory({"add", "held/during", "kept"});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(memory({"topics"}).out, "held/before\nheld/during\n");

    // Two shells adding side by side: what each add answered is what the memory holds.
    const auto loop = [&](const QString& prefix) {
        auto* shell = new QProcess;
        shell->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        shell->setWorkingDirectory(project);
        shell->setStandardInputFile(QProcess::nullDevice());
        shell->start("/bin/sh",
                     {"-c", QString("i=0; while [ $i -lt 50 ]; do out=$(\"%1\" memory add %2/n$i body$i "
                                    "2>&1); echo \"$i $? $out\"; i=$((i+1)); done")
                                .arg(builtProgramPath(QStringLiteral("CorvaneCLI")), prefix)});
        return shell;
    };
    std::unique_ptr<QProcess> first(loop("first"));
    std::unique_ptr<QProcess> second(loop("second"));
    QMap<QString, QString> acknowledged; // id → path
    int refusals = 0;
    for (const auto& [prefix, shell] : {std::pair<QString, QProcess*>{"first", first.get()},
                                        std::pair<QString, QProcess*>{"second", second.get()}}) {
        ASSERT_TRUE(shell->waitForFinished(300'000));
        EXPECT_EQ(shell->exitCode(), 0) << shell->readAllStandardError().toStdString();
        const QStringList lines =
            QString::fromUtf8(shell->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 50) << prefix.toStdString();
        for (const QString& line : lines) {
            const QString number = line.section(' ', 0, 0);
            const QString status = line.section(' ', 1, 1);
            const QString said = line.section(' ', 2);
            const QString path = prefix + "/n" + number;
            if (status == "0") {
                EXPECT_TRUE(QRegularExpression("^Added memory record " + uuid + " at " + path + "$")
                                .match(said)
                                .hasMatch())
                    << line.toStdString();
                acknowledged.insert(idIn(said), path);
            } else {
                EXPECT_EQ(status, "1") << line.toStdString();
                EXPECT_EQ(said, locked) << line.toStdString();
                ++refusals;
            }
        }
    }
    const auto document = ProjectMemoryStore::load(project);
    ASSERT_TRUE(document.has_value());
    QMap<QString, QString> stored;
    for (const Record& record : document->records) {
        if (!record.path.startsWith("held/")) {
            stored.insert(record.id, record.path);
            EXPECT_EQ(record.content, "body" + record.path.section("/n", 1)) << record.path.toStdString();
        }
    }
    EXPECT_EQ(stored, acknowledged);
    EXPECT_EQ(stored.size() + refusals, 100);
}

TEST_F(MemoryCommandTest, ArgumentErrorsAndOptionPlacement) {
    struct Case {
        QStringList arguments;
        bool terminal;
        QByteArray input;
        QString err;
    };
    const QString failed = "Memory command failed: ";
    const std::vector<Case> cases = {
        {{"add", "notes/x"},
         true,
         {},
         failed + "Usage: CorvaneCLI memory add <path> <content> [--tags <a,b>] [--expires <ISO-8601>]"},
        {{"add", "notes/x"}, false, {}, failed + "Memory record content cannot be empty."},
        {{"add", "bad path", "x", "--expires", "2026-01-01"},
         true,
         {},
         failed + "--expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z"},
        {{"add", "bad!", "x"},
         true,
         {},
         failed +
             "Memory paths must contain slash-separated segments using only letters, numbers, hyphen, and "
             "underscore."},
        {{"update", "notes/x"},
         true,
         {},
         failed + "Update requires content, tags, expiry, or --clear-expiry."},
        {{"update"},
         true,
         {},
         failed +
             "Usage: CorvaneCLI memory update <path-or-id> [content] [--tags <a,b>] [--expires <ISO-8601>]"},
        {{"supersede", "notes/x", " "}, false, " ", failed + "Memory record content cannot be empty."},
        {{"supersede", "notes/x"},
         true,
         {},
         failed +
             "Usage: CorvaneCLI memory supersede <path-or-id> <content> [--path <new-path>] [--tags <a,b>]"},
        {{"append"}, true, {}, failed + "Usage: CorvaneCLI memory append <topic> <text>"},
        {{"write", "notes/x"}, true, {}, failed + "Usage: CorvaneCLI memory write <topic> <text>"},
        {{"compact", "notes/x", " "},
         true,
         {},
         failed + "Usage: CorvaneCLI memory compact <topic> <summary>"},
        {{"read", "--all"}, true, {}, failed + "Usage: CorvaneCLI memory read <path-or-id> [--all] [--full]"},
        {{"delete"}, true, {}, failed + "Usage: CorvaneCLI memory delete <path-or-id>"},
        {{"export"}, true, {}, failed + "Usage: CorvaneCLI memory export <file>"},
        {{"import"}, true, {}, failed + "Usage: CorvaneCLI memory import <file>"},
    };
    for (const Case& c : cases) {
        RecordingConsole console;
        console.terminal = c.terminal;
        console.input = c.input;
        EXPECT_EQ(inProcess(c.arguments, console), 1) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(console.err, QStringList{c.err}) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(console.out.isEmpty());
    }

    RecordingConsole console;
    ASSERT_EQ(
        inProcess({"add", "notes/x", "body", "--tags", "a,b", "--expires", "2099-01-01T00:00:00Z"}, console),
        0);
    ASSERT_EQ(inProcess({"update", "notes/x", "--tags", ""}, console), 0);
    ASSERT_EQ(
        inProcess({"update", "notes/x", "--clear-expiry", "--expires", "2098-01-01T00:00:00Z"}, console), 0);
    // Options may come before the command word; "--all" is no option of add, and "--tags" at the end is no
    // option either.
    ASSERT_EQ(runMemoryCommand({"--project", project, "add", "notes/y", "--all", "text", "--tags"},
                               console.console),
              0);
    ASSERT_EQ(runMemoryCommand({"--global", "add", "g/x", "--project", project}, console.console), 0);
    console.out.clear();
    ASSERT_EQ(runMemoryCommand({"--project", project, "read", "notes/x"}, console.console), 0);
    EXPECT_TRUE(console.outText().contains("\ntags: (none)\n"));
    EXPECT_TRUE(console.outText().contains("\nexpires_at: never\n"));
    console.out.clear();
    ASSERT_EQ(runMemoryCommand({"read", "--project", project, "notes/y"}, console.console), 0);
    EXPECT_TRUE(console.outText().endsWith("\n\n--all text --tags"));
    console.out.clear();
    ASSERT_EQ(runMemoryCommand({"read", "g/x", "--global"}, console.console), 0);
    EXPECT_TRUE(console.outText().endsWith("\n\n--project " + project));
}

TEST_F(MemoryCommandTest, SearchThroughTheProgram) {
    const QString id = idIn(memory({"add", "architecture/storage", "sqlite file", "--tags", "Cache"}).out);
    memory({"add", "notes/other", "unrelated"});

    const CLIRun hit = memory({"search", "STORAGE"});
    EXPECT_TRUE(hit.out.startsWith("- id: " + id.left(8) +
                                   "\n  path: architecture/storage\n  tags: Cache\n  status: active\n"))
        << hit.out.toStdString();
    EXPECT_TRUE(hit.out.endsWith("\n  summary: sqlite file\n"));
    EXPECT_EQ(hit.status, 0);
    EXPECT_EQ(memory({"search", "--tags", "cache"}).out, hit.out);

    const CLIRun none = memory({"search", "foo", "bar", "--tags", "UI"});
    EXPECT_EQ(none.out, "No project memory matched query: foo bar tag:ui\n");
    EXPECT_EQ(none.status, 0);
    // With "--full" present, "--archived" stays a query word.
    EXPECT_EQ(memory({"search", "x", "--full", "--archived"}).out,
              "No project memory matched query: x --archived\n");
    EXPECT_EQ(memory({"search"}).out, memory({"index"}).out);

    // Superseded records are found only with "--all".
    memory({"supersede", "architecture/storage", "moved", "--path", "architecture/db"});
    EXPECT_EQ(memory({"search", "sqlite"}).out, "No project memory matched query: sqlite\n");
    EXPECT_TRUE(memory({"search", "sqlite", "--all"}).out.contains("\n  status: superseded\n"));
}

TEST_F(MemoryCommandTest, ExportThenImportRestoresTheMemory) {
    memory({"add", "notes/a", "first", "--tags", "x"});
    memory({"supersede", "notes/a", "second"});
    memory({"write", "guide/build", "use ninja"});
    memory({"compact", "guide/build", "ninja"});
    const auto before = ProjectMemoryStore::load(project);
    ASSERT_TRUE(before.has_value());

    const CLIRun exported = memory({"export", "out.cvmem"});
    EXPECT_EQ(exported.out, "Exported project memory to " + project + "/out.cvmem\n");
    EXPECT_EQ(exported.status, 0);
    // An existing file is replaced.
    EXPECT_EQ(memory({"export", "out.cvmem"}).status, 0);

    const QString other = env.root() + "/other";
    QDir().mkpath(other);
    runCLI({"memory", "add", "stale/fact", "goes away"}, other);
    const CLIRun imported = runCLI({"memory", "import", project + "/out.cvmem"}, other);
    EXPECT_EQ(imported.out, "Imported project memory with 2 active paths\n");
    EXPECT_EQ(imported.status, 0);
    const auto after = ProjectMemoryStore::load(other);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->index, before->index);
    EXPECT_EQ(after->records, before->records);
    EXPECT_EQ(runCLI({"memory", "read", "guide/build", "--full"}, other).out,
              memory({"read", "guide/build", "--full"}).out);
}

TEST_F(MemoryCommandTest, FailedImportLeavesTheMemoryAsItWas) {
    memory({"add", "notes/a", "kept"});
    memory({"export", "good.cvmem"});
    QFile good(project + "/good.cvmem");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QJsonObject bundle = QJsonDocument::fromJson(good.readAll()).object();
    memory({"add", "notes/b", "added after the export"});
    const auto before = ProjectMemoryStore::load(project);
    ASSERT_TRUE(before.has_value());

    const auto withRecordField = [&](const QString& key, const QJsonValue& value) {
        QJsonObject changed = bundle;
        QJsonArray records = changed["records"].toArray();
        QJsonObject record = records[0].toObject();
        record[key] = value;
        records[0] = record;
        records.append(records[0]);
        changed["records"] = records;
        return QJsonDocument(changed).toJson();
    };
    QJsonObject foreign = bundle;
    foreign["version"] = 2;
    const QString failed = "Memory command failed: ";
    const QString invalidExport = failed + "Project memory export file is invalid or unsupported.\n";
    const QString unreadable = failed + "The memory export file could not be read: ";
    const QString id = bundle["records"].toArray()[0].toObject()["id"].toString();
    // A fault names the place of the value that holds it: its line, column and byte offset.
    const auto placed = [](const QByteArray& bytes, const QString& what, const QByteArray& member,
                           bool last) {
        const QByteArray key = "\"" + member + "\": ";
        const qsizetype offset =
            (last ? bytes.lastIndexOf(key) : bytes.indexOf(key, bytes.indexOf("\"records\""))) + key.size();
        const QByteArray before = bytes.left(offset);
        return what + " at line " + QString::number(before.count('\n') + 1) + ", column " +
               QString::number(QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1) +
               " (byte offset " + QString::number(offset) + ").\n";
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QString err;
    };
    const QByteArray twice = withRecordField("path", "notes/a");
    const QByteArray badPath = withRecordField("path", "a//b");
    const QByteArray yearZero = withRecordField("updatedAt", "0001-01-01T00:00:00+01:00");
    const QByteArray status = withRecordField("status", "archived");
    const QByteArray flagText = withRecordField("isCompacted", "false");
    QJsonObject versionText = bundle;
    versionText["version"] = "1";
    const QByteArray versionBytes = QJsonDocument(versionText).toJson();
    const QString first = unreadable + "record 1 (id \"" + id + "\") ";
    const std::vector<Case> cases = {
        {"foreign.cvmem", QJsonDocument(foreign).toJson(), invalidExport},
        {"twice.cvmem", twice,
         placed(twice, unreadable + "record 2 repeats the id \"" + id + "\" of record 1", "id", true)},
        {"badpath.cvmem", badPath,
         placed(badPath,
                first +
                    "has the path \"a//b\": memory paths must contain slash-separated segments using only "
                    "letters, numbers, hyphen, and underscore",
                "path", false)},
        // A date no row can hold, and a record that is none: both found before the deletes.
        {"yearzero.cvmem", yearZero,
         placed(yearZero,
                first + "has its updatedAt in the year 0 in UTC, and the memory holds the years 1 to 9999",
                "updatedAt", false)},
        {"status.cvmem", status,
         placed(status, first + "has the status \"archived\", which is neither \"active\" nor \"superseded\"",
                "status", false)},
        {"flagtext.cvmem", flagText,
         placed(flagText, first + "has an \"isCompacted\" that is not true or false", "isCompacted", false)},
        {"versiontext.cvmem", versionBytes,
         placed(versionBytes, unreadable + "\"version\" is not an integer", "version", false)},
        {"notjson.cvmem", "not json", {}},
    };
    for (const Case& c : cases) {
        QFile file(project + "/" + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        const CLIRun run = memory({"import", c.name});
        if (c.err.isEmpty())
            EXPECT_TRUE(run.err.startsWith(failed + "The memory export file could not be read: ")) << c.name;
        else
            EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(ProjectMemoryStore::load(project), before) << c.name;
    }
    const CLIRun missing = memory({"import", "missing.cvmem"});
    EXPECT_TRUE(missing.err.startsWith(failed + "Could not read " + project + "/missing.cvmem: "));
    EXPECT_EQ(missing.status, 1);
    const CLIRun unwritable = memory({"export", "no/such/folder/out.cvmem"});
    EXPECT_TRUE(
        unwritable.err.startsWith(failed + "Could not write " + project + "/no/such/folder/out.cvmem: "));
    EXPECT_EQ(unwritable.out, "");
}

TEST_F(MemoryCommandTest, EverythingUnderTheDataFolderIsPrivateAndAnExportToo) {
    // An older version left the data folder and a project's files open to others.
    const mode_t previous = ::umask(022);
    const QString key = ProjectMemoryStore::projectKey(project);
    const QString folder = env.dataDirectory() + "/Projects/" + key;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {env.dataDirectory(), env.dataDirectory() + "/Projects", folder})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    QFile database(folder + "/project.sqlite");
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    ASSERT_EQ(::chmod(QFile::encodeName(database.fileName()).constData(), 0644), 0);

    EXPECT_EQ(memory({"add", "notes/a", "private"}).status, 0);
    EXPECT_EQ(memory({"export", "out.cvmem"}).status, 0);
    const QString other = env.root() + "/other";
    QDir().mkpath(other);
    EXPECT_EQ(runCLI({"memory", "add", "notes/b", "new project"}, other).status, 0);
    ::umask(previous);

    const QString otherFolder = env.dataDirectory() + "/Projects/" + ProjectMemoryStore::projectKey(other);
    for (const QString& path : {env.dataDirectory(), env.dataDirectory() + "/Projects", folder, otherFolder})
        EXPECT_EQ(unixMode(path), 0700) << path.toStdString();
    for (const QString& path :
         {folder + "/project.sqlite", otherFolder + "/project.sqlite", project + "/out.cvmem"})
        EXPECT_EQ(unixMode(path), 0600) << path.toStdString();
}

// A legacy memory file that cannot be migrated is told on standard error by the run that tried, which
// the agent shows to the user; the command itself succeeds, and the runs after it write nothing there.
TEST_F(MemoryCommandTest, ALegacyFileThatCannotBeMigratedIsToldOnceOnStandardError) {
    const QString legacy = env.dataDirectory() + "/ProjectMemory";
    ASSERT_TRUE(QDir().mkpath(legacy));
    QFile file(legacy + "/" + ProjectMemoryStore::projectKey(project) + ".json.enc");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json");
    file.close();

    const CLIRun added = memory({"add", "notes/a", "kept"});
    EXPECT_EQ(added.status, 0);
    EXPECT_TRUE(
        added.err.startsWith("Failed to migrate encrypted project memory: The encrypted memory file is "
                             "not valid JSON: "))
        << added.err.toStdString();
    EXPECT_EQ(added.err.count('\n'), 1) << added.err.toStdString();
    const CLIRun read = memory({"read", "notes/a"});
    EXPECT_EQ(read.err, "");
    EXPECT_TRUE(read.out.endsWith("\n\nkept\n")) << read.out.toStdString();
}

// An agent's run that cannot reach the key store (here a folder where the key file should be) fails with
// the reason and leaves the memory unmarked: the next run tries again, and, the key store back, gets as far
// as the file allows.
TEST_F(MemoryCommandTest, AMigrationThatCannotReachTheKeyIsTriedAgainByTheNextRun) {
    env.unsetVariable("DBUS_SESSION_BUS_ADDRESS"); // the key store's file form
    const QString legacy = env.dataDirectory() + "/ProjectMemory";
    ASSERT_TRUE(QDir().mkpath(legacy));
    QFile file(legacy + "/" + ProjectMemoryStore::projectKey(project) + ".json.enc");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(QJsonObject{{"version", 1}, {"combined", QString(QByteArray(40, 'x').toBase64())}})
            .toJson());
    file.close();
    const QString keyFile = *MemoryKeyStore::keyFilePath();
    ASSERT_TRUE(QDir().mkpath(keyFile));

    const CLIRun refused = memory({"add", "notes/a", "first"});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.err.contains("Failed to migrate encrypted project memory: Project memory keychain "
                                     "access failed: "))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("It is tried again at the next read.")) << refused.err.toStdString();

    ASSERT_TRUE(QDir(keyFile).removeRecursively());
    const CLIRun added = memory({"add", "notes/a", "second"});
    EXPECT_EQ(added.status, 0) << added.err.toStdString();
    // A key is made where none was; the file was sealed with another, which is final.
    EXPECT_EQ(added.err, "Failed to migrate encrypted project memory: The sealed memory could not be "
                         "authenticated.\n");
    EXPECT_TRUE(QFileInfo(keyFile).isFile());
    EXPECT_EQ(memory({"read", "notes/a"}).err, "");
}

// A memory whose older file waits is brought in before the command runs again; the command still gets
// the standard input the first attempt took, which a real descriptor gives only once.
TEST_F(MemoryCommandTest, AWaitingLegacyFileIsBroughtInAndTheCommandKeepsItsInput) {
    const QString legacy = env.dataDirectory() + "/ProjectMemory";
    ASSERT_TRUE(QDir().mkpath(legacy));
    QFile file(legacy + "/" + ProjectMemoryStore::projectKey(project) + ".json.enc");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json");
    file.close();

    RecordingConsole piped;
    piped.terminal = false;
    piped.input = "piped note";
    int reads = 0;
    piped.console.readAllInput = [&piped, &reads] { return reads++ == 0 ? piped.input : QByteArray(); };
    EXPECT_EQ(inProcess({"add", "notes/a"}, piped), 0) << piped.err.join('\n').toStdString();
    EXPECT_EQ(reads, 1);

    RecordingConsole console;
    EXPECT_EQ(inProcess({"read", "notes/a"}, console), 0) << console.err.join('\n').toStdString();
    EXPECT_TRUE(console.outText().endsWith("\n\npiped note")) << console.outText().toStdString();
}

// An export is read as it goes into the database: a file past what a whole read would allow imports, and
// an empty file of that size is refused as unreadable, the old memory kept. The program gets less address
// space than the file takes, so a reader that held the whole file would fail.
TEST_F(MemoryCommandTest, AnImportLargerThan256MegabytesIsReadAsAStream) {
    memory({"add", "notes/a", "exported"});
    ASSERT_EQ(memory({"export", "big.cvmem"}).status, 0);
    memory({"add", "notes/b", "kept until the import"});
    {
        // White space after the document keeps it one JSON document, past 256 MB.
        QFile big(project + "/big.cvmem");
        ASSERT_TRUE(big.open(QIODevice::Append));
        const QByteArray spaces(1024 * 1024, ' ');
        for (int i = 0; i < 257; ++i)
            ASSERT_EQ(big.write(spaces), spaces.size());
    }
    QFile empty(project + "/empty.cvmem");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    ASSERT_TRUE(empty.resize(256LL * 1024 * 1024 + 1)); // sparse: nothing is written
    empty.close();

    // The program, its libraries and a streamed import take about 60 MB of address space.
    const auto limited = [this](const QString& file) {
        return runCLI({"memory", "import", file}, project, nullptr, {}, [] {
#if !defined(__SANITIZE_ADDRESS__) // the address sanitizer reserves terabytes of address space for itself
            const rlimit addressSpace{192 * 1024 * 1024, 192 * 1024 * 1024};
            ::setrlimit(RLIMIT_AS, &addressSpace);
#endif
        });
    };
    const CLIRun refused = limited("empty.cvmem");
    EXPECT_TRUE(refused.err.startsWith("Memory command failed: The memory export file could not be read: "))
        << refused.err.toStdString();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(memory({"topics"}).out, "notes/a\nnotes/b\n");

    const CLIRun imported = limited("big.cvmem");
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(imported.out, "Imported project memory with 1 active paths\n");
    EXPECT_EQ(memory({"topics"}).out, "notes/a\n");
    EXPECT_TRUE(memory({"read", "notes/a"}).out.endsWith("\n\nexported\n"));
}

// Where the file system cannot give a file of no name, the new export file is named after its writer
// (process id and start), so that what an export killed midway left is removed by the next export into
// that folder, whatever file it writes, and nothing else is.
TEST_F(MemoryCommandTest, ExportRemovesWhatADeadExportIntoTheFolderLeft) {
    memory({"add", "notes/a", "exported"});
    QProcess gone;
    gone.start("sleep", {"0.1"});
    ASSERT_TRUE(gone.waitForStarted(otherProcessWait));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(otherProcessWait));
    const QString deadWriter = ".export-" + QString::number(deadPid) + "-1";
    const auto self = processStatus(QCoreApplication::applicationPid());
    ASSERT_TRUE(self);
    const QString start = QString::fromLatin1(self->startTime);
    const QString liveWriter = ".export-" + QString::number(QCoreApplication::applicationPid()) + "-" + start;

    const QStringList removed = {"out.cvmem" + deadWriter + ".AbC123",
                                 "other.cvmem" + deadWriter + ".AbC123"};
    const QStringList kept = {
        "out.cvmem" + liveWriter + ".XyZ789", // an export still running
        "out.cvmem.AbC123",                   // not named by its writer
        deadWriter.mid(1) + ".AbC123",        // no file's
        "out.cvmem" + deadWriter + ".AbC123.keep",
        "out.cvmem" + deadWriter + ".AbC12",
    };
    for (const QString& name : removed + kept) {
        QFile file(project + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    ASSERT_EQ(memory({"export", "out.cvmem"}).status, 0);
    for (const QString& name : removed)
        EXPECT_FALSE(QFile::exists(project + "/" + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(project + "/" + name)) << name.toStdString();
    // The export and the four kept files of its name: its own new file is gone too.
    EXPECT_EQ(QDir(project).entryList({"out.cvmem*"}, QDir::Files).size(), 5);
}

// An export killed while it writes leaves nothing of itself in the folder, not even for a while: the
// next export may never come, or write another file.
TEST_F(MemoryCommandTest, AnExportKilledWhileItWritesLeavesNothing) {
    // A memory whose export takes long enough to be caught writing.
    QByteArray bundle = "{\"format\":\"corvane-memory-export\",\"version\":1,\"exportedAt\":"
                        "\"2026-01-01T00:00:00Z\",\"index\":\"\",\"topics\":{},\"records\":[";
    const QByteArray body(8000, 'x');
    for (int i = 0; i < 8000; ++i) {
        bundle += (i ? "," : "") +
                  QStringLiteral("{\"id\":\"r%1\",\"path\":\"notes/n%1\",\"content\":\"").arg(i).toUtf8() +
                  body +
                  "\",\"tags\":[],\"status\":\"active\",\"createdAt\":\"2026-01-01T00:00:00Z\","
                  "\"updatedAt\":\"2026-01-01T00:00:00Z\",\"isCompacted\":false}";
    }
    bundle += "]}";
    const QString source = env.root() + "/big.cvmem";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bundle);
    file.close();
    ASSERT_EQ(memory({"import", source}).status, 0);
    const auto entries = [this] {
        return QDir(project).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();

    QProcess exporting;
    exporting.setProgram(builtProgramPath("CorvaneCLI"));
    exporting.setArguments({"memory", "export", "out.cvmem"});
    exporting.setWorkingDirectory(project);
    exporting.setStandardInputFile(QProcess::nullDevice());
    exporting.start();
    ASSERT_TRUE(exporting.waitForStarted(otherProcessWait));
    // Killed once it holds a file open in the project folder, the export's new file.
    const QString descriptors = "/proc/" + QString::number(exporting.processId()) + "/fd";
    const auto writing = [&] {
        for (const QString& name : QDir(descriptors).entryList(QDir::Files | QDir::System)) {
            if (QFile::symLinkTarget(descriptors + "/" + name).startsWith(project + "/"))
                return true;
        }
        return false;
    };
    QDeadlineTimer deadline(otherProcessWait);
    while (!writing() && exporting.state() == QProcess::Running && !deadline.hasExpired())
        QThread::usleep(200);
    ASSERT_EQ(exporting.state(), QProcess::Running) << "the export ended before it was caught writing";
    ::kill(pid_t(exporting.processId()), SIGKILL);
    ASSERT_TRUE(exporting.waitForFinished(otherProcessWait));
    EXPECT_EQ(exporting.exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(entries(), before);
    // Nor does anything of it turn up later, under another name.
    EXPECT_EQ(memory({"export", "other.cvmem"}).status, 0);
    QStringList exported = before + QStringList{"other.cvmem"};
    exported.sort();
    EXPECT_EQ(entries(), exported);
}

// Text read from standard input is refused past what the memory takes as one text, the limit an import
// holds a value to, before anything is stored; the program reads no more of it than that, so an endless
// input ends too. A command an entry: each reads tens of megabytes.
class EndlessInputTest : public MemoryCommandTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndlessInputTest, IsRefusedPastTheLongestText) {
    memory({"add", "notes/a", "kept"});
    const auto before = ProjectMemoryStore::load(project);
    ASSERT_TRUE(before.has_value());
    const QStringList command = QString::fromLatin1(GetParam()).split(' ');
    const CLIRun run = runCLI(QStringList{"memory"} + command, project, nullptr, {}, [] {
        const int endless = ::open("/dev/zero", O_RDONLY);
        ::dup2(endless, STDIN_FILENO);
#if !defined(__SANITIZE_ADDRESS__) // the address sanitizer reserves terabytes of address space for itself
        const rlimit addressSpace{512 * 1024 * 1024, 512 * 1024 * 1024};
        ::setrlimit(RLIMIT_AS, &addressSpace);
#endif
    });
    EXPECT_EQ(run.err, "Memory command failed: Standard input holds more than 64 MB, the most the memory "
                       "takes as one text.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ProjectMemoryStore::load(project), before);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EndlessInputTest,
    ::testing::Values("add notes/b", "write guide/x", "append guide/x", "supersede notes/a", "update notes/a",
                      "recent-topic"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return QString::fromLatin1(info.param).split(' ').first().replace('-', '_').toStdString();
    });

// A command that stores the text it reads from standard input, given the largest text the memory takes,
// in a fresh project (where a record "kept" at notes/small is stored first, with `beside`).
struct LargestTextRun {
    const char* name;
    QStringList arguments;
    bool beside;
    QString path;    // where the text is stored
    qsizetype count; // of records afterwards
};

void PrintTo(const LargestTextRun& run, std::ostream* out) {
    *out << run.name;
}

// The largest text the memory takes is held a few times over on its way to the database, not once for
// every step it passes: added into a memory never written (which is written whole) and beside a record
// already stored (where only its path's rows are written), replacing a record's or a topic's text, as a
// topic's first note and as the summary a topic is compacted to.
// Its base64 is stored three times in one row, which the database builds in one piece: that row and the
// base64 it is made of, five and a third times the text, are the most held at once, and the program gets
// little more than that, six and a quarter times the text, as address space. Each run is read back byte
// for byte, é (two bytes) and € (three) included, its blanks trimmed at both ends.
class LargestTextTest : public MemoryCommandTest, public ::testing::WithParamInterface<LargestTextRun> {};

TEST_P(LargestTextTest, IsStoredWithinAFewTimesItsSize) {
    const LargestTextRun& run = GetParam();
    // The few hundred megabytes the text becomes in the database go to a folder in memory where the
    // machine has one with room: what is measured is the program's memory, and a busy disk can take
    // minutes over their syncs.
    std::optional<QTemporaryDir> inMemory;
    if (struct statvfs room{}; ::statvfs("/dev/shm", &room) == 0 &&
                               quint64(room.f_bavail) * room.f_frsize > 2ULL * 1024 * 1024 * 1024) {
        inMemory.emplace(QStringLiteral("/dev/shm/corvane-memory-test-XXXXXX"));
        if (inMemory->isValid())
            env.setVariable("XDG_DATA_HOME", QFile::encodeName(inMemory->path()));
    }
    QByteArray value(64'000'000, 'a');
    const QByteArray head = " \ncaf\xc3\xa9 ";
    const QByteArray tail = " \xe2\x82\xac\n\n";
    value.replace(0, head.size(), head);
    value.replace(value.size() - tail.size(), tail.size(), tail);
    const QString input = env.root() + "/value";
    {
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(value), value.size());
    }
    if (run.beside) {
        ASSERT_EQ(memory({"add", "notes/small", "kept"}).status, 0);
    }
    // Run here rather than through runCLI, whose time limit is for small commands.
    QProcess storing;
    storing.setProgram(builtProgramPath(QStringLiteral("CorvaneCLI")));
    storing.setArguments(QStringList{"memory"} + run.arguments);
    storing.setWorkingDirectory(project);
    storing.setStandardInputFile(input);
    storing.setChildProcessModifier([] {
#if !defined(__SANITIZE_ADDRESS__) // the address sanitizer reserves terabytes of address space for itself
        const rlimit addressSpace{400 * 1024 * 1024, 400 * 1024 * 1024};
        ::setrlimit(RLIMIT_AS, &addressSpace);
#endif
    });
    storing.start();
    ASSERT_TRUE(storing.waitForFinished(-1));
    EXPECT_EQ(storing.readAllStandardError(), "");
    EXPECT_EQ(storing.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(storing.exitCode(), 0);
    const auto document = ProjectMemoryStore::load(project);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->records.size(), run.count);
    const QByteArray expected = value.mid(2, value.size() - 4);
    EXPECT_TRUE(std::any_of(document->records.cbegin(), document->records.cend(), [&](const auto& record) {
        return record.path == run.path && record.content.toUtf8() == expected;
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LargestTextTest,
    ::testing::Values(
        LargestTextRun{"AddedIntoAMemoryNeverWritten", {"add", "notes/large"}, false, "notes/large", 1},
        LargestTextRun{"AddedBesideAStoredRecord", {"add", "notes/large"}, true, "notes/large", 2},
        LargestTextRun{"Update", {"update", "notes/small"}, true, "notes/small", 1},
        LargestTextRun{"Supersede", {"supersede", "notes/small"}, true, "notes/small", 2},
        LargestTextRun{"Write", {"write", "guide/large"}, true, "guide/large", 2},
        LargestTextRun{"AppendedAsATopicsFirstNote", {"append", "guide/large"}, true, "guide/large", 2},
        LargestTextRun{"CompactedInto", {"compact", "notes/small"}, true, "notes/small", 1}),
    [](const ::testing::TestParamInfo<LargestTextRun>& info) { return std::string(info.param.name); });

// The store takes the spellings of a tag that fold to one as that tag, final sigma included, and so
// does the search: a tag is found by each of them, and a word of the query too.
TEST_F(MemoryCommandTest, ATagIsFoundByEverySpellingTheStoreTakesForIt) {
    const QString id = idIn(memory({"add", "g/both", "roads", "--tags", "ΟΔΟΣ,οδος"}).out);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(memory({"read", "g/both"}).out.contains("\ntags: ΟΔΟΣ\n"));
    for (const QStringList& search :
         QList<QStringList>{{"--tag", "οδος"}, {"--tag", "ΟΔΟΣ"}, {"--tags", "Οδοσ"}, {"οδος"}, {"ΟΔΟΣ"}}) {
        const CLIRun found = memory(QStringList{"search"} + search);
        EXPECT_TRUE(found.out.startsWith("- id: " + id.left(8) + "\n  path: g/both\n  tags: ΟΔΟΣ\n"))
            << search.join(' ').toStdString() << ": " << found.out.toStdString();
    }
    EXPECT_EQ(memory({"search", "--tag", "ΟΔΟ"}).out, "No project memory matched query: tag:οδο\n");
}

QString linkedLibraries(const QString& program) {
    QProcess ldd;
    ldd.start("ldd", {program});
    EXPECT_TRUE(ldd.waitForFinished(30000));
    return QString::fromLocal8Bit(ldd.readAllStandardOutput());
}

// The legacy migration loads what it alone needs (keychain, cipher) as a module when it runs; the program
// agents call on every request loads no Qt (and so no GLib) at all.
TEST_F(MemoryCommandTest, TheProgramsLinkNoKeychainDBusNetworkOrCipher) {
    const QString lean = linkedLibraries(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(lean.contains("libc.so")) << lean.toStdString();
    for (const char* unwanted : {"libQt6", "libglib", "libicui18n"})
        EXPECT_FALSE(lean.contains(unwanted)) << unwanted;

    const QString full = linkedLibraries(builtProgramPath(QStringLiteral("CorvaneCLIFull")));
    ASSERT_TRUE(full.contains("libQt6Core")) << full.toStdString();
    for (const char* unwanted :
         {"libQt6DBus", "libQt6Network", "keychain", "libdbus", "libsystemd", "libgcrypt", "libcrypto"})
        EXPECT_FALSE(full.contains(unwanted)) << unwanted;
}

} // namespace
