#pragma once

#include "GitPanel/CommitGraphLayout.h"

#include <QWidget>

#include <optional>

namespace corvane {

// The lanes and dots beside the commit rows: as wide as the graph needs and one 76-pixel band per row. It
// paints only the rows the exposed area touches, so a long history costs what is on screen, and it lets
// clicks through to the rows beneath.
class BridgeGitCommitGraphCanvas : public QWidget {
    Q_OBJECT
public:
    explicit BridgeGitCommitGraphCanvas(QWidget* parent = nullptr);

    // Lays the commits out again; an unchanged list repaints nothing.
    void setCommits(const QList<BridgeGitCommit>& commits);
    void setSelectedCommitID(const std::optional<QString>& id);

    const QList<BridgeGitCommitGraphRowLayout>& rows() const { return m_rows; }
    // The rows whose lines or dot reach into the band [top, bottom).
    static std::pair<int, int> rowsTouching(double top, double bottom, int rowCount);

    // Draws the rows of `first`..`last` (inclusive): every line first, then every dot over them.
    static void render(QPainter& painter, const QList<BridgeGitCommitGraphRowLayout>& rows, int first,
                       int last, const std::optional<QString>& selectedCommitID, const QWidget* themeSource);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<BridgeGitCommitGraphRowLayout> m_rows;
    std::optional<QString> m_selectedCommitID;
    int m_width = 22;
};

} // namespace corvane
