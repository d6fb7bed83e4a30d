/*
 * Checks how changed files are listed in a message: one line for each file, sorted and cut off
 * after eight, with a count of the rest.
 */
#include "Telegram/FileChangeSummaryText.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(FileChangeSummaryText, ListsEightInNaturalOrderThenCountsTheRest) {
    QList<BridgeFileChangeSummary> changes;
    // Nine changes, with no file8: files 1 to 7 and 9 fill the eight places and file10 is the one
    // counted. Plain text order would put file10 right after file1 and push file9 out.
    for (const int i : {10, 2, 9, 1, 3, 4, 5, 6, 7})
        changes.append(
            BridgeFileChangeSummary::reported(QString("p%1").arg(i), QString("file%1").arg(i), i, 0, {}));
    const QStringList lines = pendingFileChangeSummaryText(changes).split('\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], "Changed files");
    EXPECT_EQ(lines[1], "• file1 +1 / -0");
    EXPECT_EQ(lines[2], "• file2 +2 / -0");
    EXPECT_EQ(lines[8], "• file9 +9 / -0") << "file10 sorts after file9";
    EXPECT_EQ(lines[9], "• and 1 more");
    EXPECT_TRUE(pendingFileChangeSummaryText({}).isEmpty());
}

TEST(FileChangeSummaryText, EditsSuffixOnlyFromTwoRevisions) {
    BridgeFileChangeSummary change = BridgeFileChangeSummary::reported("a", "docs/setup.md", 12, 3, {});
    EXPECT_EQ(fileChangeSummaryLine(change), "• docs/setup.md +12 / -3");
    // front() relies on the one revision that reported() supplies; two copies make the three edits
    // expected below.
    change.revisions.append(change.revisions.front());
    change.revisions.append(change.revisions.front());
    EXPECT_EQ(fileChangeSummaryLine(change), "• docs/setup.md +12 / -3 (3 edits)");
    // A path that holds a placeholder is shown as it is.
    EXPECT_EQ(fileChangeSummaryLine(BridgeFileChangeSummary::reported("b", "notes/%1-%2.md", 1, 2, {})),
              "• notes/%1-%2.md +1 / -2");
}

} // namespace
} // namespace corvane::test
