/*
 * Checks text and JSON files kept in one data folder, and the move of older settings values into
 * such files. Writes create the folder when needed and fail without an error; reads give nothing
 * for a file that is absent or cannot be decoded. A damaged JSON file is renamed by the read
 * itself, so that a later save cannot destroy it. A migration drops the settings key only once its
 * value is in the file. The fixture's raw helpers bypass the code under test to show the exact
 * bytes on disk.
 */
#include "Platform/AppDataDirectory.h"

#include "Platform/InMemorySettingsStore.h"
#include "Support/TestEnvironment.h"
#include "Vocabulary/LastUsageSnapshot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

class AppDataDirectoryTest : public test::IsolatedTest {
protected:
    QString path(const QString& name) const { return env.dataDirectory() + "/" + name; }

    void writeRaw(const QString& name, const QByteArray& bytes) const {
        // Opening a QFile for writing does not create missing folders.
        QDir().mkpath(env.dataDirectory());
        QFile file(path(name));
        // ASSERT leaves only this helper, so the calling test carries on after a failure here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // An absent file gives no value and an empty file gives an empty array; the test that migrates
    // an empty string relies on the difference.
    std::optional<QByteArray> readRaw(const QString& name) const {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    QStringList corruptCopies(const QString& name) const {
        // The end of the name is not fixed, so copies are found by pattern. The results are bare
        // file names, which readRaw() can take as they are.
        return QDir(env.dataDirectory()).entryList({name + ".corrupt-*"}, QDir::Files);
    }
};

const QString statusPanelKey = "telegram.statusPanelMessageIDsJSON";
const QString statusPanelFile = "telegram.statusPanelMessageIDs.json";

} // namespace

TEST_F(AppDataDirectoryTest, DirectoryIsCreatedOnDemandAndAgainAfterDeletion) {
    // Asking for the path must also leave the folder in place, which the next line checks. The
    // folder is then deleted to show that a write does not count on an earlier call having made
    // it.
    EXPECT_EQ(appDataDirectory(), env.dataDirectory());
    EXPECT_TRUE(QFileInfo(env.dataDirectory()).isDir());
    ASSERT_TRUE(QDir(env.dataDirectory()).removeRecursively());

    writeAppDataTextFile("기본 text\n", "plain.txt");
    EXPECT_EQ(readAppDataTextFile("plain.txt"), QString("기본 text\n")); // nothing added or trimmed
    // Comparing the bytes too would reveal a byte order mark or another encoding that reading
    // happens to undo.
    EXPECT_EQ(readRaw("plain.txt"), QString("기본 text\n").toUtf8());
}

TEST_F(AppDataDirectoryTest, MissingOrUnreadableFilesReadAsNothing) {
    EXPECT_EQ(readAppDataTextFile("missing.txt"), std::nullopt);
    EXPECT_EQ(readAppDataJSONValue("missing.json"), std::nullopt);
    // The byte 0xE9 opens a multi-byte UTF-8 sequence that never continues, so the whole text is
    // refused instead of coming back with a replacement character.
    writeRaw("latin1.txt", QByteArray("caf\xe9"));
    EXPECT_EQ(readAppDataTextFile("latin1.txt"), std::nullopt);
}

TEST_F(AppDataDirectoryTest, JsonIsWrittenCompactAndReadBack) {
    writeAppDataJSON(QJsonObject{{"a", 1}, {"b", QJsonArray{true}}}, "x.json");
    EXPECT_EQ(readRaw("x.json"), QByteArray(R"({"a":1,"b":[true]})"));
    EXPECT_EQ(readAppDataJSONValue("x.json"), QJsonValue(QJsonObject{{"a", 1}, {"b", QJsonArray{true}}}));
}

TEST_F(AppDataDirectoryTest, DatesInDataFilesAreSecondsSince2001) {
    LastUsageSnapshot snapshot;
    snapshot.projectName = "p";
    snapshot.projectPath = "/p";
    // One day and 1.5 seconds after the start of 2001 in UTC: 86400 + 1.5 = 86401.5, with the half
    // second kept.
    snapshot.recordedAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC);
    saveLastUsageByChatID({{"7", snapshot}});
    EXPECT_EQ(readRaw("codex.lastUsageByChat.json"),
              QByteArray(R"({"7":{"model":"","projectName":"p","projectPath":"/p","recordedAt":86401.5}})"));
}

TEST_F(AppDataDirectoryTest, CorruptJsonIsMovedAsideBeforeTheOwnerWritesAgain) {
    writeRaw("codex.lastUsageByChat.json", "{\"7\": {trunc");
    // This read does the renaming, so it has to come before the lookup of the copies.
    EXPECT_EQ(readAppDataJSONValue("codex.lastUsageByChat.json"), std::nullopt);
    const QStringList aside = corruptCopies("codex.lastUsageByChat.json");
    // The lines below take the first entry, which would be invalid on an empty list.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readRaw(aside.front()), QByteArray("{\"7\": {trunc"));

    // The owner starts empty and saves; the damaged copy survives for the user.
    writeAppDataJSON(QJsonObject{}, "codex.lastUsageByChat.json");
    EXPECT_EQ(readRaw(aside.front()), QByteArray("{\"7\": {trunc"));
    EXPECT_EQ(readRaw("codex.lastUsageByChat.json"), QByteArray("{}"));
}

TEST_F(AppDataDirectoryTest, JsonOfTheWrongShapeIsAlsoMovedAside) {
    writeRaw("shape.json", "[1,2]");
    // "[1,2]" parses without error, but the decoder wants an object. Its empty answer has the same
    // effect as a syntax error: no value, and the file is moved aside.
    const auto decoded =
        readAppDataJSON<int>("shape.json", [](const QJsonValue& value) -> std::optional<int> {
            if (!value.isObject())
                return std::nullopt;
            return 1;
        });
    EXPECT_EQ(decoded, std::nullopt);
    EXPECT_EQ(corruptCopies("shape.json").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path("shape.json")));
}

TEST_F(AppDataDirectoryTest, ScalarOrEmptyJsonDocumentsAreNotReadAsAnEmptyObject) {
    // A Qt document that holds no object returns an empty one from object(), so without a check
    // these inputs could pass for {}.
    for (const QByteArray& bytes :
         {QByteArray("5"), QByteArray("null"), QByteArray(""), QByteArray("\"x\"")}) {
        SCOPED_TRACE(bytes.toStdString());
        writeRaw("scalar.json", bytes);
        EXPECT_EQ(readAppDataJSONValue("scalar.json"), std::nullopt);
        // If the read has already moved the file away, remove() just returns false.
        QFile::remove(path("scalar.json"));
    }
}

TEST_F(AppDataDirectoryTest, DataMigrationMovesTheValueIntoTheFileAndRemovesTheKey) {
    InMemorySettingsStore settings;
    settings.setData(statusPanelKey, R"({"-100":17})");
    migrateDefaultsDataToAppDataFile(statusPanelKey, statusPanelFile, settings);
    // The bytes arrive as they were stored, without being parsed and written anew.
    EXPECT_EQ(readRaw(statusPanelFile), QByteArray(R"({"-100":17})"));
    EXPECT_FALSE(settings.contains(statusPanelKey));
}

TEST_F(AppDataDirectoryTest, AnExistingFileWinsAndTheKeyStays) {
    writeRaw(statusPanelFile, R"({"1":2})");
    InMemorySettingsStore settings;
    settings.setData(statusPanelKey, R"({"-100":17})");
    // With both present nothing moves: writing would lose {"1":2}, and removing the key would lose
    // {"-100":17}.
    migrateDefaultsDataToAppDataFile(statusPanelKey, statusPanelFile, settings);
    EXPECT_EQ(readRaw(statusPanelFile), QByteArray(R"({"1":2})"));
    EXPECT_EQ(settings.data(statusPanelKey), QByteArray(R"({"-100":17})"));
}

TEST_F(AppDataDirectoryTest, MigrationsTakeOnlyTheirKindOfValue) {
    InMemorySettingsStore settings;
    settings.setString(statusPanelKey, "not data");
    // A text under the key is not data, so no file appears and the text stays where it was.
    migrateDefaultsDataToAppDataFile(statusPanelKey, statusPanelFile, settings);
    EXPECT_FALSE(QFileInfo::exists(path(statusPanelFile)));
    EXPECT_EQ(settings.string(statusPanelKey), QString("not data"));

    // An empty text still counts as a value: it becomes an empty file and its key goes.
    settings.setString("customCommands.json", "");
    migrateDefaultsStringToAppDataFile("customCommands.json", "bridge.customCommands.json", settings);
    EXPECT_EQ(readRaw("bridge.customCommands.json"), QByteArray(""));
    EXPECT_FALSE(settings.contains("customCommands.json"));
}

TEST_F(AppDataDirectoryTest, ANonDirectoryInThePlaceOfTheFolderMakesWritesFailQuietly) {
    QDir().mkpath(QFileInfo(env.dataDirectory()).path());
    {
        // A plain file now holds the folder's path, so the folder cannot be created. The inner
        // scope closes it before the calls below.
        QFile blocker(env.dataDirectory());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(appDataDirectory(), env.dataDirectory());
    // The call reports nothing; only the read after it shows that no file was written.
    writeAppDataTextFile("x", "a.txt");
    EXPECT_EQ(readAppDataTextFile("a.txt"), std::nullopt);
    InMemorySettingsStore settings;
    settings.setData(statusPanelKey, "{}");
    migrateDefaultsDataToAppDataFile(statusPanelKey, statusPanelFile, settings);
    EXPECT_TRUE(settings.contains(statusPanelKey)); // a failed move keeps the value for the next try
}
