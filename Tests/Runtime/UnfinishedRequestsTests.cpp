#include "RuntimeTestFixture.h"

#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/TelegramFront/UnfinishedRequests.h"
#include "Support/KilledDataFolder.h"
#include "Support/ProcessGroups.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <algorithm>
#include <gmock/gmock.h>

namespace corvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class UnfinishedRequestsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        JsonFileSettingsStore settings(env.settingsFile());
        const QJsonObject values = configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.lastUpdateID", 1},
                                               {"codex.allowShellRunCommand", true}});
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(settings.setValue(it.key(), it.value()));
    }

    QStringList noticesTo(qint64 chat) const {
        QStringList notices;
        for (const auto& sent : sentTo(chat))
            if (sent.json.value("text").toString().startsWith("The bridge stopped before"))
                notices << sent.json.value("text").toString();
        return notices;
    }
};

// Updates are taken at most once, so a request the bridge was working on when it was killed is never run
// again; the next bridge of the bot tells the chat instead, once.
TEST_F(UnfinishedRequestsTest, ABridgeKilledDuringARequestIsFollowedByANoticeInTheChat) {
    QProcess bridge;
    bridge.setStandardOutputFile(QProcess::nullDevice());
    bridge.setStandardErrorFile(QProcess::nullDevice());
    bridge.start(builtProgramPath("CorvaneCLI"), {});
    ASSERT_TRUE(bridge.waitForStarted());
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    const qint64 running =
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/run sleep 3\nand more", 99));
    // Taken once the next poll confirms it; its shell command is then under way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto polls = server.requests("getUpdates");
            return !polls.isEmpty() && polls.back().json.value("offset").toInteger() == running + 1;
        },
        otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto running = descendantsOf(bridge.processId());
            return std::any_of(running.begin(), running.end(), [](const ProcessIdentity& process) {
                return process.command.contains("sleep 3");
            });
        },
        otherProcessWait));
    bridge.kill();
    ASSERT_TRUE(bridge.waitForFinished(otherProcessWait));
    const qsizetype sentBeforeRestart = sentTo(configuredChat).size();

    JsonFileSettingsStore settings(env.settingsFile());
    auto restarted = std::make_unique<BridgeRuntimeModel>(settings);
    restarted->startBridge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !noticesTo(configuredChat).isEmpty(); }, otherProcessWait));
    const QStringList notices = noticesTo(configuredChat);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.front(),
              "The bridge stopped before it finished this request, so it was not completed:\n"
              "- /run sleep 3\n"
              "Send again what you still need.");
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    EXPECT_EQ(sentTo(configuredChat).size(), sentBeforeRestart + 1) << "nothing is run again";

    // Told once: the next start has nothing to report.
    restarted.reset();
    auto again = std::make_unique<BridgeRuntimeModel>(settings);
    again->startBridge();
    const auto polls = server.requests("getUpdates").size();
    ASSERT_TRUE(server.waitForRequests("getUpdates", int(polls) + 1));
    holdStill([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    EXPECT_EQ(noticesTo(configuredChat).size(), 1);
}

// A program killed at the instant the update position moves past a request (what is on disk then, put
// back for the next start) is followed by one that tells the request, as it does not come again: a
// command and a prompt alike.
TEST_F(UnfinishedRequestsTest, ARequestTakenAtAKillIsToldAtTheNextStart) {
    for (const QString& request : {QStringLiteral("/help"), QStringLiteral("/run echo taken")}) {
        SCOPED_TRACE(request.toStdString());
        const QString atKill = env.root() + "/at-kill";
        QDir(atKill).removeRecursively();
        // Nothing of the first program reaches the chat: the kill comes before its answer.
        server.holdAnswers("sendMessage");
        QFile settingsFile(env.settingsFile());
        ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
        const QByteArray before = settingsFile.readAll();
        settingsFile.close();
        auto firstSettings = std::make_unique<JsonFileSettingsStore>(env.settingsFile());
        auto first = std::make_unique<BridgeRuntimeModel>(*firstSettings);
        std::optional<qint64> id;
        bool copied = false;
        QObject::connect(&first->poller(), &TelegramPoller::lastHandledUpdateIDChanged, [&] {
            if (id && first->poller().lastHandledUpdateID() == id && !std::exchange(copied, true))
                copyFolder(env.dataDirectory(), atKill);
        });
        first->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
        id = server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, request, owner));
        ASSERT_TRUE(QTest::qWaitFor([&] { return copied; }, otherProcessWait));
        first.reset();
        firstSettings.reset();
        server.releaseHeldAnswers();
        server.clearRequests();
        ASSERT_TRUE(QDir(env.dataDirectory()).removeRecursively());
        copyFolder(atKill, env.dataDirectory());
        ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settingsFile.write(before);
        settingsFile.close();

        JsonFileSettingsStore settings(env.settingsFile());
        auto next = std::make_unique<BridgeRuntimeModel>(settings);
        next->startBridge();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !noticesTo(configuredChat).isEmpty(); }, otherProcessWait));
        EXPECT_THAT(noticesTo(configuredChat).join("\n").toStdString(),
                    HasSubstr("- " + request.toStdString()));
        next->poller().stop();
    }
}

// A program killed once the request is recorded and before the position moves past it: Telegram gives the
// update again, which runs, and the chat is not told it was not completed.
TEST_F(UnfinishedRequestsTest, ARequestRecordedBeforeItsUpdateWasTakenRunsAndIsNotTold) {
    const qint64 id = server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", owner));
    {
        auto gone = UnfinishedRequests::create();
        auto ticket = gone->begin(QString::fromLatin1(FakeBotAPIServer::defaultToken), {id, chat, "/help"});
        gone.reset(); // the journal keeps the request: its program is gone
    }
    JsonFileSettingsStore settings(env.settingsFile());
    auto next = std::make_unique<BridgeRuntimeModel>(settings);
    next->startBridge();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Both ends from one list: each call makes a list of its own.
            const QList<FakeBotRequest> sent = sentTo(configuredChat);
            return std::any_of(sent.cbegin(), sent.cend(), [](const FakeBotRequest& each) {
                return each.json.value("text").toString().contains("/help");
            });
        },
        otherProcessWait));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    EXPECT_TRUE(noticesTo(configuredChat).isEmpty()) << noticesTo(configuredChat).join("\n").toStdString();
}

// A request that ends, however it ends, leaves nothing behind; one still running when the bridge is torn
// down is reported by the next bridge; a running bridge's journal is never read by another.
TEST_F(UnfinishedRequestsTest, OnlyRequestsOfBridgesThatAreGoneAreReported) {
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    auto live = UnfinishedRequests::create();
    auto finished = live->begin(token, {5, "4242", "done soon"});
    // What JSON escapes, and what UTF-8 writes in several bytes, reads back as it was.
    const UnfinishedRequests::Request running{6, "4242", "still \"running\" \\ 실행 중 😀"};
    auto open = live->begin(token, running);
    // The same bridge serving another bot meanwhile keeps that bot's request apart.
    auto other = live->begin("another:token", {8, "-100", "elsewhere"});
    finished = UnfinishedRequests::Ticket();
    EXPECT_TRUE(UnfinishedRequests::collectAbandoned(token).isEmpty()) << "held by a running bridge";

    live.reset(); // torn down with requests 6 and 8 under way
    open = UnfinishedRequests::Ticket();
    other = UnfinishedRequests::Ticket();
    auto abandoned = UnfinishedRequests::collectAbandoned(token);
    ASSERT_EQ(abandoned.requests().size(), 1);
    EXPECT_EQ(abandoned.requests().front(), running);
    EXPECT_TRUE(UnfinishedRequests::collectAbandoned(token).isEmpty()) << "held while it is reported";
    abandoned.discard();
    EXPECT_TRUE(UnfinishedRequests::collectAbandoned(token).isEmpty());
    auto elsewhere = UnfinishedRequests::collectAbandoned("another:token");
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_EQ(elsewhere.requests().front(), (UnfinishedRequests::Request{8, "-100", "elsewhere"}));
    elsewhere.discard();

    auto quiet = UnfinishedRequests::create();
    quiet->begin(token, {7, "4242", "quick"}); // the ticket goes at once
    quiet.reset();
    QDirIterator left(env.dataDirectory() + "/telegram-requests", QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << "a journal with nothing outstanding is removed";
}

TEST(UnfinishedRequestsTextTest, TheNoticeListsEachFirstLineAndCutsLongOnes) {
    EXPECT_EQ(UnfinishedRequests::firstLineOf("  fix the tests  \nthen commit"), "fix the tests");
    EXPECT_EQ(UnfinishedRequests::firstLineOf(QString(130, 'x')), QString(120, 'x') + "…");
    QList<UnfinishedRequests::Request> many;
    for (int i = 0; i < 22; ++i)
        many.append({i, "1", QStringLiteral("request %1").arg(i)});
    const QString notice = UnfinishedRequests::noticeText(many);
    EXPECT_THAT(notice.toStdString(),
                HasSubstr("these requests, so they were not completed:\n- request 0\n"));
    EXPECT_THAT(notice.toStdString(), HasSubstr("- request 19\n- and 2 more\n"));
    EXPECT_THAT(notice.toStdString(), Not(HasSubstr("request 20")));
}

} // namespace
} // namespace corvane::test
