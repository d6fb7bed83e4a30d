/*
 * Draws the commit graph as a fixed-size widget whose height follows the number of rows.
 * setCommits turns the commits into row layouts, and the width and size are derived from those
 * before a repaint. paintEvent narrows the exposed area to a row range with rowsTouching and
 * passes it to render, which is static and takes all it needs as arguments, so it can draw on
 * another painter as well.
 */
#include "GitPanel/BridgeGitCommitGraphCanvas.h"

#include "GitPanel/GitPanelColours.h"
#include "Kit/CorvaneTheme.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace corvane {

BridgeGitCommitGraphCanvas::BridgeGitCommitGraphCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gitCommitGraph"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With no rows yet this gives the starting width of 22 and a height of 0.
    setFixedSize(sizeHint());
}

void BridgeGitCommitGraphCanvas::setCommits(const QList<BridgeGitCommit>& commits) {
    QList<BridgeGitCommitGraphRowLayout> rows = layoutCommitGraph(commits);
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    // Rounded up so that a fractional width does not cut off the rightmost lane.
    m_width = int(std::ceil(commitGraphWidth(m_rows)));
    setFixedSize(sizeHint());
    update();
}

// The id need not belong to a row; render then simply draws no selected ring.
void BridgeGitCommitGraphCanvas::setSelectedCommitID(const std::optional<QString>& id) {
    if (id == m_selectedCommitID)
        return;
    m_selectedCommitID = id;
    update();
}

QSize BridgeGitCommitGraphCanvas::sizeHint() const {
    return {m_width, int(CommitGraphMetrics::rowPitch * double(m_rows.size()))};
}

std::pair<int, int> BridgeGitCommitGraphCanvas::rowsTouching(double top, double bottom, int rowCount) {
    using M = CommitGraphMetrics;
    // Row i draws from its dot's ring (ring reaches 7 above its dot) to the next row's dot; row 0 also from y
    // 0.
    const int first = std::max(0, int(std::floor((top - M::dotOffset - M::rowPitch) / M::rowPitch)));
    const int last = std::min(rowCount - 1, int(std::floor((bottom - M::dotOffset + 7) / M::rowPitch)));
    return {first, last};
}

void BridgeGitCommitGraphCanvas::render(QPainter& painter, const QList<BridgeGitCommitGraphRowLayout>& rows,
                                        int first, int last, const std::optional<QString>& selectedCommitID,
                                        const QWidget* themeSource) {
    using M = CommitGraphMetrics;
    const int count = int(rows.size());
    const QColor lineColour = GitPanelColours::secondaryInk(themeSource);
    for (int i = first; i <= last; ++i)
        drawCommitGraphRow(painter, rows.at(i), i, count, lineColour);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = GitPanelColours::accent(themeSource);
    const QColor surface = GitPanelColours::surface(themeSource);
    // A second pass, because a line of a later row would otherwise run over a dot drawn before it.
    for (int i = first; i <= last; ++i) {
        const QPointF centre(M::laneX(rows.at(i).commitLane), M::dotY(i));
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(centre, 4.5, 4.5);
        const bool selected = selectedCommitID && *selectedCommitID == rows.at(i).commit.id;
        painter.setBrush(Qt::NoBrush);
        // The selected ring is 2 wide on a radius of 6, so it reaches 7 from the centre, the same
        // 7 that rowsTouching allows for. A larger ring needs that number raised, or partial
        // repaints would clip it.
        painter.setPen(selected ? QPen(CorvaneTheme::withOpacity(accent, 0.75), 2) : QPen(surface, 1));
        painter.drawEllipse(centre, 6, 6);
    }
    painter.restore();
}

void BridgeGitCommitGraphCanvas::paintEvent(QPaintEvent* event) {
    if (m_rows.isEmpty())
        return;
    const QRect exposed = event->rect();
    // QRect::bottom() is the last row of pixels inside the rectangle, so 1 is added to get the
    // open end rowsTouching expects.
    const auto [first, last] = rowsTouching(exposed.top(), exposed.bottom() + 1, int(m_rows.size()));
    if (first > last)
        return;
    QPainter painter(this);
    render(painter, m_rows, first, last, m_selectedCommitID, this);
}

} // namespace corvane
