#pragma once

#include <QWidget>

class QVBoxLayout;

namespace corvane {

class BridgeSidebarView;
class CorvaneStatusTile;
class ExecutorsPanel;
class HostingButton;

// The connections panel's content: the Telegram tile, told the stored token and chat id and the bridge's
// running state, and the executors panel below it. The tile is made once, so a press on it outlives the
// redraws of the column.
class SidebarConnectionsSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarConnectionsSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void refreshTelegramTile();
    ExecutorsPanel* executorsPanel() const { return m_executors; }

private:
    BridgeSidebarView& m_sidebar;
    QVBoxLayout* m_layout;
    CorvaneStatusTile* m_tileFace = nullptr;
    HostingButton* m_tile = nullptr;
    ExecutorsPanel* m_executors;
};

} // namespace corvane
