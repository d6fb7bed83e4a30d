/*
 * Checks that a conversation runs at most a set number of runs at once, lets the others wait in
 * order of arrival, and drops a waiting run that is cancelled. Each run is a coroutine that notes
 * in one shared log when it starts, ends or leaves, so the order across all runs can be compared
 * as a list.
 */
#include "Runtime/Base/ConversationRunTurns.h"
#include "Support/Waits.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace corvane::test {
namespace {

// A run that holds its conversation's turn until it is told to end; what happened goes to `log`.
QCoro::Task<void> runInTurn(ConversationRunTurns& turns, QString conversation, QString name,
                            CancellationFlag cancelled, OneShot<bool> end, QStringList& log) {
    auto taking = turns.take(conversation, cancelled);
    // No turn means that the run was cancelled while it waited. A turn is held by this local until
    // the coroutine ends, which makes room for the next in line.
    std::optional<ConversationRunTurns::Turn> turn = co_await std::move(taking);
    if (!turn) {
        log << name + " left";
        co_return;
    }
    log << name + " runs";
    co_await std::move(end);
    log << name + " ends";
}

TEST(ConversationRunTurns, RunsBeyondTheBoundWaitInArrivalOrderAndACancelLeavesTheLine) {
    ConversationRunTurns turns(2);
    QStringList log;
    std::map<QString, OneShot<bool>> ends;
    std::map<QString, CancellationFlag> cancels;
    std::vector<QCoro::Task<void>> runs;
    const auto start = [&](const QString& conversation, const QString& name) {
        runs.push_back(runInTurn(turns, conversation, name, cancels[name], ends[name], log));
    };
    for (const QString name : {"a", "b", "c", "d", "e"})
        start("chat", name);
    // Another conversation does not wait for this one's line.
    start("window", "w");
    EXPECT_EQ(log, (QStringList{"a runs", "b runs", "w runs"}));
    // In "chat" a and b run while c, d and e wait, which makes 5. In "window" only w runs and the
    // bound is 2, so a newcomer would wait for nobody: 0.
    EXPECT_EQ(turns.runsAhead("chat"), 5);
    EXPECT_EQ(turns.runsAhead("window"), 0);

    cancels["d"].cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("d left"); }, otherProcessWait));
    ends["a"].fulfil(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("c runs"); }, otherProcessWait));
    // With d out of the line, the place that b gives up goes to e.
    ends["b"].fulfil(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("e runs"); }, otherProcessWait));
    EXPECT_EQ(log,
              (QStringList{"a runs", "b runs", "w runs", "d left", "a ends", "c runs", "b ends", "e runs"}));
    for (const QString name : {"c", "e", "w"})
        ends[name].fulfil(true);
    EXPECT_EQ(turns.runsAhead("chat"), 0);
}

} // namespace
} // namespace corvane::test
