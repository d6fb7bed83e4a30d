#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QUdpSocket;

namespace corvane::test {

// Runs a script in the page under test and gives its value.
using Evaluate = std::function<QVariant(const QString&)>;

// Tries, in a page under test, every way the page's script has to open a WebRTC peer connection: in the
// page itself and in every kind of frame it can make, some of which are hard for an injected script to
// reach. Each way has STUN and TURN servers of its own on loopback, a UDP port and a TCP port the probe
// listens on, and aims one connection at each of them over every transport the engine speaks (STUN over
// UDP and TCP, TURN over UDP, TCP and TLS). Gathering candidates sends binding and allocate requests to
// those servers at once.
class PeerConnectionProbe {
public:
    PeerConnectionProbe();
    ~PeerConnectionProbe();
    PeerConnectionProbe(const PeerConnectionProbe&) = delete;
    PeerConnectionProbe& operator=(const PeerConnectionProbe&) = delete;

    static const QStringList& ways();

    // Runs every way in the page (and script world) that `evaluate` reaches and waits until each
    // connection made has gathered its candidates or five seconds have passed; false when the page never
    // said it finished.
    bool run(const Evaluate& evaluate);

    // The ways whose servers were reached, with the datagrams and TCP connections they received
    // ("closedShadowRoot: 0 datagrams, 3 connections; ..."); "" when none.
    QString waysThatSent();
    // The ways that found a peer-connection constructor to call.
    const QStringList& waysWithAConstructor() const { return m_constructors; }
    // The connections the engine refused to make ("page turns:...: SyntaxError ..."), which would test
    // nothing.
    const QStringList& refusedConnections() const { return m_refused; }

private:
    struct Servers {
        std::unique_ptr<QUdpSocket> udp;
        std::unique_ptr<QTcpServer> tcp;
        int datagrams = 0;
        int connections = 0;
    };
    std::map<QString, Servers> m_servers;
    QStringList m_constructors;
    QStringList m_refused;
};

// Runs the probe in the page's own world, where the page's script takes every frame's constructors, and
// in a world of the host's own, where they stay and only the engine's switches hold. No way may reach a
// server in either.
void expectNoFrameReachesAServer(const Evaluate& inThePagesWorld, const Evaluate& inTheHostsWorld);

} // namespace corvane::test
