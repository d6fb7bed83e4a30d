#pragma once

#include "Git/BridgeGitRecords.h"

#include <QColor>
#include <QList>
#include <QStringList>

class QPainter;

namespace corvane {

// One row of the commit graph. A lane is named by the id of the commit it leads down to.
struct BridgeGitCommitGraphRowLayout {
    BridgeGitCommit commit;
    QStringList topLanes;    // open where the row's line band starts, at the commit's dot
    QStringList bottomLanes; // open where the next row begins
    int commitLane = 0;      // the commit's position in `topLanes`
    QString id() const { return commit.id; }
    bool operator==(const BridgeGitCommitGraphRowLayout&) const = default;
};

// The graph's geometry, shared by the canvas, its dots and the rows beside it.
struct CommitGraphMetrics {
    static constexpr double lanePitch = 12;
    static constexpr double rowPitch = 76;
    static constexpr double dotOffset = 25;
    static constexpr double lineWidth = 1.8;
    static double laneX(int lane) { return lanePitch * lane + lanePitch / 2; }
    static double dotY(int row) { return rowPitch * row + dotOffset; }
};

// Assigns every commit (newest first, children before parents) to a lane, one row per commit.
QList<BridgeGitCommitGraphRowLayout> layoutCommitGraph(const QList<BridgeGitCommit>& commits);

// The width the graph needs: one pitch per lane of its busiest row, at least one.
double commitGraphWidth(const QList<BridgeGitCommitGraphRowLayout>& rows);

// Strokes the lines of row `index` of `rowCount` rows: each lane passing the row, and the links from the
// commit's dot to its parents' lanes. Every segment is its own path, so overlapping strokes add up.
void drawCommitGraphRow(QPainter& painter, const BridgeGitCommitGraphRowLayout& row, int index, int rowCount,
                        const QColor& lineColour);

} // namespace corvane
