#pragma once

#include <QString>
#include <QUuid>
#include <memory>

namespace corvane {

class BridgeTerminalSession;

// One tab of the embedded terminal with its own session; fixed once created.
struct BridgeTerminalTab {
    QUuid id;
    QString title;
    // Opened for a script run: the tab goes away when its command stops.
    bool closesWhenStopped = false;
    std::shared_ptr<BridgeTerminalSession> session;

    static std::shared_ptr<BridgeTerminalTab> create(const QString& title, bool closesWhenStopped);
};

using BridgeTerminalTabPointer = std::shared_ptr<BridgeTerminalTab>;

// A session shared by its tab and the views showing it. When the last of them lets go, its shell is hung
// up at once; the object itself is deleted from the event loop, since that moment may come inside one of
// the session's own signals (a script tab removing itself when its command ends).
std::shared_ptr<BridgeTerminalSession> makeTerminalSession();

} // namespace corvane
