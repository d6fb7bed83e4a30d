/*
 * Exercises the queue that runs project-memory work on a worker thread, and the journal of
 * conversation writes built on it. Jobs go in through post, which reports its outcome by signal,
 * or through run, whose result is awaited. Signals and failure handlers come back on the thread
 * that made the queue, so the tests wait with qWaitFor, which keeps events moving, rather than
 * block. The cases cover order and threads, destroying the queue with jobs still in it, and a
 * database locked by another connection.
 */
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RecentConversation.h"
#include "Projects/RecentConversationJournal.h"
#include "Support/AwaitTask.h"
#include "Support/HeldMemoryDatabase.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace corvane;

TEST(ProjectMemoryQueue, RunsOffTheCallingThreadInOrderAndAnswersOnIt) {
    corvane::test::IsolatedEnvironment env;
    const QString project = env.root() + "/app";
    ProjectMemoryQueue queue;
    QThread* const caller = QThread::currentThread();
    QStringList outcomes;
    // Without a context object the lambda runs directly on the emitting thread, so the check
    // inside it shows where the signal is emitted.
    QObject::connect(&queue, &ProjectMemoryQueue::saveAttempted, [&](const QString& failure) {
        EXPECT_EQ(QThread::currentThread(), caller);
        outcomes << failure;
    });

    // Written on the worker and read by the test, hence atomic. A single job on the calling thread
    // turns it false for good.
    std::atomic<bool> offThread{true};
    for (int i = 1; i <= 5; ++i) {
        // The loop variable is captured by value because the job may run after the loop has moved
        // on.
        queue.post([&, i]() {
            offThread = offThread && QThread::currentThread() != caller;
            return ProjectMemoryStore::recordRecentConversationPrompt(
                QStringLiteral("prompt %1").arg(i), project, QDateTime::currentDateTimeUtc());
        });
    }
    std::optional<ProjectMemoryError> failure;
    queue.post(
        []() -> MemoryResult<void> { return memoryFailure(ProjectMemoryError::Code::storageUnavailable); },
        [&](const ProjectMemoryError& error) {
            EXPECT_EQ(QThread::currentThread(), caller);
            failure = error;
        });

    // Queued behind the posts, so this load sees the five prompts without a wait of its own.
    const auto document = corvane::test::awaitTask(
        queue.run<ProjectMemoryStore::Document>([&]() { return ProjectMemoryStore::load(project); }));
    ASSERT_TRUE(document.has_value() && document->has_value());
    EXPECT_TRUE(offThread);
    const QString transcript = (*document)->records.first().content;
    EXPECT_TRUE(transcript.indexOf("prompt 5") < transcript.indexOf("prompt 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }, corvane::test::otherProcessWait));
    EXPECT_EQ(failure->description(), "Project memory storage is unavailable.");
    // Every posted write reports its outcome, the failure after the failure handler saw it.
    EXPECT_EQ(outcomes, (QStringList(5, QString()) << "Project memory storage is unavailable."));
}

// Going away writes what was given to the memory, in order, and drops what was asked of it, ending each
// wait; past its bound it stops waiting at the job that runs.
TEST(ProjectMemoryQueue, GoingAwayWritesWhatWasGivenAndEndsTheWaitOfWhatItDrops) {
    for (const bool pastTheBound : {false, true}) {
        SCOPED_TRACE(pastTheBound ? "past the bound" : "within the bound");
        // Held by pointer so that reset() below destroys the queue at a chosen moment.
        auto queue = std::make_unique<ProjectMemoryQueue>(
            nullptr, pastTheBound ? std::chrono::milliseconds(200) : ProjectMemoryQueue::defaultClosingBound);
        // The first job holds the worker until the queue goes (and, past the bound, until it stops waiting).
        QSemaphore running;
        std::atomic<bool> going{false};
        // Within the bound this job ends as soon as going is set. Past the bound it also needs an
        // interruption request on its thread, so setting going is not enough to finish it.
        auto first = queue->run<int>([&]() -> MemoryResult<int> {
            running.release();
            while (!going || (pastTheBound && !QThread::currentThread()->isInterruptionRequested()))
                QThread::msleep(1);
            return 1;
        });
        // The worker must be inside the first job before more are queued; otherwise the second
        // could run and raise the count that has to stay 0.
        ASSERT_TRUE(running.tryAcquire(1, corvane::test::otherProcessWait));
        std::atomic<int> ran{0};
        QList<int> written;
        auto second = queue->run<int>([&]() -> MemoryResult<int> { return ++ran; });
        for (int i = 1; i <= 3; ++i)
            queue->post([&written, i]() -> MemoryResult<void> {
                // Appended to on the worker without a lock; the test reads the list after the
                // queue is gone.
                written << i;
                return {};
            });
        // Placed behind the writes, to show that a dropped question does not depend on its place
        // in line.
        auto third = queue->run<int>([&]() -> MemoryResult<int> { return ++ran; });

        // Set before the reset, since the destructor waits for the running job and this thread
        // could not release it from there.
        going = true;
        queue.reset();
        EXPECT_TRUE(first.isReady() && second.isReady() && third.isReady()) << "resumed as the queue went";
        // The first task is checked too: its job ran and returned 1, yet its waiter gets the same
        // failure as the dropped ones.
        for (auto* task : {&first, &second, &third}) {
            const auto result = corvane::test::awaitTask(std::move(*task), std::chrono::seconds(2));
            ASSERT_TRUE(result);
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().code, ProjectMemoryError::Code::storageUnavailable);
        }
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(written, pastTheBound ? QList<int>{} : (QList<int>{1, 2, 3}));
    }
}

// One project's database held by another connection past the busy time-out holds up that project's writes
// alone: another project's are written meanwhile, and the held ones, in their order, once it is free.
TEST(RecentConversationJournal, AHeldDatabaseHoldsUpOnlyItsOwnProjectsWrites) {
    corvane::test::IsolatedEnvironment env;
    const QString held = env.root() + "/held";
    const QString free = env.root() + "/free";
    // Both databases are opened once before the lock is taken, so first-time set-up is not part of
    // what the lock delays.
    for (const QString& project : {held, free})
        ASSERT_TRUE(ProjectMemoryStore::read(ProjectMemoryStore::ProjectLocation::of(project), {}));
    const auto transcript = [](const QString& project) {
        const auto document = ProjectMemoryStore::load(project);
        const auto* record =
            document ? ProjectMemoryStore::currentRecordAtPath(
                           document->records, ProjectMemoryStore::recentConversationPath, memoryNow())
                     : nullptr;
        return record ? record->content : QString();
    };
    ProjectMemoryQueue queue;
    RecentConversationJournal journal(queue, nullptr);
    int heldWrites = 0;
    QObject::connect(&journal, &RecentConversationJournal::writeHeld, [&] { ++heldWrites; });
    const QDateTime at = QDateTime::currentDateTimeUtc();
    auto holder = std::make_unique<corvane::test::HeldMemoryDatabase>(
        ProjectMemoryStore::databasePath(held)->toStdString());
    ASSERT_TRUE(holder->holds());
    // The held project's writes go in first, so the free project's write can get through only if
    // it does not wait behind them.
    journal.add(RecentConversationWrite::prompt(held, "a", "held prompt", at));
    journal.add(RecentConversationWrite::reply(held, "a", "held reply", 4000));
    journal.add(RecentConversationWrite::prompt(free, "b", "free prompt", at));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldWrites > 0; }, corvane::test::otherProcessWait));
    // The held prompt and reply still wait; the free prompt has already left the journal.
    EXPECT_EQ(journal.waiting(), 2);
    EXPECT_TRUE(transcript(free).contains("User:\nfree prompt"));
    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.waiting() == 0; }, corvane::test::otherProcessWait));
    // A reply does not create a transcript, so finding it below its prompt shows that the prompt
    // was written first.
    EXPECT_TRUE(transcript(held).contains("User:\nheld prompt\n\nAssistant:\nheld reply"));
}
