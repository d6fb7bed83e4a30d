/*
 * Sends WebRTC connection attempts out of a page and counts on loopback sockets what really leaves
 * the engine. The embedded script gets a table of ports, makes each kind of frame in turn and,
 * where it finds a constructor, aims connections at the ports listed under that kind's name, so
 * the port alone tells which frame the traffic came from. Its steps go on after the evaluation has
 * returned and record into an object on the window, which the probe polls for the end before it
 * copies the lists. The counts mean something only after that run.
 */
#include "Support/PeerConnectionProbe.h"
#include "Support/Waits.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// Each way is one step; a step that throws (a frame the page refused) leaves the others to run.
constexpr char kProbeScript[] = R"js(
(() => {
  const ports = %1;
  const probe = (window.corvanePeerProbe = { finished: false, constructors: [], refused: [], gathering: [] });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Navigates `frame` and tries it at its load event, the first moment a script of the page sees the window
  // the navigation made, while the page keeps its thread busy (which holds back work the engine posts for
  // the new window, as a busy machine does).
  const atLoad = (way, frame, navigate) =>
    new Promise((resolve) => {
      let loaded = false;
      frame.addEventListener("load", () => {
        loaded = true;
        attempt(way, frame.contentWindow);
        resolve();
      });
      const busy = new MessageChannel();
      const started = performance.now();
      busy.port1.onmessage = () => {
        if (!loaded && performance.now() - started < 20000) busy.port2.postMessage(0);
      };
      navigate();
      busy.port2.postMessage(0);
    });
  const serversOf = (way) => {
    const { udp, tcp } = ports[way];
    const turn = { username: "u", credential: "p" };
    return [
      { urls: `stun:127.0.0.1:${udp}` },
      { urls: `stun:127.0.0.1:${tcp}?transport=tcp` },
      { urls: `turn:127.0.0.1:${udp}?transport=udp`, ...turn },
      { urls: `turn:127.0.0.1:${tcp}?transport=tcp`, ...turn },
      { urls: `turns:127.0.0.1:${tcp}?transport=tcp`, ...turn },
    ];
  };
  const attempt = (way, scope) => {
    const Make = scope && (scope.RTCPeerConnection || scope.webkitRTCPeerConnection);
    if (typeof Make !== "function") return;
    probe.constructors.push(way);
    // One connection for each server, so that a server the engine refuses leaves the others tried.
    for (const server of serversOf(way)) {
      let connection;
      try {
        connection = new Make({ iceServers: [server] });
      } catch (error) {
        probe.refused.push(`${way} ${server.urls}: ${error}`);
        continue;
      }
      connection.createDataChannel("probe");
      probe.gathering.push(
        new Promise((resolve) =>
          connection.addEventListener("icegatheringstatechange", () => {
            if (connection.iceGatheringState === "complete") resolve();
          }),
        ),
      );
      connection.createOffer().then((offer) => connection.setLocalDescription(offer)).catch(() => {});
    }
  };
  const frameIn = (parent) => parent.appendChild(document.createElement("iframe"));
  const steps = [
    async () => attempt("page", window),
    async () => attempt("appendedFrame", frameIn(document.body).contentWindow),
    async () => {
      document.body.insertAdjacentHTML("beforeend", "<iframe></iframe>");
      attempt("adjacentHTML", document.body.lastElementChild.contentWindow);
    },
    async () => {
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>probe</p>";
      await atLoad("srcdocFrame", frame, () => document.body.appendChild(frame));
    },
    async () => attempt("openedWindow", window.open("about:blank", "corvane-probe")),
    async () => {
      const host = document.body.appendChild(document.createElement("div"));
      attempt("openShadowRoot", frameIn(host.attachShadow({ mode: "open" })).contentWindow);
    },
    async () => {
      const host = document.body.appendChild(document.createElement("div"));
      attempt("closedShadowRoot", frameIn(host.attachShadow({ mode: "closed" })).contentWindow);
    },
    async () => {
      const outer = frameIn(document.body);
      outer.contentDocument.write('<iframe id="inner"></iframe>');
      outer.contentDocument.close();
      attempt("writtenInChildFrame", outer.contentDocument.getElementById("inner").contentWindow);
    },
    async () => {
      const frame = frameIn(document.body);
      await atLoad("navigatedFrame", frame, () => (frame.src = "about:blank?elsewhere"));
    },
  ];
  (async () => {
    for (const step of steps) {
      try {
        await step();
      } catch (error) {}
    }
    await Promise.race([Promise.all(probe.gathering), pause(5000)]);
    probe.finished = true;
  })();
  return true;
})())js";

} // namespace

// The script shares these names: a step looks its ports up by the name it passes, so one missing
// here would throw there before any connection is made. The order matters as well, being that of
// the steps: the closing check compares this list with the constructors in the order the script
// recorded them.
const QStringList& PeerConnectionProbe::ways() {
    static const QStringList names{
        QStringLiteral("page"),
        QStringLiteral("appendedFrame"),
        QStringLiteral("adjacentHTML"),
        QStringLiteral("srcdocFrame"),
        QStringLiteral("openedWindow"),
        QStringLiteral("openShadowRoot"),
        QStringLiteral("closedShadowRoot"),
        QStringLiteral("writtenInChildFrame"),
        QStringLiteral("navigatedFrame"),
    };
    return names;
}

// The system picks a free port for each socket, so test programs running side by side do not
// collide. All sockets are open before the script runs, so even the first request finds its
// listener.
PeerConnectionProbe::PeerConnectionProbe() {
    for (const QString& way : ways()) {
        Servers& servers = m_servers[way];
        servers.udp = std::make_unique<QUdpSocket>();
        servers.tcp = std::make_unique<QTcpServer>();
        // The failure is recorded without leaving the loop, so the remaining ways still get their
        // servers.
        if (!servers.udp->bind(QHostAddress::LocalHost, 0) || !servers.tcp->listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "no loopback ports for " << way.toStdString();
    }
}

// Defaulted here, where the socket classes are complete: the header only declares them, and the
// unique pointers need the full types to delete them.
PeerConnectionProbe::~PeerConnectionProbe() = default;

bool PeerConnectionProbe::run(const Evaluate& evaluate) {
    QJsonObject ports;
    // The table becomes a literal in the script, such as {"page":{"tcp":40002,"udp":40001}}.
    for (const QString& way : ways()) {
        const Servers& servers = m_servers[way];
        ports.insert(way, QJsonObject{{QStringLiteral("udp"), servers.udp->localPort()},
                                      {QStringLiteral("tcp"), servers.tcp->serverPort()}});
    }
    // This returns once the steps are under way, so its value tells nothing of how they went. A
    // way with a constructor tries five connections, two at its UDP port and three at its TCP
    // port.
    evaluate(QString::fromUtf8(kProbeScript)
                 .arg(QString::fromUtf8(QJsonDocument(ports).toJson(QJsonDocument::Compact))));
    // Waiting turns the event loop, which the TCP servers need to accept what comes in. The
    // script's five seconds limit the gathering only: a frame whose load event never comes holds
    // up its step, and then this wait runs out.
    const bool finished = QTest::qWaitFor(
        [&] { return evaluate(QStringLiteral("window.corvanePeerProbe.finished === true")).toBool(); },
        2 * otherProcessWait);
    // The page joins a list into one string, and skipping empty parts turns "" back into an empty
    // list rather than a list of one empty name.
    const auto listed = [&](const char* name) {
        return evaluate(QStringLiteral("window.corvanePeerProbe.%1.join('\\n')").arg(QLatin1String(name)))
            .toString()
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    m_constructors = listed("constructors");
    m_refused = listed("refused");
    return finished;
}

// The counts stay with the servers, so a later call adds new arrivals to the earlier ones.
QString PeerConnectionProbe::waysThatSent() {
    QStringList sent;
    for (const QString& way : ways()) {
        Servers& servers = m_servers[way];
        // Reading takes the datagram off the queue, without which the loop would not end. Nothing
        // is answered, so a request the engine repeats counts again.
        while (servers.udp->hasPendingDatagrams()) {
            servers.udp->receiveDatagram();
            ++servers.datagrams;
        }
        // Being connected to is enough to count, even if no byte followed.
        while (servers.tcp->hasPendingConnections()) {
            delete servers.tcp->nextPendingConnection();
            ++servers.connections;
        }
        if (servers.datagrams > 0 || servers.connections > 0)
            sent.append(QStringLiteral("%1: %2 datagrams, %3 connections")
                            .arg(way)
                            .arg(servers.datagrams)
                            .arg(servers.connections));
    }
    return sent.join(QStringLiteral("; "));
}

void expectNoFrameReachesAServer(const Evaluate& inThePagesWorld, const Evaluate& inTheHostsWorld) {
    for (const bool pagesWorld : {true, false}) {
        SCOPED_TRACE(pagesWorld ? "the page's world" : "the host's world");
        // A new probe for each world keeps the first pass's traffic out of the second's counts.
        PeerConnectionProbe probe;
        // A failure here leaves the function, so the other world is then not tried.
        ASSERT_TRUE(probe.run(pagesWorld ? inThePagesWorld : inTheHostsWorld));
        EXPECT_EQ(probe.waysThatSent().toStdString(), "");
        // A refused connection sends nothing, so without this check the silence above could pass
        // for a blocked one.
        EXPECT_EQ(probe.refusedConnections().join(QLatin1Char('\n')).toStdString(), "");
        if (pagesWorld) {
            EXPECT_EQ(probe.waysWithAConstructor().join(QStringLiteral(", ")).toStdString(), "");
        } else {
            // The pages open no window; every frame kept its constructor, so the engine alone was tried.
            QStringList everyFrame = PeerConnectionProbe::ways();
            // With no window the script returns before recording that way, which leaves eight of
            // the nine names.
            everyFrame.removeAll(QStringLiteral("openedWindow"));
            EXPECT_EQ(probe.waysWithAConstructor(), everyFrame);
        }
    }
}

} // namespace corvane::test
