#pragma once

#include <QList>
#include <QPair>
#include <QWidget>

namespace corvane {

class BridgeSidebarView;
class CorvaneCommandRow;

// The commands panel's content: the sidebar's slash commands, each a row that runs it; the row of the
// active command token is highlighted (exact, case-sensitive match).
class SidebarCommandsSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarCommandsSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void updateHighlights();

private:
    BridgeSidebarView& m_sidebar;
    QList<QPair<QString, CorvaneCommandRow*>> m_rows;
};

} // namespace corvane
