#pragma once

#include <QHash>
#include <QWidget>

class QAbstractButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class BridgeSidebarView;
class CorvaneCommandRow;
struct RemoteProject;

// The projects panel's content: the add-project row, then one row per registered project with its delete
// button, or the empty-state text with a row that opens the project list. A project keeps its card from one
// drawing of the column to the next (a theme change, a selection, another project added): a click whose
// press came before such a drawing is released on the same card and still picks its project.
class SidebarProjectsSection : public QWidget {
    Q_OBJECT
public:
    explicit SidebarProjectsSection(BridgeSidebarView& sidebar, QWidget* parent = nullptr);

    void refresh();
    // The rows whose highlight follows the active command token.
    void updateHighlights();
    void setAddProjectActive(bool active);

private:
    struct Card {
        QWidget* line = nullptr;
        QAbstractButton* row = nullptr;
        CorvaneCommandRow* face = nullptr;
        QToolButton* remove = nullptr;
        QString name;
        QString path;
    };
    Card makeCard(const RemoteProject& project, bool active);
    void showEmptyState(bool empty);
    void confirmProjectDeletion(const QString& projectID);

    BridgeSidebarView& m_sidebar;
    QVBoxLayout* m_layout;
    CorvaneCommandRow* m_addRow = nullptr;
    CorvaneCommandRow* m_openListRow = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_openList = nullptr;
    // By the project's id.
    QHash<QString, Card> m_cards;
};

} // namespace corvane
