#pragma once

#include "Inspector/InspectorPartSupport.h"
#include "Terminal/BridgeTerminalTab.h"

#include <QString>

#include <functional>

namespace corvane {

class BridgeTerminalController;
class TerminalLaunchRequestList;

// The terminal tab's operations on the window's terminal controller: its tabs, their shells in the
// project folder, and the scripts the window asked to run. Holds no state of its own: the controller
// keeps the tabs and sessions, which outlive the pane.
class InspectorTerminalOperations {
public:
    // `isTabShown`: the terminal is the pane's selected tab, so a new or selected tab starts its shell.
    InspectorTerminalOperations(BridgeTerminalController& terminal, TerminalLaunchRequestList& launchRequests,
                                InspectorProjectSource project, std::function<bool()> isTabShown);

    BridgeTerminalController& controller() const { return m_terminal; }

    void ensureSelection();
    bool hasLaunchRequests() const;
    // Opens a tab for each waiting request, in order; the last one ends up selected.
    void openLaunchRequests();
    void select(const BridgeTerminalTabPointer& tab);
    void add(const QString& title);
    void close(const BridgeTerminalTabPointer& tab);
    void stopSelected();
    void restartSelected();
    void startOnAppear(const BridgeTerminalTabPointer& tab);
    // The terminal tab came into view for `directory`.
    void showSelected(const QString& directory);
    void stopAll();
    void resetShellTab();
    // A new project: the shown terminal gets a fresh shell there, a hidden one stops.
    void followProjectChange(bool terminalShown);

private:
    void startShownSession(const BridgeTerminalTabPointer& tab, const QString& directory);
    std::optional<QString> projectPath() const;

    BridgeTerminalController& m_terminal;
    TerminalLaunchRequestList& m_launchRequests;
    InspectorProjectSource m_project;
    std::function<bool()> m_isTabShown;
};

} // namespace corvane
