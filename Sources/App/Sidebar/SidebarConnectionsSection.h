#pragma once

#include <QWidget>

class QVBoxLayout;

namespace corvane {

class BridgeSidebarView;
class ExecutorsPanel;
class HostingButton;

// The connections panel's content: the Telegram tile, built from the stored token and chat id and the
// bridge's running state, and the executors panel below it.
class SidebarConnectionsSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarConnectionsSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void refreshTelegramTile();
    ExecutorsPanel* executorsPanel() const { return m_executors; }

private:
    BridgeSidebarView& m_sidebar;
    QVBoxLayout* m_layout;
    HostingButton* m_tile = nullptr;
    ExecutorsPanel* m_executors;
};

} // namespace corvane
