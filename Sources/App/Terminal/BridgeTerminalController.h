#pragma once

#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"
#include "Terminal/BridgeTerminalTab.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// The tabs of the window's embedded terminal: their titles, which one is selected, when one goes away
// and which sessions start or stop. There is always at least one tab. Main thread only.
class BridgeTerminalController : public QObject {
    Q_OBJECT

public:
    static inline const QString kDefaultTitle = QStringLiteral("Shell");

    explicit BridgeTerminalController(QObject* parent = nullptr);
    ~BridgeTerminalController() override;

    const QList<BridgeTerminalTabPointer>& tabs() const { return m_tabs; }
    // What was selected last; it may name a tab that is gone.
    std::optional<QUuid> selectedTabID() const { return m_selectedTabID; }
    // The selected tab while it exists, otherwise the first.
    BridgeTerminalTabPointer selectedTab() const;
    QUuid resolvedSelectedTabID() const;

    // Selects `tab`; with `startSession` and a directory its shell starts there (a shell already running
    // in that directory stays).
    void selectTab(const BridgeTerminalTabPointer& tab, const std::optional<QString>& workingDirectory,
                   bool startSession);
    BridgeTerminalTabPointer addTab(const QString& requestedTitle,
                                    const std::optional<QString>& workingDirectory, bool startSession);
    // A selected tab of its own that runs the script's command line and goes away when it stops.
    BridgeTerminalTabPointer openLaunchRequest(const CustomScriptTerminalLaunchRequest& request);
    // Stops the tab's session and removes the tab unless it is the only one.
    void closeTab(const BridgeTerminalTabPointer& tab);
    // Every session stopped, and one new idle "Shell" tab, selected, in place of all tabs.
    void resetShellTab();
    void stopAllSessions();
    // The titles of the tabs whose stop would end a command: a script's tab still running, or a shell
    // that runs a command in its foreground. An idle shell is not among them.
    QStringList tabsRunningACommand() const;

    // "Shell" for a blank request, else the request as given; numbered " 2", " 3", ... when taken.
    QString uniqueTitle(const QString& requestedTitle) const;

signals:
    // Any change the tab strip shows: the tabs, the selection, or a session's running state.
    void changed();

private:
    BridgeTerminalTabPointer appendTab(const QString& title, bool closesWhenStopped);
    void observeTab(const BridgeTerminalTabPointer& tab);
    void forgetSubscriptions(const QUuid& id);
    void removeTab(const QUuid& id);

    QList<BridgeTerminalTabPointer> m_tabs;
    std::optional<QUuid> m_selectedTabID;
    QHash<QUuid, QList<QMetaObject::Connection>> m_tabSubscriptions;
};

} // namespace corvane
