#pragma once

#include "Kit/ThemedWidget.h"

#include <QPointer>
#include <QUuid>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace corvane {

class BridgeInspectorModel;
class MiddleElidedLabel;
class BridgeTerminalView;

// The terminal tab: the strip of session tabs with the new-tab button, the status row (project path,
// state, restart, stop) and the selected session's terminal. The terminal's web view is made when the
// tab is first shown and again whenever another session is selected.
class InspectorTerminalTab : public ThemedWidget {
    Q_OBJECT

public:
    explicit InspectorTerminalTab(BridgeInspectorModel& model, QWidget* parent = nullptr);
    ~InspectorTerminalTab() override;

    BridgeTerminalView* terminalView() const { return m_terminalView; }
    // The user chose a terminal (this tab of the pane, a session, a new session): what they type next goes
    // to the shell shown, without a click inside it first.
    void focusTerminal();

protected:
    void applyTheme(bool dark) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void rebuildStrip();
    void showSelectedSession();
    void revealCurrentTab();

    BridgeInspectorModel& m_model;
    QWidget* m_strip;
    QHBoxLayout* m_stripLayout;
    QScrollArea* m_stripScroll;
    QPointer<QAbstractButton> m_currentTabButton;
    QToolButton* m_addButton;
    MiddleElidedLabel* m_pathLabel;
    QLabel* m_stateLabel;
    QToolButton* m_restartButton;
    QToolButton* m_stopButton;
    QStackedLayout* m_body;
    QWidget* m_noProject;
    QWidget* m_noTab;
    QWidget* m_terminalFrame;
    BridgeTerminalView* m_terminalView = nullptr;
    QUuid m_shownTabID;
};

} // namespace corvane
