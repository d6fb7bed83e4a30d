#pragma once

#include "Sidebar/AgentInstallHelpViews.h"

#include <QWidget>

class QToolButton;

namespace corvane {

class BridgeSidebarView;
class ThemedLabel;

// Whether each agent program the bridge drives is installed: Codex (from the window's status model),
// Claude and Antigravity (from the sidebar's cached lookups), each with its install help in a popover, and
// a refresh button that checks all three again.
class ExecutorsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ExecutorsPanel(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void updateStatuses();

private:
    QWidget* executorRow(const QString& title, const QString& key, ThemedLabel** status,
                         const QString& installTitle, AgentInstallHelpView::Agent agent);

    BridgeSidebarView& m_sidebar;
    ThemedLabel* m_codex = nullptr;
    ThemedLabel* m_claude = nullptr;
    ThemedLabel* m_antigravity = nullptr;
};

} // namespace corvane
