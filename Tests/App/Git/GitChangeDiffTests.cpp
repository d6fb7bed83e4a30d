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

    ChangeDiff untrackedDiff(const QString& path, const QByteArray& content) {
        writeFile(repository + "/" + path, content);
        return loadChangeDiff(repository, BridgeGitFileChange{path, "??", std::nullopt});
    }

    QString untracked(const QString& path, const QByteArray& content) {
        return untrackedDiff(path, content).text;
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
                             BridgeGitFileChange{"staged-scope.txt", "??", BridgeGitChangeScope::staged})
                  .text,
              header.arg("staged-scope.txt") + "+s\n");
}

// A long file shows its first whole lines and says how much of it that is, as the preview of any file
// does; a start without a line end never splits a character.
TEST_F(GitChangeDiffTest, AnUntrackedFileTooLongToShowWholeShowsItsStartAndHowMuch) {
    const qint64 limit = kUntrackedDiffByteLimit;
    const QByteArray line = QByteArray(99, 'x') + '\n';
    const QByteArray oneLine = QByteArray(limit - 1, 'y') + "\xc3\xa9" + QByteArray(1000, 'z');
    const struct {
        const char* name;
        QByteArray content;
        std::optional<FileStart> start;
        qsizetype addedLines;
    } cases[] = {
        {"limit.txt", line.repeated(limit / 100), std::nullopt, limit / 100},
        {"lines.txt", line.repeated(30000), FileStart{limit, 3000000, limit / 100}, limit / 100},
        {"cut-line.txt", line.repeated(30000).mid(50), FileStart{limit - 50, 3000000 - 50, limit / 100},
         limit / 100},
        // The two bytes of "é" would straddle the limit: the start ends before them.
        {"one-line.txt", oneLine, FileStart{limit - 1, oneLine.size(), 0}, 1},
    };
    for (const auto& c : cases) {
        const ChangeDiff diff = untrackedDiff(c.name, c.content);
        EXPECT_EQ(diff.start, c.start) << c.name;
        // Every line after the header's "+++" is an added one.
        EXPECT_EQ(diff.text.count(QStringLiteral("\n+")) - 1, c.addedLines) << c.name;
        EXPECT_FALSE(diff.text.contains(QChar::ReplacementCharacter)) << c.name;
    }
    const QString shown = untracked("one-line.txt", oneLine);
    EXPECT_TRUE(shown.endsWith("\n+" + QString(limit - 1, u'y') + "\n"));
}

TEST_F(GitChangeDiffTest, AnUntrackedFileThatIsNoTextIsABinaryFileNoFileShowsNothingElseItsText) {
    // Bytes that are not UTF-8 read as replacement characters, the rest as it is.
    EXPECT_TRUE(untracked("latin1.txt", "caf\xe9\n").endsWith(QStringLiteral("+caf\uFFFD\n")));
    EXPECT_EQ(untrackedDiff("zero.bin", QByteArray("a\0b\n", 4)),
              (ChangeDiff{{}, std::nullopt, BinaryFile{repository + "/zero.bin", 4}, {}}));
    EXPECT_EQ(untrackedFileDiff(repository, "missing.txt"), ChangeDiff{});
    EXPECT_EQ(untrackedFileDiff(repository, "."), ChangeDiff{});

    // Only the start is read: a sparse 4 GB file of zero bytes is no text, and a pipe is never opened.
    QFile huge(repository + "/huge.bin");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(4) << 30));
    huge.close();
    EXPECT_EQ(untrackedFileDiff(repository, "huge.bin"),
              (ChangeDiff{{}, std::nullopt, BinaryFile{repository + "/huge.bin", qint64(4) << 30}, {}}));
    runBash("mkfifo pipe", repository);
    EXPECT_EQ(untrackedFileDiff(repository, "pipe"), ChangeDiff{});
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

    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", BridgeGitChangeScope::staged}).text, staged);
    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", BridgeGitChangeScope::workingTree}).text,
              working);
    // Both sides follow each other as git printed them, with no line between them.
    EXPECT_EQ(loadChangeDiff(repository, {"both.txt", "MM", std::nullopt}).text, staged + working);
    EXPECT_EQ(loadChangeDiff(repository, {"work.txt", " M", std::nullopt}).text,
              runBash("git diff -- work.txt", repository));
    // A failing git leaves a single side empty and both sides empty together.
    EXPECT_EQ(loadChangeDiff(repository + "/no-such-folder", {"work.txt", " M", std::nullopt}).text, "");
    EXPECT_EQ(
        loadChangeDiff(repository + "/no-such-folder", {"work.txt", " M", BridgeGitChangeScope::workingTree})
            .text,
        "");
}
