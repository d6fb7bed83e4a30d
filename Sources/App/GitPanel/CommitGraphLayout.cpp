/*
 * Turns a list of commits into graph rows and paints their connecting lines. The layout walks the
 * commits once, carrying the list of open lanes from row to row, and records the lanes before and
 * after each commit. Drawing needs only one such row and its index, because a row's bottom lanes
 * reappear at the start of the next row's top lanes.
 */
#include "GitPanel/CommitGraphLayout.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace corvane {

QList<BridgeGitCommitGraphRowLayout> layoutCommitGraph(const QList<BridgeGitCommit>& commits) {
    QList<BridgeGitCommitGraphRowLayout> rows;
    rows.reserve(commits.size());
    QStringList lanes;
    for (const BridgeGitCommit& commit : commits) {
        // A commit that no earlier row named as a parent has no lane yet, so it opens one at the
        // right end.
        if (!lanes.contains(commit.id))
            lanes.append(commit.id);
        BridgeGitCommitGraphRowLayout row;
        row.commit = commit;
        row.topLanes = lanes;
        row.commitLane = std::max<int>(0, int(lanes.indexOf(commit.id)));
        QStringList parents;
        for (const QString& parent : commit.parentIDs)
            if (!parents.contains(parent))
                parents.append(parent);
        lanes.removeAll(commit.id);
        // Inserting in reverse at one index leaves the parents in their own order. With lanes A,
        // M, B and M's parents P, Q, removing M gives A, B; adding Q and then P gives A, P, Q, B.
        // A parent that already has a lane keeps it, so the lines join there.
        for (auto parent = parents.crbegin(); parent != parents.crend(); ++parent)
            if (!lanes.contains(*parent))
                lanes.insert(std::min<qsizetype>(row.commitLane, lanes.size()), *parent);
        row.bottomLanes = lanes;
        rows.append(std::move(row));
    }
    return rows;
}

double commitGraphWidth(const QList<BridgeGitCommitGraphRowLayout>& rows) {
    qsizetype widest = 1;
    for (const BridgeGitCommitGraphRowLayout& row : rows)
        widest = std::max({widest, row.topLanes.size(), row.bottomLanes.size()});
    // Three lanes need 12 * 3 + 10 = 46; an empty list still gets one lane, 22.
    return CommitGraphMetrics::lanePitch * double(widest) + 10;
}

namespace {

void strokeSegment(QPainter& painter, QPointF from, QPointF to, double middle) {
    QPainterPath path(from);
    // A lane that changes column bends in an S shape, leaving and arriving vertically because both
    // control points sit at the middle height.
    if (from.x() == to.x())
        path.lineTo(to);
    else
        path.cubicTo(QPointF(from.x(), middle), QPointF(to.x(), middle), to);
    painter.drawPath(path);
}

} // namespace

void drawCommitGraphRow(QPainter& painter, const BridgeGitCommitGraphRowLayout& row, int index, int rowCount,
                        const QColor& lineColour) {
    using M = CommitGraphMetrics;
    const double y = M::dotY(index);
    // The last row has no dot below, so its lines run to the bottom edge. With three rows, row 0
    // spans 25 to 101 and row 2 spans 177 to 228.
    const double lower = index == rowCount - 1 ? M::rowPitch * rowCount : M::dotY(index + 1);
    const double middle = y + (lower - y) * 0.5;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setOpacity(painter.opacity() * 0.5);
    QPen pen(lineColour, M::lineWidth);
    // Flat caps end exactly at the segment's ends; longer caps would overlap the next row's
    // half-transparent strokes and show as darker spots.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);

    // No earlier row draws the strip above the first dot, so row 0 adds it.
    if (index == 0)
        for (const QString& lane : row.topLanes) {
            const double x = M::laneX(int(row.topLanes.indexOf(lane)));
            strokeSegment(painter, QPointF(x, 0), QPointF(x, y), middle);
        }
    // The commit's own lane was removed from the bottom lanes, so the loop over its parents draws
    // its continuation.
    for (const QString& lane : row.topLanes) {
        const qsizetype below = row.bottomLanes.indexOf(lane);
        if (below >= 0)
            strokeSegment(painter, QPointF(M::laneX(int(row.topLanes.indexOf(lane))), y),
                          QPointF(M::laneX(int(below)), lower), middle);
    }
    for (const QString& parent : row.commit.parentIDs) {
        const qsizetype below = row.bottomLanes.indexOf(parent);
        if (below >= 0)
            strokeSegment(painter, QPointF(M::laneX(row.commitLane), y), QPointF(M::laneX(int(below)), lower),
                          middle);
    }
    painter.restore();
}

} // namespace corvane
