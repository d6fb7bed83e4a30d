/*
 * Takes project memory through its export file and back, and checks what the import refuses and
 * how it says so. Documents are saved, exported to bytes and imported again, and the stored rows,
 * error texts and folder contents are compared. Expected places of faults are worked out from the
 * test's own bytes. JournalWatch shows whether and how often an import touches the rollback
 * journal, and the export seams stop an export between naming its new file and putting it in
 * place. The last test needs no project and feeds the reader a generated file.
 */
#include "MemoryTestSupport.h"

#include "MemoryCore/MemoryExportFile.h"
#include "MemoryCore/MemoryImport.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemoryInstructions.h"
#include "Projects/SortedJsonWriter.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sqlite3.h>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;
using corvane::test::queryProject;

namespace {

// While it lives, SQLite in this process opens its files through this one, which hands every call on
// to the file system it stands in for and counts the rollback journals opened and their syncs.
class JournalWatch {
public:
    // Starts from a copy of the default VFS, so the calls not replaced here stay the default's own
    // functions with the default's data. Only opening a file differs. The counters are static and
    // start again at zero with each watch, so there should be one watch at a time.
    JournalWatch() {
        s_base = sqlite3_vfs_find(nullptr);
        m_vfs = *s_base;
        m_vfs.zName = "journal-watch";
        // SQLite allocates this many bytes for each open file. The wrapper's File comes first and
        // the default's own file structure follows it in the same block.
        m_vfs.szOsFile = int(sizeof(File)) + s_base->szOsFile;
        m_vfs.xOpen = &openFile;
        s_journals = s_syncs = 0;
        // The 1 makes this the default VFS, so connections that name no VFS go through it.
        EXPECT_EQ(sqlite3_vfs_register(&m_vfs, 1), SQLITE_OK);
    }
    // Connections opened through the watch have to be closed by now, because SQLite keeps a
    // pointer to the VFS for as long as they are open.
    ~JournalWatch() {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_base, 1); // the default again, which SQLite leaves to chance otherwise
    }
    // SQLite holds the address of m_vfs, so a copy or a move would not be the object that is
    // registered.
    JournalWatch(const JournalWatch&) = delete;
    JournalWatch& operator=(const JournalWatch&) = delete;

    int journals() const { return s_journals; }
    int syncs() const { return s_syncs; }

private:
    struct File {
        // Has to stay the first member: SQLite passes a sqlite3_file pointer, and the casts turn
        // it back into a File at the same address.
        sqlite3_file base;
        sqlite3_file* inner;
        bool journal;
    };
    static inline sqlite3_vfs* s_base = nullptr;
    static inline int s_journals = 0;
    static inline int s_syncs = 0;

    static sqlite3_file* inner(sqlite3_file* file) { return reinterpret_cast<File*>(file)->inner; }
    static const sqlite3_io_methods* of(sqlite3_file* file) { return inner(file)->pMethods; }

    static int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* watched = reinterpret_cast<File*>(file);
        // Points just past this File, into the extra room that szOsFile asked for. SQLite owns the
        // block, so nothing is allocated or freed here.
        watched->inner = reinterpret_cast<sqlite3_file*>(watched + 1);
        // The flag marks the rollback journal of a main database; the database file itself and
        // temporary files carry other flags.
        watched->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
        const int result = s_base->xOpen(s_base, name, watched->inner, flags, outFlags);
        // SQLite calls xClose whenever the method table is set, even after an open that failed.
        // Following the wrapped file's table closes the inner file exactly when it asks for that.
        watched->base.pMethods = watched->inner->pMethods ? &methods : nullptr;
        if (result == SQLITE_OK && watched->journal)
            ++s_journals;
        return result;
    }

    // Version 3 of the interface includes the shared-memory calls and xFetch and xUnfetch at the
    // end of the list. The order is fixed by SQLite's structure, and each entry passes the call on
    // with the inner file in place of the wrapper.
    static constexpr sqlite3_io_methods methods = {
        3,
        [](sqlite3_file* f) { return of(f)->xClose(inner(f)); },
        [](sqlite3_file* f, void* to, int n, sqlite3_int64 at) { return of(f)->xRead(inner(f), to, n, at); },
        [](sqlite3_file* f, const void* from, int n, sqlite3_int64 at) {
            return of(f)->xWrite(inner(f), from, n, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return of(f)->xTruncate(inner(f), size); },
        [](sqlite3_file* f, int flags) {
            // Syncs of the database file are passed on too but not counted.
            if (reinterpret_cast<File*>(f)->journal)
                ++s_syncs;
            return of(f)->xSync(inner(f), flags);
        },
        [](sqlite3_file* f, sqlite3_int64* size) { return of(f)->xFileSize(inner(f), size); },
        [](sqlite3_file* f, int lock) { return of(f)->xLock(inner(f), lock); },
        [](sqlite3_file* f, int lock) { return of(f)->xUnlock(inner(f), lock); },
        [](sqlite3_file* f, int* out) { return of(f)->xCheckReservedLock(inner(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return of(f)->xFileControl(inner(f), op, arg); },
        [](sqlite3_file* f) { return of(f)->xSectorSize(inner(f)); },
        [](sqlite3_file* f) { return of(f)->xDeviceCharacteristics(inner(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return of(f)->xShmMap(inner(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return of(f)->xShmLock(inner(f), offset, n, flags);
        },
        [](sqlite3_file* f) { of(f)->xShmBarrier(inner(f)); },
        [](sqlite3_file* f, int remove) { return of(f)->xShmUnmap(inner(f), remove); },
        [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return of(f)->xFetch(inner(f), at, n, out);
        },
        [](sqlite3_file* f, sqlite3_int64 at, void* page) { return of(f)->xUnfetch(inner(f), at, page); },
    };

    // The registration refers to this member, so it has to live as long as the watch.
    sqlite3_vfs m_vfs{};
};

QDateTime at(const char* iso) {
    return *parseMemoryISODate(QString::fromLatin1(iso));
}

// Both dates are the same whole second, so a record comes back from the store with equal dates and
// can be compared as a whole.
Record make(const QString& path, const QString& content) {
    Record r;
    r.id = newRecordId();
    r.path = path;
    r.content = content;
    r.createdAt = r.updatedAt = at("2026-01-01T00:00:00Z");
    return r;
}

class MemoryExport : public corvane::test::IsolatedTest {
protected:
    QString project() const { return env.root() + "/app"; }
    QString other() const { return env.root() + "/other"; }

    // The export file as the programs write it.
    QByteArray exportBytes(const QString& projectPath) {
        // The same file is used on every call, so a later export in a test replaces the earlier
        // one.
        const QString path = env.root() + "/exported.cvmem";
        const auto written = exportToFile(ProjectLocation::of(projectPath), path);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that has a result.
        EXPECT_TRUE(written.has_value()) << written.error().description().toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QJsonObject exported(const QString& projectPath) {
        return QJsonDocument::fromJson(exportBytes(projectPath)).object();
    }
};

} // namespace

TEST_F(MemoryExport, ExportReimportsToEqualRecords) {
    // The three records stand for the cases an export treats differently: a compacted one with a
    // full text, a superseded one, and one that is active but expired.
    Record compacted = make("arch/db", "summary");
    compacted.isCompacted = true;
    compacted.archivedContent = "full story";
    compacted.tags = QStringList{"db"};
    Record old = make("arch/old", "replaced");
    old.status = RecordStatus::superseded;
    old.supersededBy = compacted.id;
    Record expired = make("tmp/x", "gone");
    expired.expiresAt = at("2020-01-01T00:00:00Z");
    const Document document{2, "My own rules", {compacted, old, expired}};
    ASSERT_TRUE(save(document, project()).has_value());

    const QByteArray bytes = exportBytes(project());
    EXPECT_TRUE(bytes.contains("\"arch/db\" : "));                                    // slashes unescaped
    EXPECT_LT(bytes.indexOf("\"compactedTopics\""), bytes.indexOf("\"exportedAt\"")); // sorted keys
    EXPECT_LT(bytes.indexOf("\"records\""), bytes.indexOf("\"topics\""));

    // The streamed writer lays the document out exactly as the general sorted writer does.
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    // Parsing the bytes and writing them again with the general writer must give the same bytes,
    // so key order, indentation and escapes are compared at once.
    EXPECT_EQ(bytes, sortedPrettyJson(json));

    // Topics hold the full text, "full story", and not the summary. The superseded and the expired
    // record have no topic.
    EXPECT_EQ(json.value("topics").toObject(), (QJsonObject{{"arch/db", "full story"}}));
    EXPECT_EQ(json.value("compactedTopics").toObject().value("arch/db").toObject(),
              (QJsonObject{{"summary", "summary"}, {"body", "full story"}, {"isCompacted", true}}));
    // The list of records leaves nothing out, which is what lets the import rebuild old and
    // expired records.
    EXPECT_EQ(json.value("records").toArray().size(), 3);

    // Imports into another project, so that the result cannot come from rows that were there
    // already.
    const auto imported = importBundle(bytes, other());
    ASSERT_TRUE(imported.has_value()) << imported.error().description().toStdString();
    EXPECT_EQ(imported->index, "My own rules");
    // One path counts as active: arch/old is superseded and tmp/x has expired.
    EXPECT_EQ(imported->activePaths, 1);
    EXPECT_EQ(load(other())->records, load(project())->records);
}

// The new export file is named only once whole where the file system allows it (O_TMPFILE), and from the
// start where it does not; it is named, too, where it replaces a file that is there, between linking it
// in and moving it over. Either way a finished export leaves the export alone beside what was there, and
// an export killed once its new file has a name leaves the old file whole and a file the next export into
// the folder removes, whatever file that one writes.
TEST_F(MemoryExport, AnExportKilledWhileItsFileIsNamedLeavesWhatTheNextRemoves) {
    ASSERT_TRUE(save(Document{2, "", {make("notes/a", "first")}}, project()).has_value());
    const QString folder = env.root() + "/exports";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/out.cvmem";
    // Hidden and system entries are listed too, so a leftover file of whatever name is noticed.
    const auto entries = [&folder] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    // A file that cannot be opened reads as empty, so the content checks on it fail instead of
    // stopping the test.
    const auto contents = [](const QString& path) {
        QFile read(path);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    memorycore::ExportFileSeams& seams = memorycore::exportFileSeams();
    // The seams are global to the process. This puts them back on leaving the test, also when an
    // ASSERT returns early, so later tests export as usual.
    struct Reset {
        ~Reset() { memorycore::exportFileSeams() = {}; }
    } reset;
    for (const bool unnamedFiles : {true, false}) {
        const std::string name = unnamedFiles ? "with files of no name" : "without files of no name";
        // The first member chooses whether files without a name may be used; the empty second one
        // removes the hook of the round before.
        seams = {unnamedFiles, {}};
        // The first round leaves out.cvmem behind, and the second has to begin without it to see a
        // first export again.
        QFile::remove(file);
        QStringList named;
        // The hook receives the path of the new file once it has one, so the list shows how often
        // a name was needed.
        seams.beforeReplacing = [&named](const std::string& path) { named << QString::fromStdString(path); };

        // A first export where no file is; then one over it.
        ASSERT_TRUE(exportToFile(ProjectLocation::of(project()), file).has_value()) << name;
        // With nameless files, a first export goes straight to its final name and the hook stays
        // silent. Without them the file has a name from the start, so the hook has run once.
        EXPECT_EQ(named.size(), unnamedFiles ? 0 : 1) << name;
        ASSERT_TRUE(update(project(), [](Document& document) -> MemoryResult<void> {
                        document.records.first().content = "second";
                        return {};
                    }).has_value());
        ASSERT_TRUE(exportToFile(ProjectLocation::of(project()), file).has_value()) << name;
        // Replacing an existing file needs a name in both modes: the counts go from 0 to 1 and
        // from 1 to 2.
        ASSERT_EQ(named.size(), unnamedFiles ? 1 : 2) << name;
        // The working name is the target's name, then .export-, the process id, a number, and six
        // letters or digits after a dot.
        const QString writer = ".export-" + QString::number(::getpid()) + "-";
        for (const QString& path : named)
            EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(file + writer) +
                                           "[0-9]+\\.[A-Za-z0-9]{6}$")
                            .match(path)
                            .hasMatch())
                << name << ": " << path.toStdString();
        EXPECT_EQ(entries(), QStringList{"out.cvmem"}) << name;
        EXPECT_EQ(corvane::test::unixMode(file), 0600) << name;
        const QByteArray whole = contents(file);
        EXPECT_TRUE(whole.contains("second")) << name;
        EXPECT_TRUE(isImportableExportFile(file)) << name;

        // Killed once its file has a name, before that file replaces the old one.
        ASSERT_TRUE(update(project(), [](Document& document) -> MemoryResult<void> {
                        document.records.first().content = "third";
                        return {};
                    }).has_value());
        // The kill happens in a child process, and the hook set there changes only the child's
        // copy of the seams. The parent's list of names is not touched.
        const pid_t killed = corvane::test::forkChild([&] {
            // SIGKILL cannot be caught, so no destructor or clean-up of the export runs.
            memorycore::exportFileSeams().beforeReplacing = [](const std::string&) { ::raise(SIGKILL); };
            (void)exportToFile(ProjectLocation::of(project()), file);
            return 0;
        });
        // waitChild returns -1 here, for a child that a signal ended; a 0 would mean that the hook
        // was never reached.
        EXPECT_EQ(corvane::test::waitChild(killed), -1) << name;
        const QStringList left = entries();
        // The old export and the one file the killed process had named.
        ASSERT_EQ(left.size(), 2) << name << ": " << left.join(", ").toStdString();
        // The leftover is found by the child's process id, which is part of its name.
        const QString leftover = left.filter(".export-" + QString::number(killed) + "-").value(0);
        EXPECT_FALSE(leftover.isEmpty()) << name << ": " << left.join(", ").toStdString();
        // The new content is complete in the leftover before the replacement starts, while
        // out.cvmem still has the old bytes.
        EXPECT_TRUE(contents(folder + "/" + leftover).contains("third")) << name;
        EXPECT_EQ(contents(file), whole) << name;

        // The next export into the folder, of another file, removes it.
        ASSERT_TRUE(exportToFile(ProjectLocation::of(project()), folder + "/other.cvmem").has_value())
            << name;
        EXPECT_EQ(entries(), (QStringList{"other.cvmem", "out.cvmem"})) << name;
        EXPECT_EQ(contents(file), whole) << name;
        // Removed so that the next round finds the folder as this one did.
        QFile::remove(folder + "/other.cvmem");
    }
}

TEST_F(MemoryExport, EmptyProjectAndTopicFallbacks) {
    // A project that was never saved exports with empty lists and the default index. The object
    // then serves as a valid envelope that the cases below change.
    const QJsonObject empty = exported(project());
    EXPECT_EQ(empty.value("topics").toObject(), QJsonObject());
    EXPECT_EQ(empty.value("compactedTopics").toObject(), QJsonObject());
    EXPECT_EQ(empty.value("records").toArray(), QJsonArray());
    EXPECT_EQ(empty.value("index").toString(), defaultIndexText());

    // No records: compacted topics win over plain topics; without either, plain topics are imported.
    QJsonObject withCompacted = empty;
    // The records list is still there but empty, and that counts as having no records.
    withCompacted.insert("topics", QJsonObject{{"plain", "ignored"}});
    withCompacted.insert(
        "compactedTopics",
        QJsonObject{{"notes/a.md", QJsonObject{{"summary", " s "}, {"body", " b "}, {"isCompacted", true}}}});
    // An old standard index inside a file is replaced by the current one, as it is on a load.
    withCompacted.insert("index", "# Corvane Project Memory\nold text");
    auto imported = importBundle(QJsonDocument(withCompacted).toJson(), project());
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->index, defaultIndexText());
    auto records = load(project())->records;
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].path, "notes/a");
    // The body of a compacted topic becomes the archived content of its record, trimmed from " b "
    // to "b".
    EXPECT_EQ(records[0].archivedContent, QStringLiteral("b"));

    QJsonObject topicsOnly = empty;
    // Both members are taken out and not just emptied, which also shows that a file without them
    // is accepted.
    topicsOnly.remove("compactedTopics");
    topicsOnly.remove("records");
    topicsOnly.insert("topics", QJsonObject{{"x", "one"}, {"y", "two"}});
    imported = importBundle(QJsonDocument(topicsOnly).toJson(), project());
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->activePaths, 2);
    EXPECT_EQ(load(project())->records.first().id, load(project())->records.first().id.toLower());
}

TEST_F(MemoryExport, InvalidExportsChangeNothing) {
    ASSERT_TRUE(save(Document{2, "Keep", {make("keep", "me")}}, project()).has_value());
    const auto before = queryProject(project(), "SELECT * FROM memory_records;");
    // A real export, valid as it stands, so each case below fails for the one thing it changes.
    const QJsonObject base = exported(project());

    auto withRecords = [&base](const QList<Record>& records) {
        QJsonObject object = base;
        QJsonArray array;
        for (const Record& record : records)
            array.append(record.toJson());
        object.insert("records", array);
        return QJsonDocument(object).toJson();
    };
    Record first = make("a", "1");
    QJsonObject wrongFormat = base;
    wrongFormat.insert("format", "other-export");
    QJsonObject fractional = base;
    // The dates in the file have whole seconds; a fraction in exportedAt makes the file unreadable
    // for the import.
    fractional.insert("exportedAt", "2026-01-01T00:00:00.5Z");
    // A version no integer can hold is a decoding error, not a conversion with an undefined result.
    const auto withVersion = [&base](const QByteArray& number) {
        // The number is put in as text, because a QJsonValue would already have turned it into a
        // double. The compact form has no blanks, which the search text relies on.
        QByteArray bytes = QJsonDocument(base).toJson(QJsonDocument::Compact);
        return bytes.replace("\"version\":1", "\"version\":" + number);
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        ProjectMemoryError::Code code;
    };
    // A file that reads well but names another format is invalidExport; the others are decoding
    // errors. 4294967297 is 2^32 + 1, which would pass for the valid version 1 if it were cut to
    // 32 bits.
    const Case cases[] = {
        {"wrong format", QJsonDocument(wrongFormat).toJson(), ProjectMemoryError::Code::invalidExport},
        {"fractional date", QJsonDocument(fractional).toJson(), ProjectMemoryError::Code::decoding},
        {"not json", QByteArray("{"), ProjectMemoryError::Code::decoding},
        {"version 1e20", withVersion("1e20"), ProjectMemoryError::Code::decoding},
        {"version -1e300", withVersion("-1e300"), ProjectMemoryError::Code::decoding},
        {"version past int", withVersion("4294967297"), ProjectMemoryError::Code::decoding},
        {"version 1.5", withVersion("1.5"), ProjectMemoryError::Code::decoding},
    };
    for (const Case& c : cases) {
        const auto result = importBundle(c.bytes, project());
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
        EXPECT_EQ(queryProject(project(), "SELECT * FROM memory_records;"), before) << c.name;
    }
    EXPECT_EQ(load(project())->index, "Keep");

    // An active and a superseded record at one path import, ids and links lower-cased.
    Record superseded = make("a", "older");
    // The id is written in upper case here and in lower case in the link's target, so links hold
    // only if both are brought to one case.
    superseded.id = superseded.id.toUpper();
    superseded.status = RecordStatus::superseded;
    superseded.supersededBy = first.id.toUpper();
    const auto imported = importBundle(withRecords({first, superseded}), project());
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->activePaths, 1);
    const auto stored = load(project())->records;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].id, superseded.id.toLower());
    EXPECT_EQ(stored[1].supersededBy, first.id);
}

TEST_F(MemoryExport, FileIsPrivateAndNamedBySlug) {
    struct Case {
        const char* name;
        const char* slug;
    };
    // Letters of any script, digits and underscores stay. A run of other characters becomes one
    // hyphen, and hyphens at the ends go, so "--a--b--" gives "a-b". If nothing is left the slug
    // is "project".
    for (const Case c :
         {Case{"Team / Web App", "Team-Web-App"}, Case{"!!! ***", "project"}, Case{"My App", "My-App"},
          Case{"한글_프로젝트-1", "한글_프로젝트-1"}, Case{"--a--b--", "a-b"}})
        EXPECT_EQ(exportFileSlug(QString::fromUtf8(c.name)), QString::fromUtf8(c.slug)) << c.name;

    const auto file = exportFile("My App", project());
    ASSERT_TRUE(file.has_value()) << file.error().description().toStdString();
    EXPECT_TRUE(file->fileName.startsWith("corvane-memory-My-App-"));
    EXPECT_TRUE(file->fileName.endsWith(".cvmem"));
    // The name contains the time of the export, so only its length can be compared: eight digits,
    // a hyphen and six digits.
    EXPECT_EQ(file->fileName.size(), QString("corvane-memory-My-App-20260101-000000.cvmem").size());
    EXPECT_TRUE(file->filePath.startsWith(env.root() + "/runtime/Corvane/")); // never the shared /tmp
    EXPECT_EQ(corvane::test::unixMode(file->filePath), 0600);
    // The folder is closed to other users as well, so they cannot list the names of the exports.
    EXPECT_EQ(corvane::test::unixMode(QFileInfo(file->filePath).absolutePath()), 0700);
    EXPECT_TRUE(isImportableExportFile(file->filePath));
}

// The import reads the file with its own streaming reader: every text comes out as a whole-document JSON
// read gives it, and what that read refuses is refused.
TEST_F(MemoryExport, TextsReadAsAWholeDocumentReadGivesThem) {
    // Covers escapes, surrogates in pairs and alone, raw UTF-8, invalid bytes, a bare control
    // byte, broken escapes, a text that never ends, and a value that is no text.
    const QByteArray cases[] = {
        R"("plain")",
        R"("escapes \" \\ \/ \b \f \n \r \t")",
        R"("\u00e9 \u00E9 \u20ac")",
        R"("\ud83d\ude00 pair")",
        R"("lone \ud83d high")",
        R"("lone \ude00 low")",
        R"("\ud83d\u0041 high then letter")",
        "\"raw \xc3\xa9 \xf0\x9f\x98\x80\"",
        "\"invalid \xc3\x28 bytes\"",
        "\"control \x01 byte\"",
        R"("bad \x escape")",
        R"("short \u12 escape")",
        R"("unterminated)",
        R"(17)",
    };
    for (const QByteArray& literal : cases) {
        SCOPED_TRACE(literal.toStdString());
        // The literal is pasted in as raw bytes, since a JSON writer would repair or escape just
        // what is being tested.
        const QByteArray bytes =
            "{\"exportedAt\":\"2026-01-01T00:00:00Z\",\"format\":\"corvane-memory-export\","
            "\"index\":\"\",\"topics\":{},\"version\":1,\"records\":[{\"id\":\"a\","
            "\"path\":\"p\",\"content\":" +
            literal +
            ",\"tags\":[],\"status\":\"active\",\"createdAt\":\"2026-01-01T00:00:00Z\","
            "\"updatedAt\":\"2026-01-01T00:00:00Z\",\"isCompacted\":false}]}";
        QJsonParseError error;
        // Qt's reader decides what is expected, so the cases need no list of results. If it
        // refuses the document, or the content is no text, the import has to refuse too.
        const QJsonDocument whole = QJsonDocument::fromJson(bytes, &error);
        const QJsonValue content =
            whole.object().value("records").toArray().at(0).toObject().value("content");
        const auto imported = importBundle(bytes, project());
        if (error.error != QJsonParseError::NoError || !content.isString()) {
            ASSERT_FALSE(imported.has_value());
            EXPECT_EQ(imported.error().code, ProjectMemoryError::Code::decoding);
            continue;
        }
        ASSERT_TRUE(imported.has_value()) << imported.error().description().toStdString();
        const auto stored = load(project());
        // An import replaces what was stored, so there is one record however many cases came
        // before.
        ASSERT_EQ(stored->records.size(), 1);
        // As a store of UTF-8 keeps it: a lone surrogate cannot be written as it stands.
        EXPECT_EQ(stored->records.front().content, QString::fromUtf8(content.toString().trimmed().toUtf8()));
    }
}

// Numbers too, in a member the import passes over: what a whole-document read takes, the import takes.
TEST_F(MemoryExport, NumbersReadAsAWholeDocumentReadTakesThem) {
    // The list goes to the limits of a double and past them: 1e400 is too large, 2e-324 is closer
    // to zero than to the smallest double above it, and 1.7976931348623159e308 lies just over the
    // largest. The rest are odd spellings such as "5." and ".5".
    const QByteArray numbers[] = {
        "0",   "-0.0e-0", "1e308", "4e-324", "0e999",  "123456789012345678901234567890", ".5", "5.",
        "-.5", "1.e5",    "1e400", "-1e400", "2e-324", "1.7976931348623159e308",         "01", "+5",
        ".",   "-.",      ".e5",   "1e",     "1e5e5",
    };
    for (const QByteArray& number : numbers) {
        SCOPED_TRACE(number.toStdString());
        // There are no records and no topics in this file, so the number alone decides whether the
        // import succeeds.
        const QByteArray bytes =
            "{\"exportedAt\":\"2026-01-01T00:00:00Z\",\"format\":\"corvane-memory-export\","
            "\"index\":\"\",\"topics\":{},\"version\":1,\"extra\":" +
            number + "}";
        QJsonParseError error;
        // Only the error is of interest here, so the parsed document is dropped.
        QJsonDocument::fromJson(bytes, &error);
        const auto imported = importBundle(bytes, project());
        // The two readers have to agree both on what is accepted and on what is refused.
        EXPECT_EQ(imported.has_value(), error.error == QJsonParseError::NoError);
        if (!imported) {
            EXPECT_EQ(imported.error().code, ProjectMemoryError::Code::decoding);
        }
    }
}

// A restore over a large memory deletes the old rows in the page cache it writes the new ones in: its
// journal is synced for the commit alone, as often as a restore of one record syncs it, and not each
// time a small cache overflows in the middle of the transaction.
TEST_F(MemoryExport, ARestoreSyncsItsJournalForTheCommitAlone) {
    const auto restoreSyncs = [this](int count) {
        Document document{2, "", {}};
        // With 600 records the contents alone are 600 times 600 characters, about 480,000 bytes
        // once in base64, which gives the transaction many pages to change.
        for (int i = 0; i < count; ++i)
            document.records.append(
                make(QStringLiteral("notes/n%1").arg(i), QString(600, QChar('a' + i % 26))));
        // The same records are stored first, so the import has as many old rows to delete as new
        // ones to write.
        EXPECT_TRUE(save(document, project()).has_value());
        const QByteArray bytes = exportBytes(project());
        // The watch starts after the save and the export, so their journals and syncs are not
        // counted.
        JournalWatch watch;
        const auto restored = importBundle(bytes, project());
        EXPECT_TRUE(restored.has_value()) << restored.error().description().toStdString();
        // One journal means that deleting and writing happen in one transaction.
        EXPECT_EQ(watch.journals(), 1);
        return watch.syncs();
    };
    const int one = restoreSyncs(1);
    // Without this, two counts of zero would pass the comparison that follows and prove nothing.
    EXPECT_GT(one, 0);
    EXPECT_EQ(restoreSyncs(600), one);
}

// Whatever the import refuses in a record is found before the memory is touched, even in the file's last
// record: the message names the record (or topic) and what is wrong with it, and no journal is begun. A
// record the memory cannot take leaves the file an export, so that the window and the chat import it and
// say why; one that is no record at all makes the file none, as a whole-document read would.
TEST_F(MemoryExport, ARecordTheMemoryCannotTakeIsNamedBeforeAnythingIsWritten) {
    ASSERT_TRUE(save(Document{2, "Keep", {make("keep", "me")}}, project()).has_value());
    const auto before = queryProject(project(), "SELECT * FROM memory_records;");
    // The two good records have fixed ids, as the expected messages quote them and no test could
    // foresee a generated id.
    Record first = make("notes/a", "1");
    first.id = "aaaa0001-0000-4000-8000-000000000000";
    Record second = make("notes/b", "2");
    second.id = "bbbb0002-0000-4000-8000-000000000000";
    // Puts two good records before the one under test, so the fault is always in record 3. The
    // envelope is a real export with its index and topics.
    const auto withLast = [&](const QJsonValue& last) {
        QJsonObject object = exported(project());
        object.insert("records", QJsonArray{first.toJson(), second.toJson(), last});
        return QJsonDocument(object).toJson();
    };
    const auto ending = [&](const QString& id, const QString& path) {
        Record last = make(path, "3");
        last.id = id;
        return withLast(last.toJson());
    };
    const QString fresh = "cccc0003-0000-4000-8000-000000000000";
    // The last record with one member changed, or taken out where `value` is undefined.
    const auto endingWith = [&](const QString& key, const QJsonValue& value) {
        Record last = make("notes/c", "3");
        last.id = fresh;
        QJsonObject json = last.toJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        return withLast(json);
    };
    // Topics are read only if the file has neither records nor compacted topics, so both are taken
    // out.
    const auto topics = [&](const QJsonObject& named) {
        QJsonObject object = exported(project());
        object.remove("records");
        object.remove("compactedTopics");
        object.insert("topics", named);
        return QJsonDocument(object).toJson();
    };
    const auto compactedTopics = [&](const QJsonObject& named) {
        QJsonObject object = exported(project());
        object.remove("records");
        object.insert("compactedTopics", named);
        return QJsonDocument(object).toJson();
    };
    const QString unreadable = "The memory export file could not be read: ";
    // Messages name a record by its number in the file and its id. Where the id itself is the
    // problem they give the path instead, or the number alone.
    const QString last = unreadable + "record 3 (id \"" + fresh + "\") ";
    const QString pathRule =
        "memory paths must contain slash-separated segments using only letters, numbers, "
        "hyphen, and underscore";
    // Where the fault lies: the value of the member `key` in the file's last record, the last record
    // itself when `key` is empty, or the value of the topic `key` when `topic` is set.
    struct Place {
        QByteArray key;
        bool topic = false;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
        Place place;
        // False where the entry is no proper record or topic at all, so the file is not even
        // recognised as an export.
        bool anExport = true;
    };
    // Ids are trimmed and put in lower case before they are compared, so " BBBB0002… " repeats
    // record 2. Likewise notes/a.md is the path notes/a. Years are checked after the change to
    // UTC: midnight on 0001-01-01 at +01:00 is 23:00 in the year 0, and 23:30 on 9999-12-31 at
    // -01:00 is 00:30 in the year 10000.
    const Case cases[] = {
        {"a repeated id",
         ending(" BBBB0002-0000-4000-8000-000000000000 ", "notes/c"),
         unreadable + "record 3 repeats the id \"bbbb0002-0000-4000-8000-000000000000\" of record 2",
         {"id"}},
        {"a second active record at a path",
         ending(fresh, "notes/a.md"),
         last + "is a second active record at the path \"notes/a\", after record 1",
         {"path"}},
        {"a path out of the memory",
         ending(fresh, "../../etc"),
         last + "has the path \"../../etc\": " + pathRule,
         {"path"}},
        {"a blank path", ending(fresh, "  "), last + "has no path", {"path"}},
        {"no id", ending("  ", "notes/c"), unreadable + "record 3 (path \"notes/c\") has no id", {"id"}},
        // ISO 8601 dates whose UTC form no row can hold.
        {"a creation in the year 0",
         endingWith("createdAt", "0001-01-01T00:00:00+01:00"),
         last + "has its createdAt in the year 0 in UTC, and the memory holds the years 1 to 9999",
         {"createdAt"}},
        {"an update in the year 10000",
         endingWith("updatedAt", "9999-12-31T23:30:00-01:00"),
         last + "has its updatedAt in the year 10000 in UTC, and the memory holds the years 1 to 9999",
         {"updatedAt"}},
        {"an expiry in the year 0",
         endingWith("expiresAt", "0001-01-01T00:59:59+0100"),
         last + "has its expiresAt in the year 0 in UTC, and the memory holds the years 1 to 9999",
         {"expiresAt"}},
        // Without records, each topic becomes a record at its name.
        {"a topic out of the memory",
         topics({{"notes/a", "1"}, {"../x", "2"}}),
         unreadable + "the topic \"../x\" is not a memory path: " + pathRule,
         {"../x", true}},
        {"two topics at one path",
         topics({{"notes/a", "1"}, {"notes/a.md", "2"}}),
         unreadable + "the topics \"notes/a\" and \"notes/a.md\" are both at the path \"notes/a\"",
         {"notes/a.md", true}},
        // No record at all.
        {"an impossible date",
         endingWith("createdAt", "2026-02-30T00:00:00Z"),
         last + "has the createdAt \"2026-02-30T00:00:00Z\", which is not an ISO 8601 date",
         {"createdAt"},
         false},
        {"a date without a zone",
         endingWith("expiresAt", "2026-03-01T00:00:00"),
         last + "has the expiresAt \"2026-03-01T00:00:00\", which is not an ISO 8601 date",
         {"expiresAt"},
         false},
        {"a date that is a number",
         endingWith("updatedAt", 5),
         last + "has an \"updatedAt\" that is not text",
         {"updatedAt"},
         false},
        {"a compacted flag that is text",
         endingWith("isCompacted", "false"),
         last + "has an \"isCompacted\" that is not true or false",
         {"isCompacted"},
         false},
        {"an unknown status",
         endingWith("status", "archived"),
         last + "has the status \"archived\", which is neither \"active\" nor \"superseded\"",
         {"status"},
         false},
        {"a number among the tags",
         endingWith("tags", QJsonArray{"a", 5}),
         last + "has a \"tags\" list that holds more than texts",
         {"tags"},
         false},
        {"no compacted flag",
         endingWith("isCompacted", QJsonValue::Undefined),
         last + "has no \"isCompacted\"",
         {},
         false},
        {"a null content",
         endingWith("content", QJsonValue::Null),
         last + "has no \"content\"",
         {"content"},
         false},
        {"a link that is a number",
         endingWith("supersedes", 1),
         last + "has a \"supersedes\" that is not text",
         {"supersedes"},
         false},
        {"an id that is a number",
         endingWith("id", 7),
         unreadable + "record 3 (path \"notes/c\") has an \"id\" that is not text",
         {"id"},
         false},
        {"a record that is text", withLast("notes/c"), unreadable + "record 3 is not an object", {}, false},
        {"a topic that is a number",
         topics({{"notes/a", "1"}, {"notes/b", 2}}),
         unreadable + "the topic \"notes/b\" is not text",
         {"notes/b", true},
         false},
        {"a compacted topic without a body",
         compactedTopics({{"notes/a", QJsonObject{{"summary", "s"}, {"isCompacted", false}}}}),
         unreadable + "the compacted topic \"notes/a\" has no \"body\"",
         {"notes/a", true},
         false},
    };
    for (const Case& c : cases) {
        // The file is indented, a member's value after its name and ": ".
        qsizetype offset = 0;
        if (!c.place.key.isEmpty()) {
            const QByteArray name = "\"" + c.place.key + "\": ";
            // Member names occur in all three records, so the last match is the one in record 3. A
            // topic's name is looked for from the front. Adding the length of the name moves the
            // offset to the first byte of the value.
            offset = (c.place.topic ? c.bytes.indexOf(name) : c.bytes.lastIndexOf(name)) + name.size();
        } else {
            // The last record follows the second one.
            const QByteArray afterSecond = "\n        },\n        ";
            // With four blanks for each level, entries of the records list are indented by eight.
            // The last place where one entry ends and another begins is therefore the start of
            // record 3.
            offset = c.bytes.lastIndexOf(afterSecond) + afterSecond.size();
        }
        const QByteArray head = c.bytes.left(offset);
        // The line is one more than the line breaks before the fault. The column counts decoded
        // text since the last break, while the offset counts bytes.
        const QString place =
            " at line " + QString::number(head.count('\n') + 1) + ", column " +
            QString::number(QString::fromUtf8(head.mid(head.lastIndexOf('\n') + 1)).size() + 1) +
            " (byte offset " + QString::number(offset) + ").";
        // A new watch for each case sets the counters back to zero.
        JournalWatch watch;
        const auto result = importBundle(c.bytes, project());
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().description().toStdString(), (c.message + place).toStdString()) << c.name;
        // No journal means that no write was begun, which is stronger than finding the rows
        // unchanged after a rollback.
        EXPECT_EQ(watch.journals(), 0) << c.name;
        EXPECT_EQ(queryProject(project(), "SELECT * FROM memory_records;"), before) << c.name;
        // Recognising a file and importing it are separate questions: a path outside the memory
        // makes the import fail, yet the file still counts as an export.
        EXPECT_EQ(isImportableExport(c.bytes), c.anExport) << c.name;
    }
}

// A file the JSON reading refuses is refused saying where: the record the fault is in, when it is in one,
// its line and column (in characters), and its byte offset.
TEST_F(MemoryExport, AFileThatIsNoJsonIsRefusedNamingThePlace) {
    // Takes up two lines, so record 1 is on the third and record 2 on the fourth.
    const QByteArray head =
        "{\"format\":\"corvane-memory-export\",\"version\":1,\"exportedAt\":\"2026-01-01T00:00:00Z\",\n"
        "\"index\":\"\",\"topics\":{\"notes/t\":\"t\"},\"records\":[\n";
    // Id and content are inserted as raw bytes with their own quotes, so that a case can put in
    // broken UTF-8, bare numbers or brackets.
    const auto record = [](const QByteArray& id, const QByteArray& content) {
        return "{\"id\":" + id + ",\"path\":\"notes/b\",\"content\":" + content +
               ",\"tags\":[],\"status\":\"active\",\"createdAt\":\"2026-01-01T00:00:00Z\","
               "\"updatedAt\":\"2026-01-01T00:00:00Z\",\"isCompacted\":false}";
    };
    // Record 2, on the fourth line, holds the fault; its id puts a letter of two bytes before it.
    const auto file = [&](const QByteArray& content, const QByteArray& id = "\"\xc3\xbc\"") {
        return head + record("\"a\"", "\"caf\xc3\xa9\"") + ",\n" + record(id, content) + "\n]}\n";
    };
    const QString unreadable = "The memory export file could not be read: ";
    const QString inRecord = " in record 2 (id \"\xc3\xbc\")";
    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype offset; // where the fault lies
        QString message;  // before the place
    };
    const auto at = [](const QByteArray& bytes, const QByteArray& marker) { return bytes.indexOf(marker); };
    // Cuts the file right after the marker, as an interrupted copy would leave it.
    const auto upTo = [](const QByteArray& bytes, const QByteArray& marker) {
        return bytes.left(bytes.indexOf(marker) + marker.size());
    };
    const QByteArray plain = file("\"x\"");
    // Three levels are open before the content, so 1021 brackets still fit into the 1,024 allowed.
    // The next one, 1021 bytes after the first, is refused; 1100 brackets are enough to get there.
    const QByteArray deep = file(QByteArray(1100, '['));
    // Here the id itself cannot be read, so the message can give the record's number but no id.
    const QByteArray badId = file("\"x\"", "\"\xff\"");
    const QByteArray badTopic = QByteArray(plain).replace("\"t\"}", "\"\xff\"}");
    const QByteArray cutText = upTo(file("\"cut here\""), "cut here");
    // The last isCompacted belongs to record 2; cutting before its comma leaves that record open
    // at the end of the file.
    const QByteArray cutRecord = plain.left(plain.lastIndexOf(",\"isCompacted\""));
    // The missing comma is noticed at the opening brace of the second record, two bytes after the
    // closing one. That spot lies between records, so the message names none.
    const QByteArray noComma = QByteArray(plain).replace("},\n{", "}\n{");
    // The plain file with the file's own member `name` given `value`, or taken out where `value` is null.
    const auto withMember = [&plain](const QByteArray& name, const QByteArray& value) {
        const QByteArray key = "\"" + name + "\":";
        const qsizetype start = plain.indexOf(key);
        qsizetype end = start + key.size();
        // Finds the end of the value by counting brackets: in {"notes/t":"t"} the depth goes to 1
        // and back to 0, and the comma after it ends the search. Brackets within texts would be
        // counted as well, so the plain file must have none.
        for (int depth = 0; depth > 0 || (plain[end] != ',' && plain[end] != '}'); ++end)
            depth += plain[end] == '{' || plain[end] == '['   ? 1
                     : plain[end] == '}' || plain[end] == ']' ? -1
                                                              : 0;
        QByteArray bytes = plain;
        // A null QByteArray, written {} in the cases, stands for removal. One byte more than the
        // value is removed to take the comma along, so this works for members that are not the
        // last.
        if (value.isNull())
            return bytes.remove(start, end - start + 1);
        return bytes.replace(start + key.size(), end - start - key.size(), value);
    };
    // Where the value of that member begins, whatever it is.
    const auto valueAt = [&plain](const QByteArray& name) {
        // The search finds the opening quote; the 3 stands for the two quotes and the colon. For
        // topics the value begins 6 + 3 = 9 bytes later.
        return plain.indexOf("\"" + name + "\":") + name.size() + 3;
    };
    const QByteArray compactedList =
        QByteArray(plain).replace("\"records\":", "\"compactedTopics\":[],\"records\":");
    // The place depends on the kind of fault. Broken UTF-8 and an unclosed text are reported at
    // the text's opening quote, a bad escape at its backslash, and an unclosed object at the end
    // of the file. An offset of -1 means that there is no place to report.
    const std::vector<Case> cases = {
        {"invalid UTF-8", file("\"caf\xff\""), at(file("\"caf\xff\""), "\"caf\xff"),
         "invalid UTF8 string" + inRecord},
        {"overlong UTF-8", file("\"\xc0\xaf\""), at(file("\"\xc0\xaf\""), "\"\xc0"),
         "invalid UTF8 string" + inRecord},
        {"a bad escape", file(R"("a\u12x4")"), at(file(R"("a\u12x4")"), R"(\u12x4)"),
         "illegal escape sequence" + inRecord},
        {"a number too large", file("1e999"), at(file("1e999"), "1e999"), "illegal number" + inRecord},
        // The file's own object, list and record are the first three of the 1,024 levels allowed.
        {"deep nesting", deep, at(deep, "[[") + 1021, "too deeply nested document" + inRecord},
        {"an id that is no UTF-8", badId, at(badId, "\"\xff"), "invalid UTF8 string in record 2"},
        {"a topic that is no UTF-8", badTopic, at(badTopic, "\"\xff"), "invalid UTF8 string"},
        {"trailing garbage", plain + "x", plain.size(), "garbage at the end of the document"},
        {"a file cut in a text", cutText, at(cutText, "\"cut"), "unterminated string" + inRecord},
        {"a file cut in a record", cutRecord, cutRecord.size(), "unterminated object" + inRecord},
        {"two records without a comma", noComma, at(noComma, "}\n{") + 2, "missing value separator"},
        {"a list for a document", "\n [1]", 2, "the document is not an object"},
        // A member of the file's own that is there but of the wrong kind is named for that, at its value;
        // only one that is not there at all is missing, and has no place.
        {"topics that are null", withMember("topics", "null"), valueAt("topics"),
         "\"topics\" is not an object"},
        {"topics that are a list", withMember("topics", "[]"), valueAt("topics"),
         "\"topics\" is not an object"},
        {"topics that are a number", withMember("topics", "5"), valueAt("topics"),
         "\"topics\" is not an object"},
        {"topics that are text", withMember("topics", "\"t\""), valueAt("topics"),
         "\"topics\" is not an object"},
        {"no topics", withMember("topics", {}), -1, "\"topics\" is missing"},
        {"records that are a number", withMember("records", "5"), valueAt("records"),
         "\"records\" is not an array"},
        {"records that are an object", withMember("records", "{}"), valueAt("records"),
         "\"records\" is not an array"},
        {"compacted topics that are a list", compactedList, at(compactedList, "[],\"records\""),
         "\"compactedTopics\" is not an object"},
        {"a format that is null", withMember("format", "null"), valueAt("format"), "\"format\" is not text"},
        {"a format that is a number", withMember("format", "5"), valueAt("format"), "\"format\" is not text"},
        {"no format", withMember("format", {}), -1, "\"format\" is missing"},
        {"an index that is null", withMember("index", "null"), valueAt("index"), "\"index\" is not text"},
        {"an index that is a list", withMember("index", "[\"a\"]"), valueAt("index"),
         "\"index\" is not text"},
        {"no index", withMember("index", {}), -1, "\"index\" is missing"},
        {"a version that is text", withMember("version", "\"1\""), valueAt("version"),
         "\"version\" is not an integer"},
        {"no version", withMember("version", {}), -1, "\"version\" is missing"},
        {"a date that is a number", withMember("exportedAt", "0"), valueAt("exportedAt"),
         "\"exportedAt\" is not an ISO 8601 date"},
        {"no date", withMember("exportedAt", {}), -1, "\"exportedAt\" is missing"},
    };
    for (const Case& c : cases) {
        const auto result = importBundle(c.bytes, project());
        ASSERT_FALSE(result.has_value()) << c.name;
        // A missing member has no position, so the message ends after naming it.
        if (c.offset < 0) {
            EXPECT_EQ(result.error().description().toStdString(),
                      (unreadable + c.message + ".").toStdString())
                << c.name;
            continue;
        }
        const qsizetype offset = c.offset;
        const QByteArray before = c.bytes.left(offset);
        const qsizetype line = before.count('\n') + 1;
        // The ü in the id of record 2 is two bytes but one column, so counting bytes here would
        // give a column one too high for faults after it.
        const qsizetype column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
        EXPECT_EQ(result.error().description().toStdString(),
                  (unreadable + c.message + " at line " + QString::number(line) + ", column " +
                   QString::number(column) + " (byte offset " + QString::number(offset) + ").")
                      .toStdString())
            << c.name;
    }
}

// A value larger than the memory could hold is refused once the reading has passed that much of it, with
// no more of it held: a text that never closes, a number of endless digits, a list of endless texts.
TEST_F(MemoryExport, AValueTooLargeIsRefusedOnceItsLimitIsPassed) {
    const std::string head =
        "{\"format\":\"corvane-memory-export\",\"version\":1,\"exportedAt\":\"2026-01-01T00:00:00Z\","
        "\"index\":\"\",\"topics\":{},\"records\":[\n{\"id\":";
    struct Case {
        const char* name;
        std::string start;   // after the head; the value begins at its last character
        std::string pattern; // then over and over
        std::string message; // before the place
    };
    // In the first case the id is the endless text, so the message has no id to show; in the other
    // two the id "a" was read before the value grew too long.
    const Case cases[] = {
        {"a text", "\"", "x", "a text longer than 64 MB in record 1"},
        {"a number", "\"a\",\"content\":1", "0", "a number longer than 64 MB in record 1 (id \"a\")"},
        {"a list", "\"a\",\"tags\":[", "\"x\",", "a list longer than 64 MB in record 1 (id \"a\")"},
    };
    for (const Case& c : cases) {
        const std::string start = head + c.start;
        // More than 64 MB whether that is counted in millions or in powers of two, so the limit is
        // reached before the file ends.
        constexpr std::uint64_t size = 80'000'000;
        // At least 1 MB of the pattern is built once, so the reads below copy large blocks and not
        // a few bytes at a time.
        std::string repeated;
        while (repeated.size() < (std::size_t(1) << 20))
            repeated += c.pattern;
        // Plays the part of a file of 80 million bytes without ever holding one: each read is made
        // up from the offset asked for.
        const memorycore::ReadAt file = [&](std::uint64_t offset, char* into,
                                            std::size_t capacity) -> memorycore::Result<std::size_t> {
            // A result of zero bytes marks the end of the file.
            if (offset >= size)
                return std::size_t(0);
            // A read that begins in the start text stops where that text ends, so it may return
            // less than the capacity; the next read carries on with the pattern.
            if (offset < start.size()) {
                const std::size_t count = std::min(capacity, std::size_t(start.size() - offset));
                std::memcpy(into, start.data() + offset, count);
                return count;
            }
            // Finds the position within the pattern so that reads of any size join up. For "x",
            // with its comma, which is 4 bytes long, an offset 6 bytes past the start begins at
            // byte 2.
            const std::size_t from = std::size_t(offset - start.size()) % c.pattern.size();
            // Limited by the caller's buffer, by what is left of the prepared block, and by the
            // end of the file.
            const std::size_t count =
                std::min({capacity, repeated.size() - from, std::size_t(size - offset)});
            std::memcpy(into, repeated.data() + from, count);
            return count;
        };
        // Calls the core's check directly, so no project or database takes part.
        const auto result = memorycore::checkExport(file);
        ASSERT_FALSE(result.has_value()) << c.name;
        // The last character of the start text is where the value begins: the opening quote, the
        // digit 1 or the opening bracket.
        const std::size_t offset = start.size() - 1;
        // The line break itself would be column 0, so the difference already counts from 1. For
        // the text case {"id": takes six columns and the opening quote is in column 7.
        const std::size_t column = offset - head.rfind('\n');
        EXPECT_EQ(result.error().description(), "The memory export file could not be read: " + c.message +
                                                    " at line 2, column " + std::to_string(column) +
                                                    " (byte offset " + std::to_string(offset) + ").")
            << c.name;
    }
}
