#pragma once

#include <QWidget>

class QVBoxLayout;

namespace corvane {

class BridgeSidebarView;
class CorvaneCommandRow;
struct RemoteProject;

// The projects panel's content: the add-project row, then one row per registered project with its delete
// button, or the empty-state text with a row that opens the project list.
class SidebarProjectsSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarProjectsSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void refresh();
    // The rows whose highlight follows the active command token.
    void updateHighlights();
    void setAddProjectActive(bool active);

private:
    void confirmProjectDeletion(RemoteProject project);

    BridgeSidebarView& m_sidebar;
    QVBoxLayout* m_layout;
    CorvaneCommandRow* m_addRow = nullptr;
    CorvaneCommandRow* m_openListRow = nullptr;
};

} // namespace corvane
