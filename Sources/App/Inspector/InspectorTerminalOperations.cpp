#include "Inspector/InspectorTerminalOperations.h"

#include "Inspector/TerminalLaunchRequestList.h"
#include "Process/BridgeTerminalSession.h"
#include "Terminal/BridgeTerminalController.h"

namespace corvane {

InspectorTerminalOperations::InspectorTerminalOperations(BridgeTerminalController& terminal,
                                                         TerminalLaunchRequestList& launchRequests,
                                                         InspectorProjectSource project,
                                                         std::function<bool()> isTabShown)
    : m_terminal(terminal), m_launchRequests(launchRequests), m_project(std::move(project)),
      m_isTabShown(std::move(isTabShown)) {}

std::optional<QString> InspectorTerminalOperations::projectPath() const {
    const auto project = m_project();
    return project ? std::optional(project->path) : std::nullopt;
}

void InspectorTerminalOperations::ensureSelection() {
    if (m_terminal.selectedTabID() || m_terminal.tabs().isEmpty())
        return;
    m_terminal.selectTab(m_terminal.tabs().front(), std::nullopt, false);
}

bool InspectorTerminalOperations::hasLaunchRequests() const {
    return !m_launchRequests.requests().isEmpty();
}

void InspectorTerminalOperations::openLaunchRequests() {
    ensureSelection();
    const auto requests = m_launchRequests.takeAll();
    for (const auto& request : requests)
        m_terminal.openLaunchRequest(request);
}

void InspectorTerminalOperations::select(const BridgeTerminalTabPointer& tab) {
    if (!tab)
        return;
    m_terminal.selectTab(tab, projectPath(), m_isTabShown());
}

void InspectorTerminalOperations::add(const QString& title) {
    m_terminal.addTab(title, projectPath(), m_isTabShown());
}

void InspectorTerminalOperations::close(const BridgeTerminalTabPointer& tab) {
    if (tab)
        m_terminal.closeTab(tab);
}

void InspectorTerminalOperations::stopSelected() {
    if (const auto tab = m_terminal.selectedTab())
        tab->session->stop();
}

void InspectorTerminalOperations::restartSelected() {
    const auto tab = m_terminal.selectedTab();
    const auto path = projectPath();
    if (!path || !tab)
        return;
    tab->session->stop();
    // A script's tab goes away when stopped: starting a shell in its session would leave one running
    // that no tab shows. Only a tab that is still there gets its new shell.
    if (!m_terminal.tabs().contains(tab))
        return;
    tab->session->startTerminalProcess(*path);
}

void InspectorTerminalOperations::startOnAppear(const BridgeTerminalTabPointer& tab) {
    if (!tab)
        return;
    startShownSession(tab, projectPath().value_or(QString()));
}

void InspectorTerminalOperations::showSelected(const QString& directory) {
    if (const auto selected = m_terminal.selectedTab())
        startShownSession(selected, directory);
}

// A shown tab's shell runs in the project folder. A script's tab that still runs is left alone: it may
// run in a folder of its own, and a fresh shell there would end the script.
void InspectorTerminalOperations::startShownSession(const BridgeTerminalTabPointer& tab,
                                                    const QString& directory) {
    if (tab->closesWhenStopped && tab->session->isRunning())
        return;
    tab->session->startTerminalProcess(directory);
}

void InspectorTerminalOperations::stopAll() {
    m_terminal.stopAllSessions();
}

void InspectorTerminalOperations::resetShellTab() {
    m_terminal.resetShellTab();
}

void InspectorTerminalOperations::followProjectChange(bool terminalShown) {
    const auto path = projectPath();
    if (!terminalShown || !path) {
        m_terminal.stopAllSessions();
        return;
    }
    m_terminal.resetShellTab();
    if (const auto tab = m_terminal.selectedTab())
        tab->session->startTerminalProcess(*path);
}

} // namespace corvane
