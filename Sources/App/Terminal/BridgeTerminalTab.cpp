/*
 * Makes terminal tabs and the sessions they share, with the session's shutdown tied to the release
 * of its last shared pointer.
 */
#include "Terminal/BridgeTerminalTab.h"

#include "Process/BridgeTerminalSession.h"

namespace corvane {

std::shared_ptr<BridgeTerminalTab> BridgeTerminalTab::create(const QString& title, bool closesWhenStopped) {
    auto tab = std::make_shared<BridgeTerminalTab>();
    tab->id = QUuid::createUuid();
    tab->title = title;
    tab->closesWhenStopped = closesWhenStopped;
    // The session is only made here; starting a process in it is left to the caller.
    tab->session = makeTerminalSession();
    return tab;
}

std::shared_ptr<BridgeTerminalSession> makeTerminalSession() {
    return std::shared_ptr<BridgeTerminalSession>(new BridgeTerminalSession,
                                                  [](BridgeTerminalSession* session) {
                                                      // Nobody holds it any more, so nobody is told: the
                                                      // shell is hung up without signals.
                                                      session->disconnect();
                                                      // Must follow the disconnect, so that signals sent
                                                      // while stopping reach no receiver, and come before
                                                      // deleteLater(), which leaves the object alive until
                                                      // control is back in the event loop.
                                                      session->stop();
                                                      session->deleteLater();
                                                  });
}

} // namespace corvane
