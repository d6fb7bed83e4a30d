/*
 * Checks how a conversation is stored on disk and brought back, by driving a real controller
 * against fakes and then reading the JSON file itself. Rows go in as surface events or as a file
 * written by hand. What comes out is compared in three places: the controller's entries, the
 * stored rows and the snapshot given to the page. A second controller in the same test stands for
 * a restart or another window, and shares nothing with the first but the data directory. The
 * failure tests hold a real file lock or lower the process's file size limit for one scope, so
 * recovery is checked only after that scope has closed.
 */
#include "ConversationFakes.h"
#include "Support/Waits.h"

#include "Conversation/ConversationPersistence.h"
#include "Conversation/ConversationSettings.h"
#include "Conversation/ConversationTextLimit.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Process/BackgroundCall.h"
#include "Support/HeldFileLock.h"
#include "Support/TestEnvironment.h"
#include "Vocabulary/PersistedBridgeConversationEntry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

// Paths come from the isolated environment, so the controllers a test creates meet in one
// conversation file that belongs to that test.
class ConversationPersistenceTest : public IsolatedTest {
protected:
    QString filePath() const { return env.dataDirectory() + "/app.bridgeConversation.json"; }

    // Reads the disk, not the controller. EXPECT is used because ASSERT needs a function returning
    // void; if the file cannot be opened the test is marked failed and the result is an empty
    // array.
    QJsonArray storedRows() const {
        QFile file(filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    // Builds a row through the same type that persists real ones, so its keys and formats follow
    // that type. The default origin and kind matter to the restore test, where the same text is
    // kept or dropped depending on them.
    static QJsonObject row(const QString& text, Origin origin = Origin::provider,
                           Kind kind = Kind::assistantMessage) {
        BridgeConversationEntry entry;
        entry.id = QUuid::createUuid();
        entry.origin = origin;
        entry.kind = kind;
        entry.createdAt = QDateTime::currentDateTimeUtc();
        entry.text = text;
        return PersistedBridgeConversationEntry::fromEntry(entry).toJson();
    }

    // Replaces the whole content, and the bytes are flushed when the QFile goes out of scope on
    // return. A failed ASSERT in here leaves only this helper; the calling test carries on.
    void writeFile(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Without a key the event makes a permanent row, which is stored. With a key it is presented
    // as a replaceable, temporary row, which is not.
    static BridgeSurfaceEvent answer(const QString& text, std::optional<QString> key = std::nullopt) {
        BridgeSurfaceEvent made;
        made.origin = Origin::app;
        made.kind = Kind::generic;
        made.message.text = text;
        if (key)
            made.presentation = BridgeSurfaceEvent::Presentation::replace(*key);
        return made;
    }
};

TEST_F(ConversationPersistenceTest, TheFileHoldsTheLast80PermanentRowsAndGoesWithTheLast) {
    ControllerHarness harness;
    // One row more than the file keeps: of 1 to 81 the "1" falls out, so the stored rows run from
    // "2" to "81".
    for (int i = 1; i <= 81; ++i)
        harness.controller.handleSurfaceEvent(answer(QString::number(i)));
    // These come after the permanent rows, so if they counted towards the 80 the last stored text
    // would be "temp three" and the first would no longer be "2".
    for (const char* key : {"one", "two", "three"})
        harness.controller.handleSurfaceEvent(answer(QString("temp ") + key, QString(key)));

    const QJsonArray rows = storedRows();
    ASSERT_EQ(rows.size(), 80);
    EXPECT_EQ(rows.first().toObject().value("text"), "2");
    EXPECT_EQ(rows.last().toObject().value("text"), "81");

    // A later window restores the rows; temporary ones were never stored.
    ControllerHarness later;
    later.controller.restorePersistedEntries();
    ASSERT_EQ(later.controller.entries().size(), 80);
    EXPECT_EQ(later.controller.entries().last().text, "81");
}

TEST_F(ConversationPersistenceTest, RestoreDropsOldStatusRowsAndNoticesOnce) {
    // Of the six rows three go: the exact "Codex is working...", the finished line in spite of its
    // leading newline, and the status update because of its kind. The row ending in "more" stays
    // since it is not the exact status text, and the Claude line stays since its origin is the
    // app.
    writeFile(
        QJsonDocument(QJsonArray{row("Codex is working..."), row("Codex is working... more"),
                                 row("\nCodex finished: build"), row("Claude is working...", Origin::app),
                                 row("Build running", Origin::app, Kind::statusUpdate),
                                 row("Legacy", Origin::app, Kind::generic)})
            .toJson());
    ControllerHarness harness;
    harness.controller.restorePersistedEntries();
    QStringList kept;
    for (const auto& entry : harness.controller.entries())
        kept << entry.text;
    EXPECT_EQ(kept, (QStringList{"Codex is working... more", "Claude is working...", "Legacy"}));

    // Only once per controller.
    writeFile(QJsonDocument(QJsonArray{}).toJson());
    // The file is an empty list by now, so a second restore that loaded it in place of the entries
    // would leave 0 rows instead of 3.
    harness.controller.restorePersistedEntries();
    EXPECT_EQ(harness.controller.entries().size(), 3);
}

TEST_F(ConversationPersistenceTest, TheSettingsValueMovesIntoTheFileOnce) {
    // The settings value is the same JSON array as the file, kept as text.
    const QByteArray legacy =
        QJsonDocument(QJsonArray{row("from settings", Origin::app, Kind::generic)}).toJson();
    ControllerHarness harness;
    ASSERT_TRUE(ConversationSettings::legacyConversation.write(harness.settings, QString::fromUtf8(legacy)));
    harness.controller.restorePersistedEntries();
    ASSERT_EQ(harness.controller.entries().size(), 1);
    EXPECT_EQ(harness.controller.entries()[0].text, "from settings");
    // The value must be gone and the file present: together they show a move, where a copy would
    // leave the setting behind.
    EXPECT_FALSE(ConversationSettings::legacyConversation.isSet(harness.settings));
    EXPECT_TRUE(QFile::exists(filePath()));

    // With a file in place the value stays where it is.
    ControllerHarness other;
    ASSERT_TRUE(ConversationSettings::legacyConversation.write(other.settings, QStringLiteral("[]")));
    other.controller.restorePersistedEntries();
    // The one row comes from the file. Had the setting's empty list been preferred, there would be
    // none.
    EXPECT_EQ(other.controller.entries().size(), 1);
    EXPECT_TRUE(ConversationSettings::legacyConversation.isSet(other.settings));
}

TEST_F(ConversationPersistenceTest, AFileThatIsNoListOfRowsIsMovedAsideWholeAndTheUserIsTold) {
    // The first content is broken JSON, an array that is never closed. The second parses, but its
    // top level is an object and not an array. Both count as unreadable as a whole.
    for (const QByteArray& content : {QByteArray("[{\"text\": 5}"), QByteArray("{\"rows\": []}")}) {
        writeFile(content);
        ControllerHarness harness;
        harness.controller.restorePersistedEntries();
        const QStringList aside =
            QDir(env.dataDirectory()).entryList({"app.bridgeConversation.json.corrupt-*"});
        ASSERT_EQ(aside.size(), 1) << content.toStdString();
        ASSERT_EQ(harness.controller.entries().size(), 1);
        EXPECT_EQ(harness.controller.entries()[0].kind, Kind::error);
        EXPECT_TRUE(harness.controller.entries()[0].text.contains(env.dataDirectory() + "/" + aside[0]));
        // Saving goes on in a fresh file at the usual path, and the copy read below must still
        // hold the original bytes after that save.
        harness.controller.handleSurfaceEvent(answer("new row"));
        EXPECT_EQ(storedRows().last().toObject().value("text"), "new row");
        QFile moved(env.dataDirectory() + "/" + aside[0]);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), content);
        // The next pass expects exactly one copy in the directory, so this one has to go first.
        moved.remove();
    }
}

TEST_F(ConversationPersistenceTest, RowsThatDoNotDecodeAreLeftOutAloneAndTheUserIsToldOnce) {
    // Two of the four elements fail: this one is complete but its time is no date, and the 7 is
    // not even an object. That leaves "first" and "last" plus one error row, three entries, and
    // the error text opens with the count "2 ".
    QJsonObject yesterday = row("broken");
    yesterday.insert("createdAt", "yesterday");
    const QByteArray content =
        QJsonDocument(QJsonArray{row("first"), yesterday, QJsonValue(7), row("last")}).toJson();
    writeFile(content);

    ControllerHarness harness;
    harness.controller.restorePersistedEntries();
    const QStringList aside = QDir(env.dataDirectory()).entryList({"app.bridgeConversation.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(env.dataDirectory() + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy holds the original file byte for byte, readable rows included, not just the two
    // that were left out.
    EXPECT_EQ(kept.readAll(), content);
    const auto& entries = harness.controller.entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].text, "first");
    EXPECT_EQ(entries[1].text, "last");
    EXPECT_EQ(entries[2].kind, Kind::error);
    EXPECT_TRUE(entries[2].text.startsWith("2 ")) << entries[2].text.toStdString();
    EXPECT_TRUE(entries[2].text.contains(kept.fileName())) << entries[2].text.toStdString();

    // The rows that decode replaced the file: the next window is not told again.
    ControllerHarness next;
    next.controller.restorePersistedEntries();
    QStringList texts;
    for (const auto& entry : next.controller.entries())
        texts << entry.text;
    EXPECT_EQ(texts, (QStringList{"first", "last"}));
    // Still the one copy from the first restore: reading the repaired file sets nothing aside.
    EXPECT_EQ(QDir(env.dataDirectory()).entryList({"app.bridgeConversation.json.corrupt-*"}).size(), 1);
}

TEST_F(ConversationPersistenceTest, TwoWindowsKeepEachOthersRowsInTimeOrder) {
    ControllerHarness first;
    ControllerHarness second;
    // Both restore while there is no file, so neither has the other's rows in memory. When the
    // second window saves B1 it has never been sent A1 or A2; they survive only if saving merges
    // with what is on disk.
    first.controller.restorePersistedEntries();
    second.controller.restorePersistedEntries();
    first.controller.handleSurfaceEvent(answer("A1"));
    first.controller.handleSurfaceEvent(answer("A2"));
    second.controller.handleSurfaceEvent(answer("B1"));
    first.controller.handleSurfaceEvent(answer("A3"));
    second.controller.handleSurfaceEvent(answer("B2"));

    QStringList stored;
    for (const QJsonValue& each : storedRows())
        stored << each.toObject().value("text").toString();
    EXPECT_EQ(stored, (QStringList{"A1", "A2", "B1", "A3", "B2"}));

    ControllerHarness restarted;
    restarted.controller.restorePersistedEntries();
    EXPECT_EQ(restarted.controller.entries().size(), 5);

    // The last 80 of all of them, by time.
    for (int i = 0; i < 80; ++i)
        second.controller.handleSurfaceEvent(answer(QString::number(i)));
    // The 5 earlier rows and these 80 make 85, so A1 to B2 fall out although the first window
    // wrote some of them, and "0" becomes the oldest stored row.
    const QJsonArray rows = storedRows();
    ASSERT_EQ(rows.size(), 80);
    EXPECT_EQ(rows.first().toObject().value("text"), "0");
}

TEST_F(ConversationPersistenceTest, PruningSparesTheAttachmentsOfEveryRowInMemory) {
    ControllerHarness harness;
    BridgeSurfaceEvent first = answer("with a file");
    // The URL has a ".." in it on purpose: the list of files to keep must hold the cleaned path
    // "/media/shot.png", or a comparison by path would miss the file.
    first.message.attachments = {{QUrl::fromLocalFile("/media/old/../shot.png"), "shot.png"}};
    harness.controller.handleSurfaceEvent(first);
    // With the first row this makes 86, so six leave the file: the one with the attachment and
    // "row 0" to "row 4". The attachment is then protected only by the entry in memory.
    for (int i = 0; i < 85; ++i)
        harness.controller.handleSurfaceEvent(answer("row " + QString::number(i)));
    ASSERT_EQ(storedRows().size(), 80);
    EXPECT_TRUE(harness.runtime.prunedKeeping.last().contains("/media/shot.png"))
        << "the row has left the file but is still on screen";
}

// Writes past `bytes` fail with the system's "File too large" for as long as it lives: a full disk as
// the program meets it (a short write), for any user, root included.
class FileSizeLimit {
public:
    // Going over this limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write returns an error instead. Only the soft limit is lowered, because an
    // unprivileged process could not raise the hard one again. The limit covers the whole process,
    // so keep the object's scope short.
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    // The limits in force before, read ahead of the change so that the destructor can put them
    // back.
    rlimit m_saved{};
};

// Each way a write fails: a full disk, and another writer (a window of the other program) that holds the
// file's lock past the wait, which is never written through.
TEST_F(ConversationPersistenceTest, AConversationThatCannotBeSavedSaysSoUntilItCan) {
    // Each case returns its failure as a shared_ptr<void>, which still runs the right destructor.
    // The loop can therefore end either failure the same way, by letting the pointer go out of
    // scope.
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>()> fail;
        QString reason;
    } cases[] = {
        {"a full disk", [] { return std::make_shared<FileSizeLimit>(64); }, "File too large"},
        {"the lock held by another writer",
         [this] {
             auto held = std::make_shared<HeldFileLock>(filePath() + ".lock");
             EXPECT_TRUE(held->holds());
             return held;
         },
         "another window or program has held app.bridgeConversation.json for"},
    };
    for (const auto& failing : cases) {
        SCOPED_TRACE(failing.name);
        // The counts and lists below are exact, so rows stored by the previous case must not be
        // there.
        QFile::remove(filePath());
        ControllerHarness harness;
        // Short, so that the case with the held lock gives up quickly instead of using up the
        // test's own wait.
        harness.controller.setStorageLockWait(std::chrono::milliseconds(50));
        harness.controller.handleSurfaceEvent(answer("saved"));
        EXPECT_TRUE(harness.bridge.latestSnapshot()->standingNotices.isEmpty());
        {
            // Must stay a named variable: the failure lasts exactly as long as this block, and the
            // save of "later" below relies on it being over.
            const auto failure = failing.fail();
            harness.controller.handleSurfaceEvent(answer("unsaved"));
            // A held lock is waited for on a thread of its own: the outcome lands on a later turn.
            EXPECT_TRUE(QTest::qWaitFor([&] { return harness.controller.unsavedRows().has_value(); },
                                        otherProcessWait));
            const QStringList standing = harness.bridge.latestSnapshot()->standingNotices;
            ASSERT_EQ(standing.size(), 1);
            EXPECT_TRUE(standing[0].contains("cannot be saved")) << standing[0].toStdString();
            EXPECT_TRUE(standing[0].contains(failing.reason)) << standing[0].toStdString();
            EXPECT_TRUE(standing[0].contains("lost if Corvane quits now")) << standing[0].toStdString();
            // The failed save has left the earlier file intact, with "saved" as its one row.
            // Neither failure stops the file from being read.
            EXPECT_EQ(storedRows().size(), 1);
        }
        harness.controller.handleSurfaceEvent(answer("later"));
        EXPECT_FALSE(harness.controller.unsavedRows().has_value());
        const auto& snapshot = harness.bridge.latestSnapshot();
        EXPECT_TRUE(snapshot->standingNotices.isEmpty());
        ASSERT_EQ(snapshot->transientNotifications.size(), 1);
        EXPECT_EQ(snapshot->transientNotifications[0].text, "The conversation is saved again.");
        QStringList stored;
        for (const QJsonValue& each : storedRows())
            stored << each.toObject().value("text").toString();
        // The row that was refused is stored in its own place, before the one whose save
        // succeeded.
        EXPECT_EQ(stored, (QStringList{"saved", "unsaved", "later"}));
    }
}

// Another program held the file past the write's wait and then let go: the rows are written then, with no
// change needed to start it, and nothing is told unsaved any more.
TEST_F(ConversationPersistenceTest, RowsRefusedForAHeldFileAreWrittenOnceItIsFree) {
    ControllerHarness harness;
    harness.controller.setStorageLockWait(std::chrono::milliseconds(50));
    harness.controller.handleSurfaceEvent(answer("saved"));
    auto other = std::make_unique<HeldFileLock>(filePath() + ".lock");
    ASSERT_TRUE(other->holds());
    harness.controller.handleSurfaceEvent(answer("unsaved"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return harness.controller.unsavedRows().has_value(); }, otherProcessWait));

    // From here on no event is sent to the controller, so the second row can reach the file only
    // through the controller's own new attempt. The waits below keep the event loop turning for
    // it.
    other.reset();
    // Reads the file anew on each call, so the wait sees the write when it lands.
    const auto texts = [this] {
        QStringList stored;
        for (const QJsonValue& each : storedRows())
            stored << each.toObject().value("text").toString();
        return stored;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return texts() == QStringList{"saved", "unsaved"};
        },
        otherProcessWait))
        << texts().join(", ").toStdString();
    EXPECT_FALSE(harness.controller.unsavedRows().has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.bridge.latestSnapshot()->standingNotices.isEmpty(); },
                                otherProcessWait));
}

// A window that goes while its write waits for another program's hold of the file: the program's end
// waits a bounded time for work on other threads, and does not turn the event loop meanwhile. That write
// ends within that time however long its own wait was, and takes the rows shown since it began along.
TEST_F(ConversationPersistenceTest, AWindowsLastWriteEndsWithinTheProgramsEndAndTakesItsLastRows) {
    // Nothing has been saved yet, so the directory for the lock file may not exist.
    ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
    for (const bool letsGo : {false, true}) {
        SCOPED_TRACE(letsGo ? "the other program lets go" : "the other program holds on");
        QFile::remove(filePath());
        auto other = std::make_unique<HeldFileLock>(filePath() + ".lock");
        ASSERT_TRUE(other->holds());
        auto harness = std::make_unique<ControllerHarness>();
        // Twice what the program's end allows. A write that sat out its own wait would still be
        // running when waitForAll gives up, and the test would fail.
        harness->controller.setStorageLockWait(BackgroundThreads::waitAtTheEnd * 2);
        harness->controller.handleSurfaceEvent(answer("first"));
        // The first write has to be under way and stuck at the lock here, so that "second" arrives
        // too late to be part of what it began with.
        ASSERT_TRUE(harness->controller.isSaving());
        harness->controller.handleSurfaceEvent(answer("second"));

        // The controller goes before the lock is released, so the write must already have both
        // rows with it and can no longer ask the controller for them.
        harness.reset();
        if (letsGo)
            other.reset();
        QElapsedTimer ending;
        ending.start();
        EXPECT_TRUE(BackgroundThreads::waitForAll(BackgroundThreads::waitAtTheEnd))
            << "the write was still under way after " << ending.elapsed() << " ms";
        if (letsGo) {
            QStringList stored;
            for (const QJsonValue& each : storedRows())
                stored << each.toObject().value("text").toString();
            EXPECT_EQ(stored, (QStringList{"first", "second"}));
        } else {
            // The lock was held throughout, so the write must give up without creating the file.
            EXPECT_FALSE(QFile::exists(filePath()));
        }
    }
}

TEST_F(ConversationPersistenceTest, ASettingThatCannotBeSavedSaysSoUntilOneIs) {
    JsonFileSettingsStore settings(env.settingsFile());
    FakeConversationRuntime runtime;
    BridgeWebViewBridge bridge;
    FakeClock clock;
    // Put together by hand because the test needs the store that writes a real file. The
    // controller is never called below, but it has to live: it turns the store's failures and
    // recoveries into notices on the bridge.
    BridgeConversationController controller(runtime, bridge, settings, clock);
    {
        const FileSizeLimit full(8);
        // The value alone is 200 characters against a limit of 8 bytes, so the write cannot fit.
        ASSERT_FALSE(settings.setString("app.example", QString(200, 'x')));
        const QStringList standing = bridge.latestSnapshot()->standingNotices;
        ASSERT_EQ(standing.size(), 1);
        EXPECT_TRUE(standing[0].startsWith("A setting was not saved.")) << standing[0].toStdString();
        EXPECT_TRUE(standing[0].contains("File too large")) << standing[0].toStdString();
    }
    ASSERT_TRUE(settings.setString("app.example", "short"));
    EXPECT_TRUE(bridge.latestSnapshot()->standingNotices.isEmpty());
    ASSERT_EQ(bridge.latestSnapshot()->transientNotifications.size(), 1);
    EXPECT_EQ(bridge.latestSnapshot()->transientNotifications[0].text, "Settings are saved again.");
}

TEST_F(ConversationPersistenceTest, AProjectMemoryThatCannotBeSavedSaysSoUntilItIs) {
    ControllerHarness harness;
    // An empty string reports a save that worked, any other text is the reason it failed. A
    // success with no failure before it must stay silent.
    emit harness.runtime.memorySaveAttempted(QString());
    EXPECT_TRUE(harness.controller.transientNotifications().isEmpty()) << "nothing to recover from";

    // Reported twice, shown once: a repeated failure must not add a second standing notice.
    for (int i = 0; i < 2; ++i)
        emit harness.runtime.memorySaveAttempted("Project memory storage is unavailable.");
    ASSERT_TRUE(harness.bridge.latestSnapshot());
    EXPECT_EQ(
        harness.bridge.latestSnapshot()->standingNotices,
        QStringList{"The project memory cannot be saved (Project memory storage is unavailable.). Recent "
                    "prompts and replies are not remembered until it can; every change tries again."});

    // Only the first success ends the failure, so the second must not announce the recovery again.
    for (int i = 0; i < 2; ++i)
        emit harness.runtime.memorySaveAttempted(QString());
    const auto& snapshot = harness.bridge.latestSnapshot();
    EXPECT_TRUE(snapshot->standingNotices.isEmpty());
    ASSERT_EQ(snapshot->transientNotifications.size(), 1);
    EXPECT_EQ(snapshot->transientNotifications[0].text, "The project memory is saved again.");
}

TEST_F(ConversationPersistenceTest, EveryFileSetAsideBeforeTheWindowListensIsToldOnceNamingTheCopy) {
    const QString settingsFolder = QFileInfo(env.settingsFile()).absolutePath();
    const QString auditFile = env.dataDirectory() + "/bridge.projectSelectionAudit.json";
    struct Case {
        const char* name;
        QString path;
        QByteArray bytes;
        // A settings change (as the runtime makes at start-up) before the window's controller exists.
        bool writeFirst;
        const char* told;
    };
    // The third case starts with a complete JSON object, so it is caught only if the bytes after
    // it are looked at too. Its NUL bytes are added through a sized QByteArray because a plain
    // string literal would be cut at the first one.
    const QList<Case> cases{
        {"truncated settings", env.settingsFile(), "{\"bridge.projects\": [", false,
         "The settings file could not be read"},
        {"settings written to first", env.settingsFile(), "{\"bridge.projects\": [", true,
         "The settings file could not be read"},
        {"settings with NUL bytes and garbage", env.settingsFile(),
         QByteArray("{\"a\": 1}") + QByteArray(3, '\0') + "garbage", true,
         "The settings file could not be read"},
        {"the project selection log", auditFile, "[{\"x", false,
         "Corvane could not read its file bridge.projectSelectionAudit.json"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(each.path).absolutePath()));
        {
            QFile file(each.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(each.bytes);
        }
        // The order is the point: the store, and the early read of the log below, meet the broken
        // file while no controller exists. What they found has to be kept until one is there to
        // show it.
        JsonFileSettingsStore settings(env.settingsFile());
        if (each.writeFirst) {
            ASSERT_TRUE(settings.setString("app.example", "x"));
        }
        (void)readAppDataJSONValue(QFileInfo(auditFile).fileName());
        FakeConversationRuntime runtime;
        BridgeWebViewBridge bridge;
        FakeClock clock;
        BridgeConversationController controller(runtime, bridge, settings, clock);
        controller.restorePersistedEntries();
        // One pass of the event loop lets queued notices arrive before the rows are counted.
        QCoreApplication::processEvents();

        const QStringList aside = QDir(QFileInfo(each.path).absolutePath())
                                      .entryList({QFileInfo(each.path).fileName() + ".corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        ASSERT_EQ(controller.entries().size(), 1);
        EXPECT_EQ(controller.entries()[0].kind, Kind::error);
        EXPECT_TRUE(controller.entries()[0].text.contains(each.told))
            << controller.entries()[0].text.toStdString();
        EXPECT_TRUE(controller.entries()[0].text.contains(aside[0]))
            << controller.entries()[0].text.toStdString();
        // The copies, the settings and the conversation file all go, since the next case again
        // expects one copy and one entry.
        for (const QString& name : aside)
            QFile::remove(QFileInfo(each.path).absolutePath() + "/" + name);
        QFile::remove(env.settingsFile());
        QFile::remove(filePath());
    }

    // A hand edit that breaks the file later is told when the next change sets it aside.
    JsonFileSettingsStore settings(env.settingsFile());
    FakeConversationRuntime runtime;
    BridgeWebViewBridge bridge;
    FakeClock clock;
    BridgeConversationController controller(runtime, bridge, settings, clock);
    controller.restorePersistedEntries();
    ASSERT_TRUE(controller.entries().isEmpty());
    {
        QFile file(env.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not json");
    }
    // The change itself succeeds: the broken file is moved aside and the new value is written. The
    // row that tells of it may come on a later turn, hence the wait.
    ASSERT_TRUE(settings.setString("app.example", "x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.entries().isEmpty(); }, otherProcessWait));
    ASSERT_EQ(controller.entries().size(), 1);
    EXPECT_TRUE(controller.entries()[0].text.contains(settingsFolder + "/settings.json.corrupt-"));
}

TEST_F(ConversationPersistenceTest, AHugeTextIsCutInTheRowAndKeptWholeAsAnAttachmentThroughLaterSaves) {
    constexpr qsizetype limit = ConversationTextLimit::rowTextLimit;
    // Just over the limit, the size of a pasted log, and several megabytes; each ends in a marker.
    for (const qsizetype size : {limit + 1, qsizetype(360'000), qsizetype(3'600'000)}) {
        SCOPED_TRACE(size);
        // The marker is 14 UTF-16 units but 17 bytes in UTF-8, as é takes two bytes and the emoji
        // four. A text of 360,000 units must therefore give a file of 360,003 bytes, and a cut or
        // a wrong encoding at the end would show.
        const QString marker = QStringLiteral("END-MARKER-é😀");
        const QString huge = QString(size - marker.size(), 'a') + marker;
        QString wholePath;
        {
            ControllerHarness harness;
            BridgeSurfaceEvent event = answer(huge);
            // The reply context is just as long and is cut too, yet the row ends up with one
            // attachment, the whole message.
            event.message.replyContext = huge;
            harness.controller.handleSurfaceEvent(event);

            const BridgeConversationEntry& stored = harness.controller.entries().last();
            EXPECT_LE(stored.text.size(), limit);
            EXPECT_TRUE(stored.text.endsWith(QStringLiteral("\n…")));
            EXPECT_LE(stored.replyContext.value_or(QString()).size(), limit);
            ASSERT_TRUE(stored.surface);
            ASSERT_EQ(stored.surface->attachments.size(), 1);
            EXPECT_EQ(stored.surface->attachments[0].fileName, "full-message.txt");
            wholePath = stored.surface->attachments[0].fileURL.toLocalFile();
            const QDateTime written = QFileInfo(wholePath).lastModified();
            // A copy, because the reference above may no longer be valid once more rows are
            // appended.
            const QString storedText = stored.text;
            // The page and the file get the cut text; pruning keeps the whole one.
            EXPECT_LE(storedRows().last().toObject().value("text").toString().size(), limit);
            EXPECT_LE(harness.bridge.latestSnapshot()->entries.last().text.size(), limit);
            // Without the path in this list, pruning could take away the only whole copy of the
            // text.
            EXPECT_TRUE(harness.runtime.prunedKeeping.last().contains(QDir::cleanPath(wholePath)));

            // Later saves find the row within the limit and leave it, and its file, alone.
            QTest::qWait(20);
            // Two more rows make three in all, so the long one is then third from the end. The
            // pause before them gives a rewrite of its file a later modification time, which the
            // check would notice.
            harness.controller.handleSurfaceEvent(answer(QStringLiteral("later")));
            harness.controller.appendErrorEntry(QStringLiteral("and later"));
            // `stored` refers into the list the later rows may have moved.
            EXPECT_TRUE(harness.controller.entries()[harness.controller.entries().size() - 3].text ==
                        storedText);
            EXPECT_EQ(QFileInfo(wholePath).lastModified(), written);
        }
        // After a restart the row shows the cut text and its attachment holds every byte.
        ControllerHarness later;
        later.controller.restorePersistedEntries();
        ASSERT_FALSE(later.controller.entries().isEmpty());
        const BridgeConversationEntry& restored = later.controller.entries()[0];
        ASSERT_TRUE(restored.surface);
        ASSERT_EQ(restored.surface->attachments.size(), 1);
        EXPECT_EQ(restored.surface->attachments[0].fileURL.toLocalFile(), wholePath);
        QFile whole(wholePath);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray kept = whole.readAll();
        EXPECT_EQ(kept.size(), huge.toUtf8().size());
        // Compared as a bool so that a mismatch prints the last 40 bytes and not several
        // megabytes.
        EXPECT_TRUE(kept == huge.toUtf8()) << "the file ends in " << kept.right(40).toStdString();
        // Leaves the next size an empty conversation, so that its long row is again entry 0 after
        // the restart.
        QFile::remove(filePath());
    }

    // A row stored whole by an older version is cut when it comes back.
    const QString huge = QString(limit, 'a') + QStringLiteral("tail");
    writeFile(QJsonDocument(QJsonArray{row(huge)}).toJson());
    ControllerHarness later;
    later.controller.restorePersistedEntries();
    ASSERT_EQ(later.controller.entries().size(), 1);
    EXPECT_LE(later.controller.entries()[0].text.size(), limit);
}

} // namespace
} // namespace corvane::test
