#include "GitTestSupport.h"

#include "Git/GitChangeDiff.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::GitTest;
using corvane::test::runBash;

class GitChangeDiffTest : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        repository = makeRepository("diffs", {{"both.txt", "one\ntwo\n"}, {"work.txt", "w\n"}});
    }

    std::optional<QString> untracked(const QString& path, const QByteArray& content) {
        writeFile(repository + "/" + path, content);
        return loadChangeDiff(repository, BridgeGitFileChange{path, "??", std::nullopt});
    }

    QString repository;
};

TEST_F(GitChangeDiffTest, AnUntrackedFileGetsANewFileDiffWithoutAFinalNewline) {
    const QString header = "diff --git a/%1 b/%1\nnew file mode 100644\n--- /dev/null\n+++ b/%1\n";
    EXPECT_EQ(untracked("a.txt", "a\n"), header.arg("a.txt") + "+a\n+");
    EXPECT_EQ(untracked("empty.txt", ""), header.arg("empty.txt") + "+");
    EXPECT_EQ(untracked("with blanks.txt", "x"), header.arg("with blanks.txt") + "+x");
    EXPECT_EQ(untracked("crlf.txt", "a\r\nb"), header.arg("crlf.txt") + "+a\n+\n+b");
    // The scope a view asks for does not matter: git has no diff of an untracked file.
    writeFile(repository + "/staged-scope.txt", "s\n");
    EXPECT_EQ(loadChangeDiff(repository,
                             BridgeGitFileChange{"staged-scope.txt", "??", BridgeGitChangeScope::staged}),
              header.arg("staged-scope.txt") + "+s\n+");
}

TEST_F(GitChangeDiffTest, AnUntrackedFileThatCannotBeShownGivesNothing) {
    EXPECT_TRUE(untracked("limit.txt", QByteArray(kUntrackedDiffByteLimit, 'x')));
    EXPECT_FALSE(untracked("over.txt", QByteArray(kUntrackedDiffByteLimit + 1, 'x')));
    EXPECT_FALSE(untracked("latin1.txt", "caf\xe9\n"));
    EXPECT_FALSE(untrackedFileDiff(repository, "missing.txt"));
    EXPECT_FALSE(untrackedFileDiff(repository, "."));

    // Measured before it is read: a sparse 4 GB file is refused at once, and a pipe is never opened.
    QFile huge(repository + "/huge.bin");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(4) << 30));
    huge.close();
    EXPECT_FALSE(untrackedFileDiff(repository, "huge.bin"));
    runBash("mkfifo pipe", repository);
    EXPECT_FALSE(untrackedFileDiff(repository, "pipe"));
}

TEST_F(GitChangeDiffTest, TrackedChangesShowTheirSideOrBothSidesStagedFirst) {
    writeFile(repository + "/both.txt", "one\nTWO\n");
    runBash("git add both.txt", repository);
    writeFile(repository + "/both.txt", "ONE\nTWO\n");
    writeFile(repository + "/work.txt", "W\n");

    const QString staged = runBash("git diff --cached -- both.txt", repository);
    const QString working = runBash("git diff -- both.txt", repository);
    ASSERT_TRUE(staged.endsWith('\n') && working.endsWith('\n'));

    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", BridgeGitChangeScope::staged}), staged);
    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", BridgeGitChangeScope::workingTree}), working);
    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", std::nullopt}),
              staged.trimmed() + "\n\n" + working.trimmed());
    EXPECT_EQ(loadChangeDiff(repository, {"work.txt", " M", std::nullopt}),
              runBash("git diff -- work.txt", repository).trimmed());
    // A failing git leaves a single side empty and both sides empty together.
    EXPECT_EQ(loadChangeDiff(repository + "/no-such-folder", {"work.txt", " M", std::nullopt}), "");
    EXPECT_EQ(
        loadChangeDiff(repository + "/no-such-folder", {"work.txt", " M", BridgeGitChangeScope::workingTree}),
        "");
}
