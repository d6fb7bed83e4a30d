/*
 * Drives the /clean_build_data chat command end to end: updates queued on a fake Bot API server
 * reach a running bridge, and the tests judge the messages, edits and button answers that come
 * back, plus what is left on disk. Folders are made first, then start() registers the projects and
 * launches the bridge, and only then are updates queued. Since replies arrive asynchronously, each
 * check of a reply follows a wait, and checks that nothing more was sent follow a quiet period.
 * The last test looks at the feature's position in the command registry instead of at chat
 * traffic.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Commands/AppUpdateFeature.h"
#include "Commands/BuildDataCleanupFeature.h"
#include "Commands/RunFeature.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// /clean_build_data through the fake Bot API, with the real cleaner working in the test's home folder.
class BuildDataCleanupTelegramTest : public RuntimeTest {
protected:
    // Returns void because the ASSERT macros need it. Projects are registered before the bridge
    // starts, and the wait for a first getUpdates means polling is under way before a test queues
    // anything.
    void start(const QStringList& projectNames) {
        runtime = makeRuntime(settings);
        for (const QString& name : projectNames)
            ASSERT_TRUE(runtime->projectStore().addProject(env.root() + "/projects/" + name));
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }
    // Creates the folder with a 5000-byte payload so that there is something to measure and
    // delete. It returns a value, so the open is checked with EXPECT, as ASSERT would not compile
    // here. The file is flushed and closed when it goes out of scope.
    QString folder(const QString& relative) {
        const QString path = env.root() + "/projects/" + relative;
        QDir().mkpath(path);
        QFile file(path + "/payload.o");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x'));
        return path;
    }
    QList<FakeBotRequest> edits() const { return server.requests("editMessageText"); }
    QList<FakeBotRequest> answers() const { return server.requests("answerCallbackQuery"); }

    // Declared before runtime, so it is destroyed after the runtime that was built from it.
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(BuildDataCleanupTelegramTest, TheOfferDeletesOnceForItsOwnerAndThenExpires) {
    const QString derived = folder("App/DerivedData");
    const QString exported = folder("Tool/build/export");
    const QString source = folder("App/Sources");
    start({"App", "Tool"});

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/clean_build_data", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    // Taken by value, so the offer stays usable while later traffic is recorded.
    const FakeBotRequest offer = sentTo(configuredChat)[0];
    // Read while the offer is the latest message; the taps below must carry this ID, and the edit
    // is matched against it.
    const qint64 offerID = server.lastMessageID();
    const QString text = offer.json.value("text").toString();
    EXPECT_TRUE(text.startsWith("Clean build data\n\nFound ")) << text.toStdString();
    EXPECT_TRUE(text.contains(" across 2 items, linked to 2 registered projects.\n")) << text.toStdString();
    const QJsonArray rows = offer.json.value("reply_markup").toObject().value("inline_keyboard").toArray();
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].toArray().size(), 2);
    // The 36 characters fit a UUID without braces. With the 18 of "build-data:remove:" that makes
    // 54, inside Telegram's 64-byte limit for callback data.
    const QRegularExpression data("^build-data:(remove|cancel):[0-9a-f-]{36}$");
    const QString remove = rows[0].toArray()[0].toObject().value("callback_data").toString();
    const QString cancel = rows[0].toArray()[1].toObject().value("callback_data").toString();
    EXPECT_TRUE(data.match(remove).hasMatch() && remove.contains(":remove:")) << remove.toStdString();
    EXPECT_TRUE(data.match(cancel).hasMatch() && cancel.contains(":cancel:")) << cancel.toStdString();
    EXPECT_TRUE(rows[0].toArray()[0].toObject().value("text").toString().startsWith("Delete "));

    // Someone else in the chat presses Delete: the access policy stops the tap before the feature.
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner + 1, remove, offerID));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.allUpdatesTaken(); }, otherProcessWait));
    // An update being taken does not mean it has been handled, so the hold leaves time for a wrong
    // answer or edit to show up before the lists are checked for emptiness.
    holdStill([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(500));
    EXPECT_TRUE(answers().isEmpty());
    EXPECT_TRUE(edits().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(derived));

    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, remove, offerID));
    // The edit and the answer are separate requests, so both are awaited before either is read.
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
    EXPECT_EQ(answers()[0].json.value("text").toString(), "Build data cleaned.");
    EXPECT_EQ(edits()[0].json.value("message_id").toInteger(), offerID);
    const QString done = edits()[0].json.value("text").toString();
    // Two payloads of 5000 bytes make 10,000 bytes, which reads as KB whether the divisor is 1000
    // or 1024. The pattern leaves the exact figure open.
    EXPECT_TRUE(QRegularExpression("^Build data cleanup complete\\.\\nRemoved [0-9.]+ KB across 2 items\\.$")
                    .match(done)
                    .hasMatch())
        << done.toStdString();
    // Editing a Telegram message without reply_markup drops its inline keyboard, so the finished
    // offer shows no buttons.
    EXPECT_FALSE(edits()[0].json.contains("reply_markup"));
    EXPECT_FALSE(QFileInfo::exists(derived));
    EXPECT_FALSE(QFileInfo::exists(exported));
    // Sources holds the same payload.o as the deleted folders, so its survival shows that the
    // file's name alone does not mark it for removal.
    EXPECT_TRUE(QFileInfo::exists(source));

    // The same button data is sent again: the first tap used up the offer, so the owner now gets
    // the expiry text.
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, remove, offerID));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 2));
    ASSERT_TRUE(server.waitForRequests("editMessageText", 2));
    EXPECT_EQ(answers()[1].json.value("text").toString(), "Request expired.");
    EXPECT_EQ(edits()[1].json.value("text").toString(),
              "This cleanup request expired. Run /clean_build_data again.");

    // The waits above return once enough requests exist, so late extras are given time to arrive
    // before the exact totals are compared. One sent message in total means both outcomes were
    // edits of the offer.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    EXPECT_EQ(sentTo(configuredChat).size(), 1);
    EXPECT_EQ(edits().size(), 2);
    EXPECT_EQ(answers().size(), 2);
}

TEST_F(BuildDataCleanupTelegramTest, WithoutProjectsTheChatIsToldToAddOne) {
    // An empty list skips registration, but the bridge still starts and polls.
    start({});
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/clean_build_data", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    ASSERT_EQ(sentTo(configuredChat).size(), 1);
    EXPECT_EQ(sentTo(configuredChat)[0].json.value("text").toString(),
              "No registered projects. Add a project, then run /clean_build_data again.");
    EXPECT_FALSE(sentTo(configuredChat)[0].json.contains("reply_markup"));
}

TEST_F(BuildDataCleanupTelegramTest, TheCleanupIsAskedRightAfterUpdateAndBeforeRun) {
    start({});
    const auto& features = runtime->commandRegistry().features();
    const auto at = std::find_if(features.begin(), features.end(), [](const auto& feature) {
        return dynamic_cast<BuildDataCleanupFeature*>(feature.get()) != nullptr;
    });
    // Must stop the test on failure, because the checks below do arithmetic on this iterator and
    // read its neighbours.
    ASSERT_NE(at, features.end());
    // The total and the index are both exact, so adding a feature changes the first, and adding
    // one ahead of the cleanup changes the second too.
    EXPECT_EQ(features.size(), 33u);
    EXPECT_EQ(at - features.begin(), 21) << "the 22nd of the 33 features";
    // Guards the two casts below: at - 1 is invalid for the first element, and at + 1 cannot be
    // dereferenced for the last.
    ASSERT_TRUE(at != features.begin() && at + 1 != features.end());
    EXPECT_TRUE(dynamic_cast<AppUpdateFeature*>((at - 1)->get()));
    EXPECT_TRUE(dynamic_cast<RunFeature*>((at + 1)->get()));
    // The search above stops at the first match, so a second registration would only be noticed by
    // this count.
    EXPECT_EQ(std::count_if(features.begin(), features.end(),
                            [](const auto& feature) {
                                return dynamic_cast<BuildDataCleanupFeature*>(feature.get()) != nullptr;
                            }),
              1);
}

} // namespace
} // namespace corvane::test
