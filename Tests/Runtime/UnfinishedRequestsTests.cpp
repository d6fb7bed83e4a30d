#include "RuntimeTestFixture.h"

#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/TelegramFront/UnfinishedRequests.h"
#include "Support/ProcessGroups.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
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

// A request that ends, however it ends, leaves nothing behind; one still running when the bridge is torn
// down is reported by the next bridge; a running bridge's journal is never read by another.
TEST_F(UnfinishedRequestsTest, OnlyRequestsOfBridgesThatAreGoneAreReported) {
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    auto live = UnfinishedRequests::create();
    auto finished = live->begin(token, {5, "4242", "done soon"});
    auto open = live->begin(token, {6, "4242", "still running"});
    finished = UnfinishedRequests::Ticket();
    EXPECT_TRUE(UnfinishedRequests::collectAbandoned(token).isEmpty()) << "held by a running bridge";

    live.reset(); // torn down with request 6 under way
    open = UnfinishedRequests::Ticket();
    auto abandoned = UnfinishedRequests::collectAbandoned(token);
    ASSERT_EQ(abandoned.requests().size(), 1);
    EXPECT_EQ(abandoned.requests().front(), (UnfinishedRequests::Request{6, "4242", "still running"}));
    EXPECT_TRUE(UnfinishedRequests::collectAbandoned(token).isEmpty()) << "held while it is reported";
    abandoned.discard();
    EXPECT_TRUE(UnfinishedRequests::collectAbandoned(token).isEmpty());
    EXPECT_TRUE(UnfinishedRequests::collectAbandoned("another:token").isEmpty());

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
