/*
 * Exercises the small platform helpers: date conversion, private folders, atomic writes, JSON
 * member readers, coroutine waits and the operations on std::expected. The coroutine tests share
 * one pattern. A task is started and runs up to its first suspension, then the test answers,
 * cancels or destroys what it waits on, and test::awaitTask runs it to its end within a deadline.
 * A check of isReady() before that call tells whether the task resumed inside the triggering call
 * or needs the event loop. The tests that touch the disk use a fixture whose env supplies the
 * root, the home folder and the environment variables.
 */
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/CancellationFlag.h"
#include "Platform/Expected.h"
#include "Platform/JsonDecoding.h"
#include "Platform/OneShot.h"
#include "Platform/OwnedSleep.h"
#include "Platform/ReferenceDate.h"
#include "Platform/SerialQueue.h"
#include "Platform/UnlessCancelled.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <limits>

using namespace corvane;
using corvane::test::IsolatedTest;

TEST(ReferenceDate, CountsSecondsFrom2001) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(secondsSinceReferenceDate(reference), 0.0);
    // 90.5 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(secondsSinceReferenceDate(reference.addSecs(90).addMSecs(500)), 90.5);
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(-1.0), reference.addSecs(-1));
    // 25 years with six leap days (2004 to 2024) are 9131 days, and 9131 * 86400 = 788918400.
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(788918400.0),
              QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
}

// Counting milliseconds from 1970 adds 978307200 seconds to a count from 2001. 9223371058547580 +
// 978307200 = 9223372036854780 seconds, just past the 9223372036854775.807 seconds that a signed
// 64-bit millisecond count can hold. NaN has its own entry because every ordered comparison with
// it is false, so a check that merely rejects values below or above the range would let it
// through.
TEST(ReferenceDate, CountsThatNameNoDateGiveNothing) {
    // The first is a conversation entry's createdAt whose milliseconds overflowed a 64-bit integer.
    for (const double seconds :
         {9223371058547580.0, -9223371058547580.0, 1e300, -1e300, 8.7e12,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(dateFromSecondsSinceReferenceDate(seconds), std::nullopt) << seconds;
    // The edges of the range still decode, and to the millisecond.
    const auto farFuture = dateFromSecondsSinceReferenceDate(8.6e12);
    // The limit lies between 8.6e12, accepted here, and 8.7e12, refused above. 8.6e12 seconds are
    // 8.6e15 milliseconds, still below 2^53 (about 9.0e15), so a double holds the count exactly
    // and the round trip can be compared for equality.
    ASSERT_TRUE(farFuture);
    EXPECT_EQ(secondsSinceReferenceDate(*farFuture), 8.6e12);
    EXPECT_TRUE(dateFromSecondsSinceReferenceDate(-8.6e12));
}

class PrivateTemporaryDirectoryTest : public IsolatedTest {};

TEST_F(PrivateTemporaryDirectoryTest, IsPrivateAndUnderTheRuntimeFolder) {
    const auto folder = privateTemporaryDirectory("helpers");
    ASSERT_TRUE(folder) << folder.error().toStdString();
    EXPECT_TRUE(folder->startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    EXPECT_EQ(test::unixMode(*folder), 0700);
}

// The runtime folder is used only when it is the user's alone; one that others may enter or write is
// passed over for the cache folder.
TEST_F(PrivateTemporaryDirectoryTest, ARuntimeFolderOthersMayReachIsPassedOver) {
    // Qt's permission flags use one hex digit each for owner, current user, group and others, from
    // left to right. 0x7700 is thus Unix mode 0700, 0x7750 is 0750 and 0x7705 is 0705. The last
    // two show that read and enter rights for others already rule the folder out, without write
    // rights.
    const struct {
        QFile::Permissions mode;
        bool used;
    } cases[] = {{QFile::Permissions(0x7700), true},
                 {QFile::Permissions(0x7777), false},
                 {QFile::Permissions(0x7770), false},
                 {QFile::Permissions(0x7750), false},
                 {QFile::Permissions(0x7705), false}};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The mode is judged afresh on each call, so the second case moves to the cache folder
    // although the first has just used the runtime folder under the same name.
    for (const auto& [mode, used] : cases) {
        SCOPED_TRACE(QString::number(int(mode), 16).toStdString());
        ASSERT_TRUE(QFile::setPermissions(runtime, mode));
        const auto folder = privateTemporaryDirectory("helpers");
        ASSERT_TRUE(folder) << folder.error().toStdString();
        // The added slash keeps a sibling folder whose name merely begins like the runtime
        // folder's from counting as inside it.
        EXPECT_EQ(folder->startsWith(runtime + "/"), used) << folder->toStdString();
        if (!used) {
            EXPECT_EQ(*folder, env.home() + "/.cache/Corvane/tmp/helpers");
        }
        EXPECT_EQ(test::unixMode(*folder), 0700);
    }
    QFile::setPermissions(runtime, QFile::Permissions(0x7700));
}

TEST_F(PrivateTemporaryDirectoryTest, FallsBackToTheCacheAndRefusesLinks) {
    env.unsetVariable("XDG_RUNTIME_DIR");
    const QString cacheBase = env.home() + "/.cache/Corvane";
    QDir().mkpath(env.root() + "/elsewhere");
    QDir().mkpath(cacheBase);
    // A link stands where the cache's tmp folder belongs. Following it would put private files
    // into "elsewhere", so the call has to fail instead of using the link's target.
    ASSERT_TRUE(QFile::link(env.root() + "/elsewhere", cacheBase + "/tmp"));
    const auto refused = privateTemporaryDirectory();
    ASSERT_FALSE(refused);

    // Removes the link itself, not the folder it points to. With the name free, the same call now
    // creates a real folder.
    QFile::remove(cacheBase + "/tmp");
    const auto folder = privateTemporaryDirectory();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, cacheBase + "/tmp");
    // Joined to the tmp folder, this name would lead to a sibling of it, so a name that climbs out
    // is refused.
    EXPECT_FALSE(privateTemporaryDirectory("../escape"));
}

namespace {

// Twice the answer, or -1 when nobody can answer any more.
QCoro::Task<int> waitForAnswer(OneShot<int> answer) {
    // The coroutine's copy is moved into the wait. A waiter must not count as somebody who could
    // still answer, or the slot would never see its last copy go and the wait would stay open for
    // good.
    const std::optional<int> value = co_await std::move(answer);
    co_return value ? *value * 2 : -1;
}

// Counts its end in `ends`.
QCoro::Task<void> settle(OneShot<int> answer, std::shared_ptr<int> ends) {
    co_await std::move(answer);
    ++*ends;
}

// The turn lives in the coroutine's frame, so it is given back when the coroutine ends, after
// "out" is logged. The queue and the log are references and must outlive the task, while the name
// is a copy because callers pass a temporary.
QCoro::Task<int> takeTurns(SerialQueue& queue, QStringList& log, QString name, int delayMs) {
    auto turn = co_await queue.acquire();
    log << name + " in";
    co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    log << name + " out";
    co_return 0;
}

} // namespace

TEST(AsyncKit, OneShotResumesOnceWithTheFirstValue) {
    OneShot<int> answer;
    // The timer fires while awaitTask runs the event loop. fulfil tells whether its value was
    // taken: 21 is, 99 comes too late, and the waiter returns 21 * 2 = 42.
    QTimer::singleShot(10, [answer] {
        EXPECT_TRUE(answer.fulfil(21));
        EXPECT_FALSE(answer.fulfil(99));
    });
    EXPECT_EQ(test::awaitTask(waitForAnswer(answer)), 42);

    OneShot<int> ready;
    ready.fulfil(5);
    EXPECT_EQ(test::awaitTask(waitForAnswer(ready)), 10);

    // Copies share the slot, so two parties may wait on it; neither may be left behind.
    OneShot<int> shared;
    auto first = waitForAnswer(shared);
    auto second = waitForAnswer(shared);
    QTimer::singleShot(10, [shared] { shared.fulfil(3); });
    // The later waiter is awaited first, so a slot that remembered just one waiter would run into
    // the deadline on one of these two lines.
    EXPECT_EQ(test::awaitTask(std::move(second), std::chrono::seconds(2)), 6);
    EXPECT_EQ(test::awaitTask(std::move(first), std::chrono::seconds(2)), 6);
}

TEST(AsyncKit, AOneShotNobodyCanAnswerAnyMoreEndsEveryWaitOnIt) {
    // The waits stay open while any copy could still answer, and end with nothing once the last goes.
    auto answer = std::make_unique<OneShot<int>>();
    auto first = waitForAnswer(*answer);
    auto second = waitForAnswer(*answer);
    auto copy = std::make_unique<OneShot<int>>(*answer);
    answer.reset();
    EXPECT_FALSE(first.isReady());
    // No event loop runs between this line and the check, so both waits must resume inside the
    // destruction of the last copy.
    copy.reset();
    EXPECT_TRUE(first.isReady() && second.isReady()) << "resumed as the last copy went";
    EXPECT_EQ(test::awaitTask(std::move(first), std::chrono::seconds(2)), -1);
    EXPECT_EQ(test::awaitTask(std::move(second), std::chrono::seconds(2)), -1);

    // A slot that was answered keeps its value, and one awaited after the last copy went ends at once.
    auto kept = std::make_unique<OneShot<int>>();
    // This wait is already suspended when the value comes. The value must win over the loss of the
    // last copy that follows: 4 * 2 = 8, not -1.
    auto late = waitForAnswer(*kept);
    kept->fulfil(4);
    kept.reset();
    EXPECT_EQ(test::awaitTask(std::move(late), std::chrono::seconds(2)), 8);
    EXPECT_EQ(test::awaitTask(waitForAnswer(OneShot<int>()), std::chrono::seconds(2)), -1);
}

TEST(AsyncKit, AnOwnedPauseEndsAfterItsTimeOrAtOnceWhenItsOwnerGoes) {
    // An hour's pause whose owner goes ends right then, inside the owner's end, and says so.
    auto owner = std::make_unique<QObject>();
    // The hour is far longer than the two seconds allowed below, so the pause can pass this test
    // just by being cut short. The result tells the two ends apart: false when the owner went,
    // true when the time ran out.
    auto cut = sleepUnlessGone(*owner, std::chrono::hours(1));
    EXPECT_FALSE(cut.isReady());
    owner.reset();
    EXPECT_TRUE(cut.isReady()) << "resumed as its owner went";
    EXPECT_EQ(test::awaitTask(std::move(cut), std::chrono::seconds(2)), false);

    // One whose owner stays ends after its time and leaves no timer behind.
    QObject stays;
    EXPECT_EQ(test::awaitTask(sleepUnlessGone(stays, std::chrono::milliseconds(20)), std::chrono::seconds(5)),
              true);
    // An object given to deleteLater stays a child until its deferred deletion is delivered.
    // Delivering those events now makes the count of children meaningful.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stays.children().isEmpty());
}

TEST(AsyncKit, SerialQueueLetsOneCallerInAtATimeInArrivalOrder) {
    SerialQueue queue;
    QStringList log;
    // "a" gets its turn at once and sleeps 30 ms, while "b" and "c" ask before the event loop has
    // run. Their 1 ms sleeps would put them ahead of "a out" in the log if the queue let them
    // overlap.
    auto first = takeTurns(queue, log, "a", 30);
    auto second = takeTurns(queue, log, "b", 1);
    auto third = takeTurns(queue, log, "c", 1);
    // Waiting for the last arrival is enough, since its turn comes after the other two have ended.
    test::awaitTask(std::move(third));
    EXPECT_EQ(log, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
    EXPECT_FALSE(queue.isBusy());
}

TEST(AsyncKit, AWaitACancelEndsAtOnceWhileItsTaskGoesOnByItself) {
    // Not cancelled: the task's value.
    OneShot<int> answer;
    QTimer::singleShot(10, [answer] { answer.fulfil(4); });
    // The outer optional says whether the task finished before awaitTask's deadline, the inner one
    // whether the wait gave a value or was cancelled. Here 4 * 2 = 8 arrives in both layers.
    EXPECT_EQ(test::awaitTask(unlessCancelled(waitForAnswer(answer), CancellationFlag())),
              std::optional<std::optional<int>>(8));

    // Cancelled while it waits: nothing, at once, and the task still ends by itself.
    OneShot<int> late;
    const auto ends = std::make_shared<int>(0);
    CancellationFlag cancelled;
    auto waiting = unlessCancelled(settle(late, ends), cancelled);
    cancelled.cancel();
    // The waiter resumes later, from the event loop, so code that calls cancel() is not re-entered
    // by whoever was waiting.
    EXPECT_FALSE(waiting.isReady()) << "resumed inside the cancel";
    EXPECT_EQ(test::awaitTask(std::move(waiting), std::chrono::seconds(5)),
              std::optional<std::optional<std::monostate>>(std::in_place)); // finished, with nothing
    // The abandoned task still sits on its slot. Answering it resumes the task directly, and the
    // count of 1 proves that the cancel did not destroy it.
    late.fulfil(1);
    EXPECT_EQ(*ends, 1);

    // Cancelled before it began; a task without a value that ends first.
    OneShot<int> never;
    CancellationFlag before;
    before.cancel();
    EXPECT_EQ(test::awaitTask(unlessCancelled(waitForAnswer(never), before)),
              std::optional<std::optional<int>>(std::in_place));
    OneShot<int> done;
    done.fulfil(0);
    // This flag was cancelled above, yet the task had run to its end before unlessCancelled was
    // even called. A finished task wins over the cancel, and std::monostate stands for the value
    // that a void task lacks.
    EXPECT_EQ(test::awaitTask(unlessCancelled(settle(done, ends), cancelled)),
              std::optional<std::optional<std::monostate>>(std::monostate()));
}

TEST(AsyncKit, CancellationRunsHandlersOnce) {
    CancellationFlag flag;
    int calls = 0;
    // The registration must be kept in a variable, because the handler stays in place just as long
    // as it does.
    const auto registered = flag.onCancel([&] { ++calls; });
    // A handler whose registration went first is not run.
    flag.onCancel([&] { calls += 100; }).release();
    flag.cancel();
    flag.cancel();
    // Registering on a flag that is already cancelled runs the handler right away. The count is 1
    // from the first cancel, 0 from the second and 1 from here; the released handler would have
    // added 100.
    const auto late = flag.onCancel([&] { ++calls; });
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(flag.registeredHandlerCount(), 0u);
}

// A long-lived flag (an executor's, a slot's) guards one wait after another: each wait's handler, and what
// it holds (the value the wait's task gave), goes when that wait ends, and the flag still ends the next.
TEST(AsyncKit, AFlagKeepsNothingOfTheWaitsItGuardedThatEnded) {
    CancellationFlag executorFlag;
    std::vector<std::weak_ptr<QByteArray>> values;
    for (int i = 0; i < 200; ++i) {
        auto value = std::make_shared<QByteArray>(4096, 'x');
        values.push_back(value);
        // The pointer is passed as a parameter, which the coroutine's frame owns. A capture would
        // live in the lambda object, which a suspended coroutine can outlive.
        const auto given = test::awaitTask(unlessCancelled(
            [](std::shared_ptr<QByteArray> held) -> QCoro::Task<std::shared_ptr<QByteArray>> {
                co_return held;
            }(std::move(value)),
            executorFlag));
        ASSERT_TRUE(given && *given);
    }
    EXPECT_EQ(executorFlag.registeredHandlerCount(), 0u);
    // The test's own pointers are moved away or end with each round, so a weak pointer still alive
    // here would mean that the flag or a finished wait holds the value.
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](const auto& value) { return value.expired(); }))
        << "a value given long ago is still held";

    OneShot<int> never;
    auto waiting = unlessCancelled(waitForAnswer(never), executorFlag);
    EXPECT_EQ(executorFlag.registeredHandlerCount(), 1u);
    executorFlag.cancel();
    EXPECT_EQ(test::awaitTask(std::move(waiting), std::chrono::seconds(5)),
              std::optional<std::optional<int>>(std::in_place));
}

TEST_F(PrivateTemporaryDirectoryTest, AtomicWritesReplaceOnlyRegularFiles) {
    const QString folder = env.root() + "/target";
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto refused = writeFileAtomically(folder, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not a regular file");
    EXPECT_TRUE(QFileInfo(folder).isDir());

    const QString file = env.root() + "/file.json";
    ASSERT_TRUE(writeFileAtomically(file, "{}", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Replaces an existing regular file. Both contents are two bytes long, so the text has to be
    // compared; the size would not show the replacement.
    ASSERT_TRUE(writeFileAtomically(file, "[]"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "[]");
}

// Every reader follows one rule set: a failed member leaves the output as it was, an absent or null
// optional member empties it.
TEST(JsonDecoding, RequiredAndOptionalMembersFollowOneRule) {
    const QJsonObject object{{"text", "hello"}, {"number", 2.5}, {"whole", 42}, {"null", QJsonValue()}};
    struct Case {
        const char* key;
        bool requiredRead;
        QString requiredOut;
        bool optionalRead;
        std::optional<QString> optionalOut;
    };
    // The last row separates the two kinds of failure. A missing or null member fails just the
    // required read, but a member of the wrong type fails both, and then the optional output keeps
    // "before" instead of being emptied.
    const Case cases[] = {
        {"text", true, "hello", true, QString("hello")},
        {"missing", false, "before", true, std::nullopt},
        {"null", false, "before", true, std::nullopt},
        {"number", false, "before", false, QString("before")},
    };
    for (const Case& c : cases) {
        QString required = "before";
        std::optional<QString> optional = QString("before");
        EXPECT_EQ(json::readText(object, QLatin1String(c.key), required), c.requiredRead) << c.key;
        EXPECT_EQ(required, c.requiredOut) << c.key;
        EXPECT_EQ(json::readOptionalText(object, QString::fromLatin1(c.key), optional), c.optionalRead)
            << c.key;
        EXPECT_EQ(optional, c.optionalOut) << c.key;
    }

    double number = 0;
    qint64 whole = 0;
    std::optional<double> optionalNumber = 1.0;
    EXPECT_TRUE(json::readDouble(object, QLatin1String("number"), number));
    EXPECT_EQ(number, 2.5);
    // 2.5 is refused rather than rounded or cut to 2.
    EXPECT_FALSE(json::readInt64(object, QLatin1String("number"), whole))
        << "a fraction is not a whole number";
    EXPECT_TRUE(json::readInt64(object, QLatin1String("whole"), whole));
    EXPECT_EQ(whole, 42);
    EXPECT_TRUE(json::readOptionalDouble(object, QLatin1String("missing"), optionalNumber));
    EXPECT_EQ(optionalNumber, std::nullopt);
}

TEST(ExpectedOperations, PassValuesOnAndErrorsThrough) {
    using Number = std::expected<int, QString>;
    using Nothing = std::expected<void, QString>;
    // Serves as a step that can fail: 8 gives 4, while 7 gives the error "odd".
    const auto half = [](int n) -> Number {
        if (n % 2)
            return std::unexpected(QString("odd"));
        return n / 2;
    };

    EXPECT_EQ(andThen(Number(8), half), Number(4));
    EXPECT_EQ(andThen(Number(7), half), Number(std::unexpect, "odd"));
    // An earlier error skips the step and arrives unchanged. With an expected of void, as in the
    // next check, the step is called without an argument.
    EXPECT_EQ(andThen(Number(std::unexpect, "first"), half), Number(std::unexpect, "first"));
    EXPECT_EQ(andThen(Nothing(), [] { return Number(1); }), Number(1));

    EXPECT_EQ(transform(Number(2), [](int n) { return QString::number(n); }),
              (std::expected<QString, QString>("2")));
    int seen = 0;
    // A function that returns nothing turns the result into an expected of void, and seen proves
    // that it ran.
    const Nothing done = transform(Number(3), [&](int n) { seen = n; });
    EXPECT_TRUE(done.has_value());
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(transform(Nothing(std::unexpect, "no"), [] { return 1; }), Number(std::unexpect, "no"));

    EXPECT_EQ(orElse(Number(std::unexpect, "no"), [](const QString&) { return Number(0); }), Number(0));
    // A value bypasses the handler. The void case below uses a handler that would itself return an
    // error, so running it by mistake would show.
    EXPECT_EQ(orElse(Number(5), [](const QString&) { return Number(0); }), Number(5));
    EXPECT_TRUE(
        orElse(Nothing(), [](const QString&) { return Nothing(std::unexpect, "never"); }).has_value());

    // The error's type changes from QString to its size, so "abc" becomes 3; values keep their
    // type and pass through.
    EXPECT_EQ(transformError(Number(std::unexpect, "abc"), [](const QString& e) { return e.size(); }),
              (std::expected<int, qsizetype>(std::unexpect, 3)));
    EXPECT_EQ(transformError(Number(9), [](const QString& e) { return e.size(); }),
              (std::expected<int, qsizetype>(9)));
    EXPECT_TRUE(transformError(Nothing(), [](const QString& e) { return e.size(); }).has_value());
}
