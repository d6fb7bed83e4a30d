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
        repository = makeRepository("diffs", {{"both.txt", "one\ntwo\n\n"}, {"work.txt", "w\n"}});
    }

    std::optional<QString> untracked(const QString& path, const QByteArray& content) {
        writeFile(repository + "/" + path, content);
        return loadChangeDiff(repository, BridgeGitFileChange{path, "??", std::nullopt});
    }

    QString repository;
};

// One added line per line of the file and nothing more: the end of the last line makes no empty line.
TEST_F(GitChangeDiffTest, AnUntrackedFileGetsOneAddedLinePerLineOfTheFile) {
    const QString header = "diff --git a/%1 b/%1\nnew file mode 100644\n--- /dev/null\n+++ b/%1\n";
    EXPECT_EQ(untracked("a.txt", "a\n"), header.arg("a.txt") + "+a\n");
    EXPECT_EQ(untracked("empty.txt", ""), header.arg("empty.txt"));
    EXPECT_EQ(untracked("with blanks.txt", "x"), header.arg("with blanks.txt") + "+x\n");
    EXPECT_EQ(untracked("blank-last.txt", "x\n\n"), header.arg("blank-last.txt") + "+x\n+\n");
    EXPECT_EQ(untracked("crlf.txt", "a\r\nb\r\n"), header.arg("crlf.txt") + "+a\r\n+b\r\n");
    // The scope a view asks for does not matter: git has no diff of an untracked file.
    writeFile(repository + "/staged-scope.txt", "s\n");
    EXPECT_EQ(loadChangeDiff(repository,
                             BridgeGitFileChange{"staged-scope.txt", "??", BridgeGitChangeScope::staged}),
              header.arg("staged-scope.txt") + "+s\n");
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
    // Both diffs end with a blank context line, which is one blank and its line feed.
    writeFile(repository + "/both.txt", "one\nTWO\n\n");
    runBash("git add both.txt", repository);
    writeFile(repository + "/both.txt", "ONE\nTWO\n\n");
    writeFile(repository + "/work.txt", "W\n");

    const QString staged = runBash("git diff --cached -- both.txt", repository);
    const QString working = runBash("git diff -- both.txt", repository);
    ASSERT_TRUE(staged.endsWith("\n \n") && working.endsWith("\n \n"));

    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", BridgeGitChangeScope::staged}), staged);
    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", BridgeGitChangeScope::workingTree}), working);
    // Both sides follow each other as git printed them, with no line between them.
    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", std::nullopt}), staged + working);
    EXPECT_EQ(loadChangeDiff(repository, {"work.txt", " M", std::nullopt}),
              runBash("git diff -- work.txt", repository));
    // A failing git leaves a single side empty and both sides empty together.
    EXPECT_EQ(loadChangeDiff(repository + "/no-such-folder", {"work.txt", " M", std::nullopt}), "");
    EXPECT_EQ(
        loadChangeDiff(repository + "/no-such-folder", {"work.txt", " M", BridgeGitChangeScope::workingTree}),
        "");
}
