#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QUdpSocket;

namespace corvane::test {

// Tries, in a page under test, every way the page's script has to open a WebRTC peer connection: in the
// page itself and in every kind of frame it can make, some of which no injected script reaches. Each way
// aims its connection at a STUN server of its own, a loopback UDP port the probe listens on, and starts
// gathering candidates, which sends binding requests to that server at once.
class PeerConnectionProbe {
public:
    PeerConnectionProbe();
    ~PeerConnectionProbe();
    PeerConnectionProbe(const PeerConnectionProbe&) = delete;
    PeerConnectionProbe& operator=(const PeerConnectionProbe&) = delete;

    static const QStringList& ways();

    // Runs every way in the page that `evaluate` reaches and waits until each connection made has gathered
    // its candidates or five seconds have passed; false when the page never said it finished.
    bool run(const std::function<QVariant(const QString&)>& evaluate);

    // The ways whose server received a datagram, with how many ("openShadowRoot 3, ..."); "" when none.
    QString waysThatSent();
    // The ways that found a peer-connection constructor to call.
    const QStringList& waysWithAConstructor() const { return m_constructors; }

private:
    std::vector<std::unique_ptr<QUdpSocket>> m_servers;
    QMap<QString, int> m_received;
    QStringList m_constructors;
};

} // namespace corvane::test
