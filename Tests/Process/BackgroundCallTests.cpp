#include "Process/BackgroundCall.h"
#include "Support/AwaitTask.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using namespace corvane;
using corvane::test::awaitTask;
using namespace std::chrono_literals;

TEST(BackgroundCall, ResumesTheCallerWithTheValueHoweverSoonTheWorkEnds) {
    // Work that ends at once is the case where waiting for the thread's end could miss it.
    for (int i = 0; i < 200; ++i) {
        const auto value = awaitTask(runInBackground([i] { return i; }), 10s);
        ASSERT_EQ(value, i);
    }
    const auto caller = QThread::currentThread();
    const auto worker = awaitTask(runInBackground([] { return QThread::currentThread(); }), 10s);
    ASSERT_TRUE(worker.has_value());
    EXPECT_NE(*worker, caller);
}

// The program's end waits for work still running, so the static objects the work may use are still there;
// but not past its limit, so a program the user quit does not stay behind a long wait of its own.
TEST(BackgroundCall, TheEndWaitsForWorkStillRunningUpToItsLimit) {
    std::atomic<int> ended = 0;
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(runInBackground([&ended, i] {
            QThread::msleep(100 + 100 * i);
            return ++ended;
        }));
    EXPECT_TRUE(BackgroundThreads::waitForAll(10s));
    EXPECT_EQ(ended.load(), 3);

    tasks.push_back(runInBackground([&ended] {
        QThread::msleep(1500);
        return ++ended;
    }));
    EXPECT_FALSE(BackgroundThreads::waitForAll(100ms));
    EXPECT_EQ(ended.load(), 3);
    for (auto& task : tasks)
        EXPECT_TRUE(awaitTask(std::move(task), 10s).has_value());
}
