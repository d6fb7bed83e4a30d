#include "GitTestSupport.h"

#include "Support/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using corvane::test::GitTest;

namespace {

struct ProbeRun {
    int exitCode = -1;
    QJsonObject output;
};

ProbeRun probe(const QStringList& arguments) {
    QProcess process;
    process.start(corvane::test::builtProgramPath("GitProbe"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QJsonDocument::fromJson(process.readAllStandardOutput()).object()};
}

} // namespace

class GitProbeTest : public GitTest {};

TEST_F(GitProbeTest, PrintsASnapshotAnArgumentListAndADiffAsJson) {
    const QString repository = makeFixtureRepository();

    const ProbeRun snapshot = probe({"snapshot", repository, "40"});
    EXPECT_EQ(snapshot.exitCode, 0);
    EXPECT_EQ(snapshot.output["branch"].toString(), "feature");
    EXPECT_EQ(snapshot.output["ahead"].toInt(), 1);
    EXPECT_EQ(snapshot.output["stashEntries"].toArray().at(0)["message"].toString(), "my work");
    EXPECT_EQ(snapshot.output["changes"].toArray().size(), 3);

    const ProbeRun arguments = probe(
        {"arguments",
         R"({"operation":"pushSetUpstreamTo","remote":"origin","sourceBranch":"feature","targetBranch":"main"})"});
    EXPECT_EQ(arguments.exitCode, 0);
    EXPECT_EQ(arguments.output["arguments"].toArray(),
              QJsonArray({"push", "--set-upstream", "origin", "feature:main"}));

    const ProbeRun diff = probe({"diff", repository, "a-untracked.txt", "??"});
    EXPECT_EQ(diff.output["diff"].toString(),
              "diff --git a/a-untracked.txt b/a-untracked.txt\nnew file mode 100644\n--- /dev/null\n"
              "+++ b/a-untracked.txt\n+untracked\n");
    EXPECT_TRUE(probe({"diff", repository, "missing.txt", "??"}).output["diff"].isNull());

    EXPECT_EQ(probe({"arguments", R"({"operation":"rm -rf"})"}).exitCode, 2);
    EXPECT_EQ(probe({"snapshot"}).exitCode, 2);
}
