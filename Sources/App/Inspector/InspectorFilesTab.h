#pragma once

#include "Shell/ThemedWidget.h"

class QLabel;
class QToolButton;

namespace corvane {

class BridgeInspectorModel;

// The files tab's frame: its header with the refresh button above the project's tree.
class InspectorFilesTab : public ThemedWidget {
    Q_OBJECT

public:
    explicit InspectorFilesTab(BridgeInspectorModel& model, QWidget* parent = nullptr);

protected:
    void applyTheme(bool dark) override;

private:
    void rebuild();

    BridgeInspectorModel& m_model;
    QLabel* m_title;
    QToolButton* m_refreshButton;
    QWidget* m_noProject;
    QWidget* m_empty;
};

} // namespace corvane
