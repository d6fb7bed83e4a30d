#pragma once

#include "Kit/ThemedWidget.h"

class QLabel;
class QToolButton;

namespace corvane {

class BridgeInspectorModel;
class FileTreeView;

// The files tab: its header with the refresh button above the project's tree, whose rows come from the
// model's newest tree and whose folds are the model's. A click on a file asks the model for its preview.
class InspectorFilesTab : public ThemedWidget {
    Q_OBJECT

public:
    explicit InspectorFilesTab(BridgeInspectorModel& model, QWidget* parent = nullptr);

    FileTreeView* treeView() const { return m_tree; }

protected:
    void applyTheme(bool dark) override;

private:
    void rebuild();

    BridgeInspectorModel& m_model;
    QLabel* m_title;
    QToolButton* m_refreshButton;
    QWidget* m_noProject;
    QWidget* m_empty;
    QWidget* m_list;
    QLabel* m_sectionTitle;
    FileTreeView* m_tree;
    quint64 m_shownRevision = 0;
};

} // namespace corvane
