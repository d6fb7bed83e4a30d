#include "Process/BackgroundCall.h"
#include "Support/AwaitTask.h"

#include <QThread>
#include <gtest/gtest.h>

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
