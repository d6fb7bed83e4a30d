#pragma once

#include "Inspector/BridgeInspectorModel.h"
#include "Kit/ThemedWidget.h"

#include <memory>

class QStackedWidget;

namespace corvane {

class InspectorFilesTab;
class InspectorGitTab;
class InspectorPreviewHost;
class InspectorSegmentedPicker;
class InspectorTerminalTab;

// The inspector pane: the tab row above the chosen tab's content, on the raised surface with a hairline
// towards the conversation. It owns the pane's model: the window makes the view when the pane is shown and
// drops it when the pane goes, so every appearance starts afresh; the terminal's web view is made only when
// the terminal tab is first shown.
class BridgeInspectorView : public ThemedWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 260;

    BridgeInspectorView(std::optional<RemoteProject> project, BridgeInspectorModel::Services services,
                        QWidget* parent = nullptr);
    ~BridgeInspectorView() override;

    BridgeInspectorModel& model() const { return *m_model; }
    InspectorSegmentedPicker& tabPicker() const { return *m_tabPicker; }
    InspectorTerminalTab* terminalTab() const { return m_terminalTab; }
    // Asks about the open file's unsaved edits before the pane goes; false keeps them and the pane.
    bool settleUnsavedEdits();

protected:
    void applyTheme(bool dark) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showTab(BridgeInspectorTab tab);

    std::unique_ptr<BridgeInspectorModel> m_model;
    InspectorSegmentedPicker* m_tabPicker;
    QStackedWidget* m_content;
    InspectorFilesTab* m_filesTab;
    InspectorGitTab* m_gitTab;
    InspectorTerminalTab* m_terminalTab = nullptr;
    InspectorPreviewHost* m_previewHost = nullptr;
};

} // namespace corvane
