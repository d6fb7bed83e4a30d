#include "Support/AwaitTask.h"
#include "Telegram/TelegramTestFixture.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::awaitTask;
using corvane::test::FakeBotReply;
using corvane::test::TelegramBotAPITest;

namespace {

// Far longer than any of these calls takes, even on a busy machine, and well within CTest's limit.
constexpr auto callDeadline = 30s;

// The failure of a finished call; nothing when it succeeded or did not finish (which awaitTask reports,
// naming the line that waited; the table's trace names the case).
template <typename T>
std::optional<TelegramBotAPIError> failureOf(const std::optional<TelegramBotAPI::Result<T>>& result) {
    if (!result || *result)
        return std::nullopt;
    return result->error();
}

class TelegramTransferLimitsTest : public TelegramBotAPITest {
protected:
    // The failure of one call of `method`: "sendMessage", "getUpdates" or "file" (a download).
    std::optional<TelegramBotAPIError> failureOfCall(const QString& method) {
        if (method == "sendMessage")
            return failureOf(awaitTask(api.sendMessage(token(), "5", "x"), callDeadline));
        if (method == "getUpdates")
            return failureOf(awaitTask(api.getUpdates(token(), std::nullopt, 0), callDeadline));
        return failureOf(awaitTask(api.downloadFile(token(), "documents/a.bin"), callDeadline));
    }
};

QString tooLarge(qint64 limit) {
    return QStringLiteral("Telegram request failed: the answer is larger than the limit of %1 bytes")
        .arg(limit);
}

} // namespace

TEST_F(TelegramTransferLimitsTest, AnEndlessOrOversizedAnswerFailsAtItsCap) {
    // A declared length over the cap fails before the body is read, so the real caps are used there; an
    // endless body has to be read up to the cap, so those cases use small caps to stay quick on a busy
    // machine (50 MB through the test's own event loop took over a minute under load).
    const qint64 answerCap = TelegramTransferLimits::defaultMaximumAnswerBytes;
    const qint64 downloadCap = TelegramTransferLimits::defaultMaximumDownloadBytes;
    TelegramTransferLimits small;
    small.maximumAnswerBytes = 1024 * 1024;
    small.maximumDownloadBytes = 2 * 1024 * 1024;
    const FakeBotReply::Stream endless{QByteArray(64 * 1024, ' '), 1ms, std::nullopt};
    const FakeBotReply::Stream declaredHuge{QByteArray(64 * 1024, ' '), 50ms, qint64(1) << 40};
    struct Case {
        QString method;
        FakeBotReply::Stream stream;
        TelegramTransferLimits limits;
        qint64 cap;
    };
    const QList<Case> cases{
        {"sendMessage", endless, small, small.maximumAnswerBytes},
        {"getUpdates", endless, small, small.maximumAnswerBytes},
        {"file", endless, small, small.maximumDownloadBytes},
        {"sendMessage", declaredHuge, {}, answerCap},
        {"getUpdates", declaredHuge, {}, answerCap},
        {"file", declaredHuge, {}, downloadCap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + (c.stream.declaredLength ? " declared" : " endless"));
        api.setLimits(c.limits);
        server.scriptReply(c.method, FakeBotReply::endless(R"({"ok":true,"result":[)", c.stream));
        const auto failure = failureOfCall(c.method);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->description().toStdString(), tooLarge(c.cap).toStdString());
    }
}

TEST_F(TelegramTransferLimitsTest, AnAnswerExactlyAtTheCapIsKept) {
    TelegramTransferLimits limits;
    limits.maximumAnswerBytes = 1000;
    limits.maximumDownloadBytes = 2000;
    api.setLimits(limits);
    const auto padded = [](QByteArray json, qint64 size) {
        return json + QByteArray(size - json.size(), ' ');
    };
    for (const auto& [method, json] : {std::pair<QString, QByteArray>{"sendMessage", R"({"ok":true})"},
                                       {"getUpdates", R"({"ok":true,"result":[]})"}}) {
        SCOPED_TRACE(method.toStdString());
        server.scriptReply(method, FakeBotReply::raw(padded(json, 1000)));
        const auto kept = failureOfCall(method);
        EXPECT_FALSE(kept) << kept->description().toStdString();
        server.scriptReply(method, FakeBotReply::raw(padded(json, 1001)));
        EXPECT_EQ(
            failureOfCall(method).value_or(TelegramBotAPIError::invalidURL()).description().toStdString(),
            tooLarge(1000).toStdString());
    }
    server.addFile("a", "documents/a.bin", QByteArray(2000, 'x'));
    const auto whole = awaitTask(api.downloadFile(token(), "documents/a.bin"));
    ASSERT_TRUE(whole && *whole);
    EXPECT_EQ(whole->value().bytes.size(), 2000);
    server.addFile("a", "documents/a.bin", QByteArray(2001, 'x'));
    EXPECT_EQ(failureOfCall("file").value_or(TelegramBotAPIError::invalidURL()).description(),
              tooLarge(2000));
}

TEST_F(TelegramTransferLimitsTest, ADownloadThatNeverFallsSilentFailsAtItsOverallDeadline) {
    TelegramTransferLimits limits;
    limits.downloadDeadline = 2s;
    api.setLimits(limits);
    // One byte every tenth of a second: never silent long enough for the inactivity time-out.
    server.scriptReply("file", FakeBotReply::endless("x", {"x", 100ms, 1'000'000}));
    QElapsedTimer clock;
    clock.start();
    const auto failure = failureOfCall("file");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(),
              "Telegram request failed: the download did not finish within 2 seconds");
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 15'000);

    // A download that ends in time is not touched by the deadline it leaves behind.
    server.addFile("a", "documents/a.bin", "bytes");
    const auto quick = awaitTask(api.downloadFile(token(), "documents/a.bin"));
    ASSERT_TRUE(quick && *quick);
    QTest::qWait(2500);
    EXPECT_EQ(quick->value().bytes, "bytes");
}

// A call that has finished holds nothing more: its answer deadline goes with it, and so does what that
// deadline holds of the answer (left to run out, a day of calls kept minutes of answers). What counts is
// every timer this thread's loop still runs, whoever holds it or none: a deadline of no parent counts too.
// The calls are waited for without a timer of the test's own.
TEST_F(TelegramTransferLimitsTest, AFinishedCallLeavesNoDeadlineRunning) {
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_TRUE(dispatcher);
    // Timer ids are small numbers the loop hands out and takes back; one it does not run has no time left.
    const auto runningTimers = [dispatcher] {
        int running = 0;
        for (int id = 1; id <= 1 << 16; ++id)
            running += dispatcher->remainingTime(id) >= 0 ? 1 : 0;
        return running;
    };
    const int before = runningTimers();
    int finished = 0;
    std::vector<QCoro::Task<void>> calls;
    for (int call = 0; call < 20; ++call)
        calls.push_back(api.sendMessage(token(), "5", "x").then([&finished](const auto&) { ++finished; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 20; }, 30'000)) << finished << " of 20 finished";
    // The replies go on the next turns of the loop; nothing here waits for a deadline to pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runningTimers() < before + 5; }, 5000))
        << runningTimers() - before << " timers left running";
}
