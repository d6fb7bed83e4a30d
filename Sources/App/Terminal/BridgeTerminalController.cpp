/*
 * Keeps the list of terminal tabs, the selected id and the signal connections to each tab's
 * session, and reports changes through changed(). New tabs pass through appendTab(), which
 * observes the session before the tab joins the list. A script's tab is removed from here when its
 * session reports that it stopped, while a shell's tab stays until it is closed or reset. Calls
 * into a session may come back through those connections and alter the list, so methods that stop
 * sessions work on copies or held pointers.
 */
#include "Terminal/BridgeTerminalController.h"

#include <QStringList>

#include "Process/BridgeTerminalSession.h"

#include <QSet>
#include <algorithm>

namespace corvane {

BridgeTerminalController::BridgeTerminalController(QObject* parent) : QObject(parent) {
    // No id is selected yet; selectedTab() falls back to this first tab.
    appendTab(kDefaultTitle, false);
}

BridgeTerminalController::~BridgeTerminalController() {
    // The sessions are released below and hang up their shells; nothing may reach back in here then.
    for (const QUuid& id : m_tabSubscriptions.keys())
        forgetSubscriptions(id);
}

BridgeTerminalTabPointer BridgeTerminalController::selectedTab() const {
    if (m_selectedTabID) {
        const auto found =
            std::find_if(m_tabs.cbegin(), m_tabs.cend(),
                         [&](const BridgeTerminalTabPointer& tab) { return tab->id == *m_selectedTabID; });
        if (found != m_tabs.cend())
            return *found;
    }
    return m_tabs.isEmpty() ? nullptr : m_tabs.first();
}

QUuid BridgeTerminalController::resolvedSelectedTabID() const {
    const BridgeTerminalTabPointer tab = selectedTab();
    // A null id stands for no tab at all.
    return tab ? tab->id : QUuid();
}

void BridgeTerminalController::selectTab(const BridgeTerminalTabPointer& tab,
                                         const std::optional<QString>& workingDirectory, bool startSession) {
    if (!tab)
        return;
    // Set before changed(), so that listeners who ask for the selected tab get the new one.
    m_selectedTabID = tab->id;
    emit changed();
    if (startSession && workingDirectory)
        tab->session->startTerminalProcess(*workingDirectory);
}

BridgeTerminalTabPointer BridgeTerminalController::addTab(const QString& requestedTitle,
                                                          const std::optional<QString>& workingDirectory,
                                                          bool startSession) {
    // The title is chosen before the tab joins the list, or it would find itself taken.
    BridgeTerminalTabPointer tab = appendTab(uniqueTitle(requestedTitle), false);
    m_selectedTabID = tab->id;
    emit changed();
    if (startSession && workingDirectory)
        tab->session->startTerminalProcess(*workingDirectory);
    return tab;
}

BridgeTerminalTabPointer
BridgeTerminalController::openLaunchRequest(const CustomScriptTerminalLaunchRequest& request) {
    // Read before the selection moves: this is the tab on screen, whose size the script takes
    // over.
    const BridgeTerminalTabPointer shown = selectedTab();
    BridgeTerminalTabPointer tab = appendTab(uniqueTitle(request.title), true);
    // The script is drawn where the tab it replaces on screen was: it starts at that size, as its view
    // comes only after it runs.
    if (shown && shown->session->hasDrawnSize())
        tab->session->resize(shown->session->terminalColumns(), shown->session->terminalRows());
    // Running before anyone hears of it: a pane that shows the tab at once would otherwise start a shell
    // in it, and the script's start would stop that shell and close the tab.
    tab->session->startTerminalProcess(request.workingDirectory, request.commandLine);
    m_selectedTabID = tab->id;
    emit changed();
    return tab;
}

void BridgeTerminalController::closeTab(const BridgeTerminalTabPointer& tab) {
    if (!tab)
        return;
    // Held here: stopping a script tab may already remove it from the list.
    const BridgeTerminalTabPointer keep = tab;
    keep->session->stop();
    // If the stop already removed a script tab, this finds no match and returns. If it is the only
    // tab, it stays in the list with its session stopped.
    removeTab(keep->id);
}

void BridgeTerminalController::resetShellTab() {
    stopAllSessions();
    // keys() is a copy, so entries can be taken out of the hash during the loop.
    for (const QUuid& id : m_tabSubscriptions.keys())
        forgetSubscriptions(id);
    // The old tabs are held until this method returns, so any session released with them goes
    // after the new tab is in place and announced.
    const QList<BridgeTerminalTabPointer> previous = std::exchange(m_tabs, {});
    BridgeTerminalTabPointer tab = appendTab(kDefaultTitle, false);
    m_selectedTabID = tab->id;
    emit changed();
}

void BridgeTerminalController::stopAllSessions() {
    // A copy: a script tab whose session stops removes itself from the list meanwhile.
    const QList<BridgeTerminalTabPointer> tabs = m_tabs;
    for (const BridgeTerminalTabPointer& tab : tabs)
        tab->session->stop();
}

QStringList BridgeTerminalController::tabsRunningACommand() const {
    QStringList titles;
    for (const BridgeTerminalTabPointer& tab : m_tabs) {
        const bool running = tab->session->isRunning();
        // A script's tab counts whenever it runs; only for a shell is the session asked about a
        // command.
        if (running && (tab->closesWhenStopped || tab->session->runsACommand()))
            titles.append(tab->title);
    }
    return titles;
}

QString BridgeTerminalController::uniqueTitle(const QString& requestedTitle) const {
    // Blanks only decide whether the default is used; a title such as " Build " keeps them.
    const QString base = requestedTitle.trimmed().isEmpty() ? kDefaultTitle : requestedTitle;
    QSet<QString> taken;
    for (const BridgeTerminalTabPointer& tab : m_tabs)
        taken.insert(tab->title);
    if (!taken.contains(base))
        return base;
    // Takes the lowest free number: with "Shell" and "Shell 3" taken the result is "Shell 2", and
    // the next one is "Shell 4". The loop ends because the taken titles are finite.
    for (qsizetype number = 2;; ++number) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(number);
        if (!taken.contains(candidate))
            return candidate;
    }
}

// Does not emit changed(); callers do so once the selection is right too.
BridgeTerminalTabPointer BridgeTerminalController::appendTab(const QString& title, bool closesWhenStopped) {
    BridgeTerminalTabPointer tab = BridgeTerminalTab::create(title, closesWhenStopped);
    observeTab(tab);
    m_tabs.append(tab);
    return tab;
}

void BridgeTerminalController::observeTab(const BridgeTerminalTabPointer& tab) {
    // Observing a tab twice would otherwise leave two sets of connections and report each change
    // twice.
    forgetSubscriptions(tab->id);
    BridgeTerminalSession* session = tab->session.get();
    // Weak, because the session's connection keeps the lambda: a shared pointer there would make
    // tab and session hold each other, and neither would be released.
    const std::weak_ptr<BridgeTerminalTab> weakTab = tab;
    QList<QMetaObject::Connection> subscriptions;
    subscriptions << connect(session, &BridgeTerminalSession::startedAtChanged, this,
                             &BridgeTerminalController::changed);
    subscriptions << connect(session, &BridgeTerminalSession::isRunningChanged, this,
                             [this, weakTab](bool running) {
                                 // Listeners hear of the stop while the tab is still listed;
                                 // removeTab() then reports the removal separately.
                                 emit changed();
                                 const BridgeTerminalTabPointer observed = weakTab.lock();
                                 if (!running && observed && observed->closesWhenStopped)
                                     removeTab(observed->id);
                             });
    m_tabSubscriptions.insert(tab->id, subscriptions);
}

void BridgeTerminalController::forgetSubscriptions(const QUuid& id) {
    // take() gives an empty list for an unknown id, so a repeated call does nothing.
    for (const QMetaObject::Connection& connection : m_tabSubscriptions.take(id))
        disconnect(connection);
}

void BridgeTerminalController::removeTab(const QUuid& id) {
    // Keeps the last tab, even a script's tab whose command has ended.
    if (m_tabs.size() < 2)
        return;
    const auto matches = [&](const BridgeTerminalTabPointer& tab) { return tab->id == id; };
    if (std::none_of(m_tabs.cbegin(), m_tabs.cend(), matches))
        return;
    forgetSubscriptions(id);
    // Held until the list is settled: releasing the tab may release its session.
    const QList<BridgeTerminalTabPointer> previous = m_tabs;
    m_tabs.removeIf(matches);
    // The last tab takes over, not the neighbour: with A, B, C, D and B selected, removing B
    // selects D. Removing a tab that is not selected leaves the selection alone.
    if (m_selectedTabID == id)
        m_selectedTabID = m_tabs.last()->id;
    emit changed();
}

} // namespace corvane
