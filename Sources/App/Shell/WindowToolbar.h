#pragma once

#include "Kit/ThemedWidget.h"

class QMenu;
class QToolButton;

namespace corvane {

class BridgeWindowProjectTitleView;
class SettingsStore;

// The main window's toolbar: the project title leading, then the build-data cleanup button, the
// background menu and the inspector button. It only reports what the user picked; the window acts.
class WindowToolbar : public ThemedWidget {
    Q_OBJECT
public:
    WindowToolbar(BridgeWindowProjectTitleView* title, SettingsStore& settings, QWidget* parent = nullptr);

    BridgeWindowProjectTitleView& titleView() const { return *m_title; }
    QMenu* backgroundMenu() const { return m_backgroundMenu; }
    void setInspectorVisible(bool visible);

signals:
    void cleanupRequested();
    void chooseBackgroundRequested();
    void backgroundChosen(const QString& rawValue);
    void inspectorToggleRequested();

protected:
    void applyTheme(bool dark) override;

private:
    void fillBackgroundMenu();

    SettingsStore& m_settings;
    BridgeWindowProjectTitleView* m_title;
    QToolButton* m_cleanup;
    QToolButton* m_background;
    QMenu* m_backgroundMenu;
    QToolButton* m_inspector;
    bool m_inspectorVisible = false;
};

} // namespace corvane
