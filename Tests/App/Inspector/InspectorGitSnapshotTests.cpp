// The git tab's snapshot part on its own, without a model or a window.
#include "InspectorTestSupport.h"

#include "Inspector/InspectorGitSnapshot.h"
#include "Support/Waits.h"

#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

using Reason = InspectorGitSnapshot::RefreshReason;

class InspectorGitSnapshotTest : public InspectorTest {};

// Whoever receives a snapshot may ask for a newer one at once: the refresh that delivered must leave the
// state of that newer refresh alone, or its spinner would stop and the monitor would stack another load.
TEST_F(InspectorGitSnapshotTest, ARefreshAskedForWhileOneDeliversKeepsItsTaskAndSpinnerUntilItsOwnEnd) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    const RemoteProject shown = project(folder);
    InspectorGitSnapshot part(
        *worker, clock, {[&] { return std::optional(shown); }, [] { return false; }, [] { return false; }});
    QList<qint64> deliveredGenerations;
    QObject::connect(&part, &InspectorGitSnapshot::loaded, &part,
                     [&](const BridgeGitRepositorySnapshot& snapshot, Reason reason) {
                         part.store(snapshot, reason);
                         deliveredGenerations.append(part.generation());
                         if (deliveredGenerations.size() == 1)
                             part.refresh(Reason::manual);
                     });

    part.refresh(Reason::manual);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveredGenerations.isEmpty(); }, otherProcessWait));
    EXPECT_TRUE(part.hasRefreshTask());
    EXPECT_TRUE(part.isRefreshing());

    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveredGenerations.size() == 2; }, otherProcessWait));
    EXPECT_GT(deliveredGenerations.at(1), deliveredGenerations.at(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !part.hasRefreshTask(); }, otherProcessWait));
    EXPECT_FALSE(part.isRefreshing());
    ASSERT_TRUE(part.snapshot());
    EXPECT_EQ(part.snapshot()->root, folder);
}

} // namespace
} // namespace corvane::test
