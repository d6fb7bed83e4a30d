#include "ConversationFakes.h"

#include "Conversation/ConversationPersistence.h"
#include "Conversation/ConversationSettings.h"
#include "Support/TestEnvironment.h"
#include "Vocabulary/PersistedBridgeConversationEntry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

class ConversationPersistenceTest : public IsolatedTest {
protected:
    QString filePath() const { return env.dataDirectory() + "/app.bridgeConversation.json"; }

    QJsonArray storedRows() const {
        QFile file(filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }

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

    void writeFile(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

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
    for (int i = 1; i <= 81; ++i)
        harness.controller.handleSurfaceEvent(answer(QString::number(i)));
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
    harness.controller.restorePersistedEntries();
    EXPECT_EQ(harness.controller.entries().size(), 3);
}

TEST_F(ConversationPersistenceTest, TheSettingsValueMovesIntoTheFileOnce) {
    const QByteArray legacy =
        QJsonDocument(QJsonArray{row("from settings", Origin::app, Kind::generic)}).toJson();
    ControllerHarness harness;
    ASSERT_TRUE(ConversationSettings::legacyConversation.write(harness.settings, QString::fromUtf8(legacy)));
    harness.controller.restorePersistedEntries();
    ASSERT_EQ(harness.controller.entries().size(), 1);
    EXPECT_EQ(harness.controller.entries()[0].text, "from settings");
    EXPECT_FALSE(ConversationSettings::legacyConversation.isSet(harness.settings));
    EXPECT_TRUE(QFile::exists(filePath()));

    // With a file in place the value stays where it is.
    ControllerHarness other;
    ASSERT_TRUE(ConversationSettings::legacyConversation.write(other.settings, QStringLiteral("[]")));
    other.controller.restorePersistedEntries();
    EXPECT_EQ(other.controller.entries().size(), 1);
    EXPECT_TRUE(ConversationSettings::legacyConversation.isSet(other.settings));
}

TEST_F(ConversationPersistenceTest, AnUndecodableFileIsMovedAsideBeforeAnythingIsWritten) {
    for (const QByteArray& content : {QByteArray("[{\"text\": 5}"), QByteArray("[{\"id\": \"x\"}]")}) {
        writeFile(content);
        ControllerHarness harness;
        harness.controller.restorePersistedEntries();
        EXPECT_TRUE(harness.controller.entries().isEmpty());
        harness.controller.handleSurfaceEvent(answer("new row"));
        EXPECT_EQ(storedRows().size(), 1);
        const QStringList aside =
            QDir(env.dataDirectory()).entryList({"app.bridgeConversation.json.corrupt-*"});
        ASSERT_EQ(aside.size(), 1) << content.toStdString();
        QFile moved(env.dataDirectory() + "/" + aside[0]);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), content);
        moved.remove();
    }
}

TEST_F(ConversationPersistenceTest, PruningSparesTheAttachmentsOfEveryRowInMemory) {
    ControllerHarness harness;
    BridgeSurfaceEvent first = answer("with a file");
    first.message.attachments = {{QUrl::fromLocalFile("/media/old/../shot.png"), "shot.png"}};
    harness.controller.handleSurfaceEvent(first);
    for (int i = 0; i < 85; ++i)
        harness.controller.handleSurfaceEvent(answer("row " + QString::number(i)));
    ASSERT_EQ(storedRows().size(), 80);
    EXPECT_TRUE(harness.runtime.prunedKeeping.last().contains("/media/shot.png"))
        << "the row has left the file but is still on screen";
}

} // namespace
} // namespace corvane::test
