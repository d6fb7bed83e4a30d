/*
 * Checks how a commit list becomes lanes, first as data and then as pixels. Small hand-written
 * histories go through layoutCommitGraph, and the rows that come back are cut down to ids and lane
 * numbers so that a whole expected graph fits in a table. One of those histories is then painted
 * row by row into a transparent image and sampled at single points. The last test covers the
 * arithmetic that turns an exposed vertical band into a range of rows.
 */
#include "GitPanel/BridgeGitCommitGraphCanvas.h"
#include "GitPanel/CommitGraphLayout.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The id doubles as its abbreviation so that lanes and failures read as single letters. Fields not
// set here keep their defaults.
BridgeGitCommit commit(const QString& id, const QStringList& parents) {
    BridgeGitCommit value;
    value.id = id;
    value.abbreviatedID = id;
    value.parentIDs = parents;
    return value;
}

// Only what the table compares. The defaulted equality is what EXPECT_EQ needs to compare whole
// lists of rows.
struct Row {
    QString id;
    QStringList top;
    QStringList bottom;
    int lane;
    bool operator==(const Row&) const = default;
};

// googletest finds this overload through the argument's namespace, so it has to stay beside Row; a
// mismatch then prints as "F [A,F] [A] 1".
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.id.toStdString() << " [" << row.top.join(u',').toStdString() << "] ["
         << row.bottom.join(u',').toStdString() << "] " << row.lane;
}

QList<Row> simplified(const QList<BridgeGitCommitGraphRowLayout>& rows) {
    QList<Row> result;
    for (const auto& row : rows)
        result.append({row.commit.id, row.topLanes, row.bottomLanes, row.commitLane});
    return result;
}

// Newest first, with F branching from A and merged by M. Both the lane table and the painting test
// use it, so a change here also moves the sampled pixels.
QList<BridgeGitCommit> mergeHistory() {
    return {commit("M", {"A", "F"}), commit("F", {"A"}), commit("A", {"R"}), commit("R", {})};
}

TEST(CommitGraphLayout, AssignsLanesAndWidths) {
    struct Case {
        const char* name;
        QList<BridgeGitCommit> commits;
        QList<Row> rows;
        double width;
    };
    // A row's top lanes lead into it and its bottom lanes leave it. In the merge, M's lane passes
    // to its first parent A and F opens lane 1; F's parent A already has a lane, so lane 1 ends
    // there. With three parents, B's lane closes in the middle and C moves from lane 2 to lane 1.
    // The widths follow the widest row as 10 + 12 per lane: 22, 34, 46, and an empty history still
    // gets the width of one lane.
    const QList<Case> cases = {
        {"no commits", {}, {}, 22},
        {"linear",
         {commit("C", {"B"}), commit("B", {"A"}), commit("A", {})},
         {{"C", {"C"}, {"B"}, 0}, {"B", {"B"}, {"A"}, 0}, {"A", {"A"}, {}, 0}},
         22},
        {"merge",
         mergeHistory(),
         {{"M", {"M"}, {"A", "F"}, 0},
          {"F", {"A", "F"}, {"A"}, 1},
          {"A", {"A"}, {"R"}, 0},
          {"R", {"R"}, {}, 0}},
         34},
        {"two tips on one parent",
         {commit("X", {"B"}), commit("Y", {"B"}), commit("B", {"R"}), commit("R", {})},
         {{"X", {"X"}, {"B"}, 0}, {"Y", {"B", "Y"}, {"B"}, 1}, {"B", {"B"}, {"R"}, 0}, {"R", {"R"}, {}, 0}},
         34},
        {"three parents",
         {commit("M", {"A", "B", "C"}), commit("A", {"R"}), commit("B", {"R"}), commit("C", {"R"}),
          commit("R", {})},
         {{"M", {"M"}, {"A", "B", "C"}, 0},
          {"A", {"A", "B", "C"}, {"R", "B", "C"}, 0},
          {"B", {"R", "B", "C"}, {"R", "C"}, 1},
          {"C", {"R", "C"}, {"R"}, 1},
          {"R", {"R"}, {}, 0}},
         46},
        {"a parent listed twice gets one lane", {commit("M", {"P", "P"})}, {{"M", {"M"}, {"P"}, 0}}, 22},
        {"a parent beyond the loaded history stays open",
         {commit("C", {"gone"})},
         {{"C", {"C"}, {"gone"}, 0}},
         22},
    };
    for (const Case& c : cases) {
        const auto rows = layoutCommitGraph(c.commits);
        EXPECT_EQ(simplified(rows), c.rows) << c.name;
        EXPECT_EQ(commitGraphWidth(rows), c.width) << c.name;
    }
}

// How much ink reached the pixel at (x, y) of a transparent image.
int inkAt(const QImage& image, double x, double y) {
    // Coordinates are truncated to whole pixels. The result is the alpha from 0 to 255, so the
    // colour of the stroke plays no part.
    return qAlpha(image.pixel(int(x), int(y)));
}

TEST(CommitGraphLayout, StrokesLanesWhereTheLayoutPutsThem) {
    const auto rows = layoutCommitGraph(mergeHistory());
    // 34 is the width of a two-lane graph, and each of the four commits gets a band 76 high.
    QImage image(34, 4 * 76, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        for (int i = 0; i < rows.size(); ++i)
            drawCommitGraphRow(painter, rows.at(i), i, int(rows.size()), Qt::black);
    }
    // Row 0 from the top edge to its dot, then lane A straight down at x 6 to the root, which ends it.
    for (const double y : {2.0, 20.0, 60.0, 140.0, 200.0, 240.0})
        EXPECT_GT(inkAt(image, 6, y), 60) << "lane 0 at y " << y;
    // F's lane at x 18 only between the curves: out of M's band and back in F's.
    EXPECT_GT(inkAt(image, 18, 101), 60);
    // M has a single top lane, so lane 1 is still empty above its dot.
    EXPECT_EQ(inkAt(image, 18, 20), 0);
    EXPECT_EQ(inkAt(image, 18, 200), 0);
    // The translucent strokes: one segment alone is half of the ink.
    EXPECT_LT(inkAt(image, 6, 140), 200);
    // The root's band starts at 3 * 76 = 228 and it has no bottom lanes, so 290 lies below the end
    // of the graph.
    EXPECT_EQ(inkAt(image, 6, 290), 0);
    // Nothing right of the widest lane.
    for (int y = 0; y < image.height(); y += 4)
        EXPECT_EQ(inkAt(image, 28, y), 0) << y;
}

TEST(CommitGraphLayout, TheCanvasPaintsOnlyTheRowsAnExposedBandTouches) {
    using Range = std::pair<int, int>;
    // The bottom edge is exclusive: 76 is where row 1 begins, so only row 0 is touched.
    EXPECT_EQ(BridgeGitCommitGraphCanvas::rowsTouching(0, 76, 100), Range(0, 0));
    EXPECT_EQ(BridgeGitCommitGraphCanvas::rowsTouching(0, 110, 100), Range(0, 1));
    // At 76 a row, 760 is the top of row 10, yet the range starts at 8: it begins two rows early,
    // and stops at 0 near the top.
    EXPECT_EQ(BridgeGitCommitGraphCanvas::rowsTouching(760, 836, 100), Range(8, 10));
    // 7000 falls in row 92, which gives 90 with the same lead. 8000 is past the last row's end at
    // 7600, so the end is held at 99.
    EXPECT_EQ(BridgeGitCommitGraphCanvas::rowsTouching(7000, 8000, 100), Range(90, 99));
    // With no rows the last index is -1, which leaves an inclusive loop from 0 nothing to visit.
    EXPECT_EQ(BridgeGitCommitGraphCanvas::rowsTouching(0, 100, 0).second, -1);
}

} // namespace
} // namespace corvane::test
