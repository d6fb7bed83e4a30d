// Where a project's memory lives and what a call may do to the files there.

#include "MemoryTestSupport.h"

#include "Platform/AppPaths.h"
#include "Projects/Sha256Hex.h"
#include "Support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;
using corvane::test::executeProject;
using corvane::test::queryProject;
using corvane::test::unixMode;

namespace {

class ProjectLocationTest : public corvane::test::IsolatedTest {
protected:
    QString project() const { return env.root() + "/app"; }
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ProjectLocationTest, FoldersWhoseNamesAreNotUTF8KeepTheirOwnMemory) {
    const QByteArray root = QFile::encodeName(env.root());
    const QByteArray first = root + "/\xff";
    const QByteArray second = root + "/\xfe";
    ASSERT_EQ(::mkdir(first.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(second.constData(), 0700), 0);
    const QByteArray canonicalRoot = QFile::encodeName(QDir(env.root()).canonicalPath());

    const ProjectLocation a = ProjectLocation::ofBytes(first);
    const ProjectLocation b = ProjectLocation::ofBytes(second);
    EXPECT_NE(a.key, b.key);
    EXPECT_EQ(a.key, sha256Hex(canonicalRoot + "/\xff"));
    // The working folder is taken by its bytes too, as the command-line program names a project.
    // Back to this test's own root: the folder it started in may be an earlier test's, already removed.
    ASSERT_EQ(::chdir(second.constData()), 0);
    const ProjectLocation here = ProjectLocation::of(QStringLiteral("."));
    ASSERT_EQ(::chdir(root.constData()), 0);
    EXPECT_EQ(here.key, b.key);

    Document document;
    document.records.append(Record{});
    document.records[0].id = newRecordId();
    document.records[0].path = "notes/a";
    document.records[0].content = "only in the first";
    document.records[0].createdAt = document.records[0].updatedAt = memoryNow();
    ASSERT_TRUE(save(document, a).has_value());
    EXPECT_EQ(load(a)->records.size(), 1);
    EXPECT_TRUE(load(b)->records.isEmpty());
}

TEST_F(ProjectLocationTest, WithoutHOMETheHomeFolderComesFromTheUserDatabase) {
    env.unsetVariable("HOME");
    env.unsetVariable("XDG_DATA_HOME");
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(userDataHome(), QDir::cleanPath(QFile::decodeName(entry->pw_dir)) + "/.local/share");
    env.setVariable("HOME", "");
    EXPECT_EQ(userDataHome(), QDir::cleanPath(QFile::decodeName(entry->pw_dir)) + "/.local/share");
}

TEST_F(ProjectLocationTest, TheDatabaseAndItsFoldersArePrivateAndOpenOnesAreTightened) {
    const ProjectLocation location = ProjectLocation::of(project());
    const QString folder = env.dataDirectory() + "/Projects/" + location.key;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {env.dataDirectory(), env.dataDirectory() + "/Projects", folder})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);

    ASSERT_TRUE(load(location).has_value());
    for (const QString& path : {env.dataDirectory(), env.dataDirectory() + "/Projects", folder})
        EXPECT_EQ(unixMode(path), 0700) << path.toStdString();
    EXPECT_EQ(unixMode(folder + "/project.sqlite"), 0600);

    ASSERT_EQ(::chmod(QFile::encodeName(folder + "/project.sqlite").constData(), 0644), 0);
    ASSERT_TRUE(load(location).has_value());
    EXPECT_EQ(unixMode(folder + "/project.sqlite"), 0600);
}

TEST_F(ProjectLocationTest, APlainReadOfACurrentDatabaseWritesNothing) {
    const ProjectLocation location = ProjectLocation::of(project());
    ASSERT_TRUE(update(location, [](Document& document) -> MemoryResult<void> {
                    writeRecord(document, "notes/a", "fact");
                    return {};
                }).has_value());
    const QString database = *location.databasePath();
    const QByteArray before = fileBytes(database);

    ASSERT_TRUE(load(location).has_value());
    ASSERT_TRUE(read(location, Selection{{"notes/a"}, std::nullopt, false, false}).has_value());
    ASSERT_TRUE(read(location, Selection{{}, QStringLiteral("notes/a"), true, false}).has_value());
    // The header's change counter and every page stay as they were: no schema script, no version write.
    EXPECT_EQ(fileBytes(database), before);

    // A database that still needs its first rewrite gets it once, then reads write nothing again.
    executeProject(project(),
                   "UPDATE memory_meta SET value_b64 = '" +
                       QString::fromLatin1(QByteArray("# Corvane Project Memory\nold").toBase64()) + "';");
    ASSERT_TRUE(read(location, Selection{}).has_value());
    const QByteArray rewritten = fileBytes(database);
    EXPECT_NE(rewritten, before);
    ASSERT_TRUE(load(location).has_value());
    EXPECT_EQ(fileBytes(database), rewritten);
}

TEST_F(ProjectLocationTest, AWriteRepairsTheRowsItFindsInconsistent) {
    const ProjectLocation location = ProjectLocation::of(project());
    Document document;
    for (const char* path : {"notes/a", "notes/b"}) {
        Record record;
        record.id = newRecordId();
        record.path = path;
        record.content = "fact";
        record.tags = {"x"};
        record.createdAt = record.updatedAt = memoryNow();
        document.records.append(record);
    }
    ASSERT_TRUE(save(document, location).has_value());
    const QString mirror = env.root() + "/mirror";
    ASSERT_TRUE(save(document, mirror).has_value());
    const auto tables = [](const QString& path) {
        return queryProject(path, "SELECT * FROM memory_records ORDER BY id;") +
               queryProject(path,
                            "SELECT name, text_b64, summary_b64, body_b64, archived_body_b64, is_compacted "
                            "FROM memory_topics ORDER BY name;");
    };
    ASSERT_EQ(tables(project()), tables(mirror));

    // Another writer left a stale topic text, a topic with no record, a tag list and a date in a form
    // this program never writes.
    const QString odd = QString::fromLatin1(QByteArray("[\"x\",\"X\",\" x \"]").toBase64());
    executeProject(project(), "UPDATE memory_topics SET text_b64 = 'c3RhbGU=' WHERE name = 'notes/a';");
    executeProject(project(), "INSERT INTO memory_topics (name, text_b64) VALUES ('ghost', 'Z2hvc3Q=');");
    executeProject(project(),
                   "UPDATE memory_records SET tags_b64 = '" + odd +
                       "', created_at = replace(created_at, 'Z', '+00:00') WHERE path = 'notes/b';");
    EXPECT_EQ(load(location)->records, load(mirror)->records); // it still reads the same

    // A write over one path repairs that path's rows; a write over the whole memory repairs the rest.
    const auto touch = [](Document& doc) -> MemoryResult<void> {
        writeRecord(doc, "notes/c", "new");
        return {};
    };
    ASSERT_TRUE(
        update(location, Selection{{"notes/a", "notes/c"}, std::nullopt, false, false}, touch).has_value());
    ASSERT_TRUE(update(mirror, touch).has_value());
    EXPECT_EQ(queryProject(project(), "SELECT text_b64 FROM memory_topics WHERE name = 'notes/a';"),
              queryProject(mirror, "SELECT text_b64 FROM memory_topics WHERE name = 'notes/a';"));
    ASSERT_TRUE(update(location, [](Document&) -> MemoryResult<void> { return {}; }).has_value());
    // notes/c's id differs between the two databases; everything else must match.
    const auto withoutNewRecord = [&](const QString& path) {
        auto rows = tables(path);
        rows.removeIf([](const QStringList& row) { return row.contains("notes/c"); });
        return rows;
    };
    EXPECT_EQ(withoutNewRecord(project()), withoutNewRecord(mirror));
}

} // namespace
