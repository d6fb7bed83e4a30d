/*
 * Checks what the Telegram front keeps for each chat and how it lasts between runs. The status
 * panel's message IDs are loaded from a JSON file, or once from an older setting that is then
 * moved into that file, and the adapter takes such a map at its start and gives one back for
 * saving. The remaining tests cover turning a surface keyboard into Telegram's form and collecting
 * file changes until they are taken.
 */
#include "Platform/InMemorySettingsStore.h"
#include "Support/TestEnvironment.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace corvane;

namespace {

class StatusPanelMessageIDsTest : public corvane::test::IsolatedTest {
protected:
    QString filePath() const { return env.dataDirectory() + "/telegram.statusPanelMessageIDs.json"; }
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(env.dataDirectory());
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
    // comparison in the test.
    QByteArray readFile() const {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    InMemorySettingsStore settings;
};

} // namespace

TEST_F(StatusPanelMessageIDsTest, MovesTheOldSettingOnceAndPrefersTheFile) {
    EXPECT_TRUE(loadStatusPanelMessageIDs(settings).isEmpty());

    settings.setData("telegram.statusPanelMessageIDsJSON", R"({"123456789":42})");
    const auto moved = loadStatusPanelMessageIDs(settings);
    EXPECT_EQ(moved, (QMap<QString, qint64>{{"123456789", 42}}));
    // The load has a lasting effect: it writes the file and then the setting is gone, so later
    // loads read the file.
    EXPECT_FALSE(settings.contains("telegram.statusPanelMessageIDsJSON"));
    EXPECT_EQ(QJsonDocument::fromJson(readFile()).object(), QJsonObject({{"123456789", 42}}));

    // The file exists by now, so it wins, and the setting is neither read into the result nor
    // removed.
    settings.setData("telegram.statusPanelMessageIDsJSON", R"({"1":1})");
    EXPECT_EQ(loadStatusPanelMessageIDs(settings), moved);
    EXPECT_TRUE(settings.contains("telegram.statusPanelMessageIDsJSON"));

    saveStatusPanelMessageIDs({{"-100200", 7}, {"123456789", 43}});
    EXPECT_EQ(loadStatusPanelMessageIDs(settings),
              (QMap<QString, qint64>{{"-100200", 7}, {"123456789", 43}}));
}

TEST_F(StatusPanelMessageIDsTest, AnUndecodableFileGivesAnEmptyMapAndIsKept) {
    // Three ways to be wrong: not an object, an ID written as a string, and a number that is not
    // whole. One bad value spoils the whole file.
    for (const QByteArray& content :
         {QByteArray("[1,2]"), QByteArray(R"({"5":"42"})"), QByteArray(R"({"5":1.5})")}) {
        SCOPED_TRACE(content.toStdString());
        // Clears the file set aside by the previous case, so the count of 1 below belongs to this
        // one.
        QDir(env.dataDirectory()).removeRecursively();
        writeFile(content);
        EXPECT_TRUE(loadStatusPanelMessageIDs(settings).isEmpty());
        // Moved aside, so the next save cannot destroy what was there.
        const auto aside =
            QDir(env.dataDirectory()).entryList({"telegram.statusPanelMessageIDs.json.corrupt-*"});
        EXPECT_EQ(aside.size(), 1);
    }
}

TEST(TelegramInlineKeyboard, KeepsRowsTitlesAndActionIDs) {
    // No keyboard and an empty keyboard stay distinct: the first gives no markup, the second a
    // markup without rows.
    EXPECT_FALSE(telegramInlineKeyboard(std::nullopt));
    EXPECT_EQ(telegramInlineKeyboard(BridgeSurfaceKeyboard{}), TelegramInlineKeyboardMarkup{});

    using Role = BridgeSurfaceButton::Role;
    // The empty middle row must keep its place, and the roles are dropped, since the markup holds
    // only titles and action IDs.
    BridgeSurfaceKeyboard keyboard{{{{"A", "a:1", Role::regular}, {"Delete", "a:del", Role::destructive}},
                                    {},
                                    {{"Cancel", "a:cancel", Role::cancel}}}};
    const TelegramInlineKeyboardMarkup expected{
        {{{"A", "a:1"}, {"Delete", "a:del"}}, {}, {{"Cancel", "a:cancel"}}}};
    EXPECT_EQ(telegramInlineKeyboard(keyboard), expected);
}

TEST(TelegramFrontAdapter, KeepsEachChatsStatusPanelAndGivesThemBackForSaving) {
    TelegramFrontAdapter adapter(nullptr, {{"5", 42}, {"-100200", 7}});
    EXPECT_EQ(adapter.chat("5").statusPanelMessageID(), 42);
    // findChat only looks and creates nothing, whereas chat() on the next line adds the entry.
    EXPECT_FALSE(adapter.findChat("6"));
    EXPECT_FALSE(adapter.chat("6").statusPanelMessageID()); // made empty on first use

    adapter.chat("6").setStatusPanelMessageID(9);
    adapter.chat("-100200").forgetStatusPanel();
    // Chat "-100200" was forgotten and so is missing from the map, while chat "6" appears with the
    // ID it was given after the start.
    EXPECT_EQ(adapter.statusPanelMessageIDs(), (QMap<QString, qint64>{{"5", 42}, {"6", 9}}));
}

TEST(TelegramFrontAdapter, FileChangesKeepTheNewestPerPathUntilTaken) {
    TelegramChatState chat;
    const auto older = BridgeFileChangeSummary::reported("src/a.cpp", "a.cpp", 1, 0, {});
    const auto newer = BridgeFileChangeSummary::reported("src/a.cpp", "a.cpp", 5, 2, {});
    const auto other = BridgeFileChangeSummary::reported("src/b.cpp", "b.cpp", 3, 3, {});
    chat.recordFileChange(older);
    chat.recordFileChange(other);
    // Recorded last, with another path in between, the newer change replaces the older one for
    // src/a.cpp. The numbers are not added up: 5 and 2 remain, not 6 and 2.
    chat.recordFileChange(newer);
    const auto taken = chat.takePendingFileChanges();
    EXPECT_EQ(taken, (QHash<QString, BridgeFileChangeSummary>{{"src/a.cpp", newer}, {"src/b.cpp", other}}));
    // Taking hands the changes over and empties the store, so each one is reported once.
    EXPECT_TRUE(chat.takePendingFileChanges().isEmpty());
}
