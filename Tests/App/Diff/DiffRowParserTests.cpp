/*
 * Checks how unified diff text becomes display rows and one patch per hunk, and how wide the view
 * must be to show those rows. Most tests feed literal text to the row parser and the patch
 * splitter and compare the two, since a row carries the patch of the hunk it belongs to. The last
 * test takes its diff from a real git repository and hands the split patches back to git, so it
 * covers the exact bytes as well as the looks.
 */
#include "Diff/DiffRowParser.h"
#include "Diff/NativeDiffView.h"
#include "DiffTestSupport.h"

#include <QProcess>

namespace corvane::test {
namespace {

using Kind = BridgeNativeDiffRow::Kind;

TEST(DiffRowParser, RangeLabelsAndStartsOfHunkHeaders) {
    struct Case {
        const char* line;
        std::optional<QString> label;
        std::optional<qint64> oldStart;
        std::optional<qint64> newStart;
    };
    // A range ends at start + count - 1, so "-12,5" reads 12-16. A count that is missing, 1, 0 or
    // unreadable leaves the start alone, as in "+3,0" and "+9,x". A side without a number drops
    // out of the label, and with neither side there is no label at all.
    const Case cases[] = {
        {"@@ -12,5 +12,7 @@ func f()", QStringLiteral("-12-16 / +12-18"), 12, 12},
        {"@@ -3 +3,0 @@", QStringLiteral("-3 / +3"), 3, 3},
        {"@@ -0,0 +1,4 @@", QStringLiteral("-0 / +1-4"), 0, 1},
        {"@@ -0,0 +1 @@", QStringLiteral("-0 / +1"), 0, 1},
        {"@@ -7,1 +9,x @@", QStringLiteral("-7 / +9"), 7, 9},
        {"@@ +4,2 @@", QStringLiteral("+4-5"), std::nullopt, 4},
        {"@@ -a,2 +b @@", std::nullopt, std::nullopt, std::nullopt},
        {"@@ @@", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(hunkRangeText(QString::fromLatin1(c.line)), c.label);
        const HunkHeaderStarts starts = parseHunkHeader(QString::fromLatin1(c.line));
        EXPECT_EQ(starts.oldStart, c.oldStart);
        EXPECT_EQ(starts.newStart, c.newStart);
    }
}

// Two files and three hunks. The last two lines are a removed "---dashes" and an added "++plus",
// which with their markers look like file header lines.
const QString kTwoFiles = QStringLiteral("diff --git a/docs/my notes.txt b/docs/my notes.txt\n"
                                         "index 1..2 100644\n"
                                         "--- a/docs/my notes.txt\n"
                                         "+++ b/docs/my notes.txt\n"
                                         "@@ -1,2 +1,3 @@\n"
                                         " a\n"
                                         "+b\n"
                                         " c\n"
                                         "@@ -9 +10 @@\n"
                                         "-old\n"
                                         "+new\n"
                                         "\\ No newline at end of file\n"
                                         "diff --git a/x b/y\n"
                                         "--- a/x\n"
                                         "+++ b/y\n"
                                         "@@ -1 +1 @@\n"
                                         "----dashes\n"
                                         "+++plus\n");

TEST(DiffRowParser, RowsNumberLinesAndCarryTheirHunksPatch) {
    const QList<BridgeNativeDiffRow> rows = parseNativeDiffRows(kTwoFiles);
    const QList<QByteArray> patches = splitHunkPatches(kTwoFiles.toUtf8());
    // Stops the test here on a wrong count, because the code below indexes both lists without
    // further checks.
    ASSERT_EQ(patches.size(), 3);
    ASSERT_EQ(rows.size(), 18); // one per line: the final line feed ends the last line and starts none

    EXPECT_EQ(rows[0].kind, Kind::fileHeader);
    EXPECT_EQ(rows[0].content, "notes.txt");
    EXPECT_EQ(rows[0].hunkPatch, std::nullopt);
    EXPECT_EQ(rows[1].kind, Kind::meta); // the header lines before any hunk belong to no patch
    EXPECT_EQ(rows[3].kind, Kind::meta); // "+++" never counts as an added line
    EXPECT_EQ(rows[3].hunkPatch, std::nullopt);

    const BridgeNativeDiffRow expected[] = {
        {Kind::hunk, "@", {}, {}, "@@ -1,2 +1,3 @@", patches[0], "-1-2 / +1-3"},
        {Kind::context, " ", "1", "1", "a", patches[0], "-1-2 / +1-3"},
        {Kind::added, "+", {}, "2", "b", patches[0], "-1-2 / +1-3"},
        {Kind::context, " ", "2", "3", "c", patches[0], "-1-2 / +1-3"},
        {Kind::hunk, "@", {}, {}, "@@ -9 +10 @@", patches[1], "-9 / +10"},
        {Kind::removed, "-", "9", {}, "old", patches[1], "-9 / +10"},
        {Kind::added, "+", {}, "10", "new", patches[1], "-9 / +10"},
        {Kind::meta, " ", {}, {}, "\\ No newline at end of file", patches[1], "-9 / +10"},
    };
    // Rows 0 to 3 are the first file's header lines, so its first hunk starts at row 4.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rows[4 + i], expected[i]) << "row " << 4 + i;

    EXPECT_EQ(rows[12].kind, Kind::fileHeader);
    EXPECT_EQ(rows[12].content, "y");
    // A removed "---" text and an added "+++" text show as meta rows and move no counter.
    EXPECT_EQ(rows[16].kind, Kind::meta);
    EXPECT_EQ(rows[16].content, "----dashes");
    EXPECT_EQ(rows[17].kind, Kind::meta);
    EXPECT_EQ(rows[17].content, "+++plus");
    EXPECT_EQ(rows[17].hunkPatch, patches[2]);

    EXPECT_TRUE(
        patches[0].startsWith("diff --git a/docs/my notes.txt b/docs/my notes.txt\nindex 1..2 100644\n"));
    EXPECT_TRUE(patches[0].endsWith("@@ -1,2 +1,3 @@\n a\n+b\n c\n"));
    EXPECT_TRUE(patches[1].endsWith("@@ -9 +10 @@\n-old\n+new\n\\ No newline at end of file\n"));
    // A patch opens with the header of its own file, so the third one names a/x and b/y and
    // nothing of the first file.
    EXPECT_TRUE(patches[2].startsWith("diff --git a/x b/y\n--- a/x\n+++ b/y\n@@ -1 +1 @@\n"));
    // The last patch ends in two line feeds although the text ends in one; the patches before it
    // end in a single one.
    EXPECT_TRUE(patches[2].endsWith("+++plus\n\n"));
}

TEST(DiffRowParser, TextsWithoutHunksGiveRowsWithoutPatches) {
    // Empty text still gives one row, but no patch.
    const QList<BridgeNativeDiffRow> empty = parseNativeDiffRows(QString());
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].kind, Kind::meta);
    EXPECT_TRUE(splitHunkPatches(QByteArray()).isEmpty());

    // Without a hunk header the first character still picks the kind, but there is no start to
    // count from, so the line numbers stay unset.
    const QList<BridgeNativeDiffRow> stat =
        parseNativeDiffRows(QStringLiteral(" a.txt | 2 +-\n+whole new file"));
    EXPECT_EQ(stat[0].kind, Kind::context);
    EXPECT_EQ(stat[0].oldLine, std::nullopt);
    EXPECT_EQ(stat[1].kind, Kind::added);
    EXPECT_EQ(stat[1].newLine, std::nullopt);
    EXPECT_EQ(stat[1].hunkPatch, std::nullopt);

    // Bytes that hold other hunks than the text are not its bytes: no row hands a patch on.
    const QList<BridgeNativeDiffRow> unmatched =
        parseNativeDiffRows(QStringLiteral("@@ -1 +1 @@\n-a\n+b\n"), QByteArray("-a\n+b\n"));
    EXPECT_EQ(unmatched[0].kind, Kind::hunk);
    EXPECT_EQ(unmatched[0].hunkPatch, std::nullopt);
}

TEST(DiffRowParser, ContentWidthFollowsTheLongestRow) {
    EXPECT_EQ(NativeDiffView::contentWidthFor(parseNativeDiffRows(QStringLiteral(" ") + QString(100, 'x'))),
              860);
    // 540 is the floor: five characters and no rows at all give the same width.
    EXPECT_EQ(NativeDiffView::contentWidthFor(parseNativeDiffRows(QStringLiteral(" short"))), 540);
    EXPECT_EQ(NativeDiffView::contentWidthFor({}), 540);
    // Characters, not code units: 100 flags of two code points each still count 100.
    QString flags;
    // Each flag is eight UTF-8 bytes and four UTF-16 units, so counting units would see 400
    // characters here instead of 100.
    for (int i = 0; i < 100; ++i)
        flags += QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    EXPECT_EQ(NativeDiffView::contentWidthFor(parseNativeDiffRows(QStringLiteral("+") + flags)), 860);
}

class CarriageReturnPatches : public DiffRepositoryTest {};

// A CR LF line is one row, while every hunk's patch keeps the bytes git printed and applies as it stands.
TEST_F(CarriageReturnPatches, EveryHunkOfACrLfFileApplies) {
    const QString root =
        makeRepository(QStringLiteral("crlf"), {{QStringLiteral("win.txt"), numberedLines("\r\n")}});
    QByteArray changed = numberedLines("\r\n");
    changed.replace("line 2\r\n", "line two\r\n").replace("line 18\r\n", "line eighteen\r\n");
    writeFile(root + "/win.txt", changed);
    const QString diff = bash(QStringLiteral("git diff -- win.txt"), root);
    const QList<QByteArray> patches = splitHunkPatches(diff.toUtf8());
    ASSERT_EQ(patches.size(), 2);
    for (const QByteArray& patch : patches) {
        EXPECT_TRUE(patch.contains("+line two\r\n") || patch.contains("+line eighteen\r\n"));
        QProcess apply;
        apply.setWorkingDirectory(root);
        // The index still holds the committed file, and --check changes nothing, so each patch is
        // tried against the same content whatever the order. The carriage returns would otherwise
        // count as trailing whitespace, hence nowarn.
        apply.start(QStringLiteral("git"),
                    {"apply", "--cached", "--check", "--unidiff-zero", "--whitespace=nowarn"});
        apply.write(patch);
        // git apply reads its input to the end, so with the channel left open it would wait until
        // the timeout.
        apply.closeWriteChannel();
        ASSERT_TRUE(apply.waitForFinished(30000));
        EXPECT_EQ(apply.exitCode(), 0) << apply.readAllStandardError().toStdString();
    }
    const QList<BridgeNativeDiffRow> rows = parseNativeDiffRows(diff);
    // The carriage return neither adds a row nor, as checked below, stays in the content.
    EXPECT_EQ(rows.size(), diff.count(u'\n'));
    const auto added =
        std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.kind == Kind::added; });
    ASSERT_NE(added, rows.end());
    EXPECT_EQ(added->content, "line two");
    EXPECT_EQ(added->newLine, "2");
    EXPECT_EQ((added + 1)->kind, Kind::context);
    EXPECT_EQ((added + 1)->content, "line 3");
    EXPECT_EQ((added + 1)->oldLine, "3");
}

} // namespace
} // namespace corvane::test
