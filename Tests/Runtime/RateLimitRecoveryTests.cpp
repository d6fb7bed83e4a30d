#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Questions/RateLimitRecovery.h"
#include "Runtime/Questions/ReminderScheduler.h"
#include "Support/AwaitTask.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

QCoro::Task<void> noteRun(QStringList* runs, QString name) {
    runs->append(name);
    co_return;
}

// A reminder a month away is longer than one timer can wait: it waits in steps, each looking at the time,
// and runs once the time has come, not when the first step ends.
TEST(ReminderScheduler, AReminderFurtherAwayThanOneTimerCanWaitRunsOnlyWhenItsTimeHasCome) {
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime now = start;
    int looks = 0;
    ReminderScheduler scheduler(ReminderScheduler::Clock{.now =
                                                             [&] {
                                                                 ++looks;
                                                                 return now;
                                                             },
                                                         .longestWait = 5ms});
    QStringList runs;
    scheduler.schedule("chat", start.addDays(30), [&] { return noteRun(&runs, "due"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return looks >= 10; }, otherProcessWait)) << "the wait took no steps";
    EXPECT_TRUE(runs.isEmpty()) << "ran a month early";
    EXPECT_TRUE(scheduler.isPending("chat"));
    now = start.addDays(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runs.isEmpty(); }, otherProcessWait));
    EXPECT_EQ(runs, QStringList{"due"});
    EXPECT_FALSE(scheduler.isPending("chat"));
}

TEST(ReminderScheduler, OneReminderPerKeyAndOnlyItsOwnEntryIsRemoved) {
    ReminderScheduler scheduler;
    QStringList runs;
    const QDateTime soon = QDateTime::currentDateTimeUtc().addMSecs(50);
    scheduler.schedule("chat", soon, [&] { return noteRun(&runs, "first"); });
    scheduler.schedule("chat", soon, [&] { return noteRun(&runs, "second"); });
    scheduler.schedule("other", soon.addSecs(120), [&] { return noteRun(&runs, "other"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheduler.isPending("chat"); }, otherProcessWait));
    holdStill([&] { return runs; }, std::chrono::milliseconds(100));
    EXPECT_EQ(runs, QStringList{"second"});
    scheduler.cancel();
    EXPECT_FALSE(scheduler.isPending("other"));

    // A reminder replaced while its action runs leaves the newer one pending when it ends.
    OneShot<bool> release;
    scheduler.schedule("chat", QDateTime::currentDateTimeUtc().addSecs(-5), [&]() -> QCoro::Task<void> {
        runs.append("slow");
        co_await release;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.contains("slow"); }, otherProcessWait));
    scheduler.schedule("chat", QDateTime::currentDateTimeUtc().addSecs(3600),
                       [&] { return noteRun(&runs, "later"); });
    release.fulfil(true);
    holdStill([&] { return scheduler.isPending("chat"); }, std::chrono::milliseconds(50));
    EXPECT_TRUE(scheduler.isPending("chat"));
}

// A limit text whose clock time lies two minutes after a reference ten minutes ago: its recovery time has
// already come by the system clock, so a reminder fires at once.
struct DueLimit {
    QDateTime reference = QDateTime::currentDateTime().addSecs(-600);
    QString text = "Usage limit reached, try again at " + reference.addSecs(120).toString("H:mm") + ".";
};

class RecoveryTest : public ::testing::Test {
protected:
    RecoveryTest() {
        RateLimitRecovery::Hooks hooks;
        hooks.loadConfig = [this] { return config; };
        hooks.now = [this] { return due.reference; };
        hooks.emitSurfaceEvent = [this](const BridgeSurfaceEvent& event) { events.append(event); };
        hooks.sendText = [this](QString, QString chatID,
                                QString text) -> QCoro::Task<std::expected<void, QString>> {
            sent.append(chatID + " <- " + text);
            co_return std::expected<void, QString>();
        };
        hooks.deliver = [this](QString, QString chatID,
                               BridgeSurfaceMessage message) -> QCoro::Task<std::expected<void, QString>> {
            sent.append(chatID + " <- " + message.text);
            co_return std::expected<void, QString>();
        };
        hooks.runPrompt = [this](RateLimitRecoveryAction::Prompt prompt, QString,
                                 BridgeConfig) -> QCoro::Task<BridgeSurfaceMessage> {
            sent.append("ran " + prompt.text);
            BridgeSurfaceMessage reply;
            reply.text = "done";
            co_return reply;
        };
        recovery = std::make_unique<RateLimitRecovery>(scheduler, log, hooks);
        config.botToken = "123:abc";
        config.chatID = "4242";
    }

    static QString idOf(const BridgeSurfaceMessage& offer) {
        return offer.keyboard->rows[0][0].actionID.section(':', 2);
    }

    DueLimit due;
    BridgeConfig config;
    ReminderScheduler scheduler;
    BridgeLog log;
    QList<BridgeSurfaceEvent> events;
    QStringList sent;
    std::unique_ptr<RateLimitRecovery> recovery;
};

TEST_F(RecoveryTest, OfferNamesTheRecoveryTimeAndItsButtons) {
    EXPECT_EQ(recovery->offer("Rate limit reached.", "4242", std::nullopt).text, "Rate limit reached.");
    EXPECT_FALSE(recovery->offer("Rate limit reached.", "4242", std::nullopt).keyboard);

    const auto plain = recovery->offer(due.text, "4242", std::nullopt);
    const QString time = due.reference.addSecs(120).toString("HH:mm");
    EXPECT_EQ(plain.text, due.text + "\n\n복구 예상 시간: " + time + "\n원하는 동작을 선택하세요.");
    ASSERT_TRUE(plain.keyboard);
    ASSERT_EQ(plain.keyboard->rows.size(), 2);
    EXPECT_EQ(plain.keyboard->rows[1][0].title, "닫기");
    EXPECT_EQ(plain.keyboard->rows[1][0].role, BridgeSurfaceButton::Role::cancel);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(idOf(plain)).hasMatch());

    const auto repeatable = recovery->offer(
        due.text, "4242", RateLimitRecoveryAction{RateLimitRecoveryAction::Prompt{"fix it", {}, false, {}}});
    ASSERT_EQ(repeatable.keyboard->rows.size(), 3);
    EXPECT_EQ(repeatable.keyboard->rows[1][0].title, "복구 시간에 자동 재입력");
    EXPECT_EQ(repeatable.keyboard->rows[1][0].actionID, "limit:retry:" + idOf(repeatable));
}

TEST_F(RecoveryTest, DismissingCancelsTheChatsReminderOnlyWhileTheOfferIsOpen) {
    // Far enough ahead that nothing fires during the test.
    due.reference = QDateTime::currentDateTime();
    due.text = "Usage limit reached, try again at " + due.reference.addSecs(7200).toString("H:mm") + ".";
    const QString first = idOf(recovery->offer(due.text, "4242", std::nullopt));
    const QString second = idOf(recovery->offer(due.text, "4242", std::nullopt));
    EXPECT_TRUE(recovery->schedule(first, false).text.startsWith("Token recovery reminder scheduled: "));
    EXPECT_TRUE(scheduler.isPending("4242"));
    recovery->dismiss(first); // already taken: cancels nothing
    EXPECT_TRUE(scheduler.isPending("4242"));
    recovery->dismiss(second);
    EXPECT_FALSE(scheduler.isPending("4242"));
}

TEST_F(RecoveryTest, ReminderGoesWhereTheChatIs) {
    struct Case {
        QString chatID;
        QString sentTo;    // the Telegram chat that gets the text
        bool shownAsEvent; // in the window and the terminal
    };
    const Case cases[] = {
        {"4242", "4242", false},
        {Conversation::window().id(), "4242", true},
        {Conversation::terminal().id(), "4242", true},
    };
    const QString reminder = RateLimitRecovery::reminderText(due.reference.addSecs(120), due.reference);
    EXPECT_EQ(reminder, "토큰 대기 시간이 끝났어요. 이제 다시 메시지를 보내보세요. (" +
                            due.reference.addSecs(120).toString("HH:mm") + ")");
    for (const Case& c : cases) {
        sent.clear();
        events.clear();
        recovery->schedule(idOf(recovery->offer(due.text, c.chatID, std::nullopt)), false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.isEmpty(); }, otherProcessWait))
            << c.chatID.toStdString();
        EXPECT_EQ(sent, QStringList{c.sentTo + " <- " + reminder});
        ASSERT_EQ(events.size(), c.shownAsEvent ? 1 : 0);
        if (c.shownAsEvent) {
            EXPECT_EQ(events[0].kind, BridgeSurfaceEvent::Kind::usageLimit);
        }
    }

    // Without a token the chat cannot be reached, and the log says so.
    config.botToken = " ";
    sent.clear();
    recovery->schedule(idOf(recovery->offer(due.text, "4242", std::nullopt)), false);
    (void)QTest::qWaitFor(
        [&] {
            return !log.entries().isEmpty() &&
                   log.entries().last().text ==
                       "Cannot send token recovery reminder: Telegram config is missing.";
        },
        otherProcessWait);
    holdStill([&] { return sent.size(); }, std::chrono::milliseconds(100));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(log.entries().last().text, "Cannot send token recovery reminder: Telegram config is missing.");
}

TEST_F(RecoveryTest, AutomaticRetryRemindsThenSendsTheResult) {
    const auto offer = recovery->offer(
        due.text, "4242", RateLimitRecoveryAction{RateLimitRecoveryAction::Prompt{"fix it", {}, false, {}}});
    EXPECT_TRUE(
        recovery->schedule(idOf(offer), true).text.startsWith("Token recovery auto retry scheduled: "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 3; }, otherProcessWait));
    EXPECT_TRUE(sent[0].startsWith("4242 <- 토큰 대기 시간이 끝났어요."));
    EXPECT_EQ(sent.mid(1), QStringList({"ran fix it", "4242 <- done"}));
}

class RecoveryButtonsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->rateLimitRecovery().setClock([this] { return due.reference; });
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    DueLimit due;
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(RecoveryButtonsTest, RemindTapSchedulesOnceAndTheChatIsRemindedWhenTheTimeComes) {
    const QString chat = QString::number(configuredChat);
    const auto services = runtime->makeCommandServices(BridgeCommandSurface::telegram);
    const auto offer = services->ask.rateLimitRecoveryMessage(due.text, chat, QString("fix it"));
    ASSERT_TRUE(
        awaitTask(runtime->delivery().sendMessage(runtime->loadBridgeConfig().botToken, chat, offer)));
    const auto shown = sentTo(configuredChat).last().json;
    const QJsonArray rows = shown.value("reply_markup").toObject().value("inline_keyboard").toArray();
    ASSERT_EQ(rows.size(), 3);
    const QString remind = rows[0].toArray()[0].toObject().value("callback_data").toString();
    const qint64 offerID = server.lastMessageID();

    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, remind, offerID));
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    EXPECT_TRUE(server.requests("editMessageText")[0].json.value("text").toString().startsWith(
        "Token recovery reminder scheduled: "));
    const QString reminder =
        RateLimitRecovery::reminderText(*parseRateLimitResetDate(due.text, due.reference), due.reference);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& sent : sentTo(configuredChat))
                if (sent.json.value("text").toString() == reminder)
                    return true;
            return false;
        },
        otherProcessWait));

    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, remind, offerID));
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    EXPECT_EQ(server.requests("editMessageText")[0].json.value("text").toString(),
              "Token recovery action expired.");
}

} // namespace
} // namespace corvane::test
