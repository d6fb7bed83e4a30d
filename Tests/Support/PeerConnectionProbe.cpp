#include "Support/PeerConnectionProbe.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// Each way is one step; a step that throws (a frame the page refused) leaves the others to run.
constexpr char kProbeScript[] = R"js(
(() => {
  const ports = %1;
  const probe = (window.corvanePeerProbe = { finished: false, constructors: [], gathering: [] });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const loaded = (frame) =>
    Promise.race([new Promise((resolve) => frame.addEventListener("load", resolve)), pause(1000)]);
  const attempt = (way, scope) => {
    const Make = scope && (scope.RTCPeerConnection || scope.webkitRTCPeerConnection);
    if (typeof Make !== "function") return;
    probe.constructors.push(way);
    const connection = new Make({ iceServers: [{ urls: `stun:127.0.0.1:${ports[way]}` }] });
    connection.createDataChannel("probe");
    probe.gathering.push(
      new Promise((resolve) =>
        connection.addEventListener("icegatheringstatechange", () => {
          if (connection.iceGatheringState === "complete") resolve();
        }),
      ),
    );
    connection.createOffer().then((offer) => connection.setLocalDescription(offer)).catch(() => {});
  };
  const frameIn = (parent) => parent.appendChild(document.createElement("iframe"));
  const steps = [
    async () => attempt("page", window),
    async () => attempt("appendedFrame", frameIn(document.body).contentWindow),
    async () => {
      document.body.insertAdjacentHTML("beforeend", '<iframe id="corvane-probe-adjacent"></iframe>');
      attempt("adjacentHTML", document.getElementById("corvane-probe-adjacent").contentWindow);
    },
    async () => {
      const frame = document.createElement("iframe");
      frame.srcdoc = "<p>probe</p>";
      document.body.appendChild(frame);
      await loaded(frame);
      attempt("srcdocFrame", frame.contentWindow);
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
      frame.src = "about:blank?elsewhere";
      await loaded(frame);
      attempt("navigatedFrame", frame.contentWindow);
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

PeerConnectionProbe::PeerConnectionProbe() {
    for (const QString& way : ways()) {
        auto server = std::make_unique<QUdpSocket>();
        if (!server->bind(QHostAddress::LocalHost, 0))
            ADD_FAILURE() << "no loopback UDP port for " << way.toStdString();
        m_received.insert(way, 0);
        m_servers.push_back(std::move(server));
    }
}

PeerConnectionProbe::~PeerConnectionProbe() = default;

bool PeerConnectionProbe::run(const std::function<QVariant(const QString&)>& evaluate) {
    QJsonObject ports;
    for (qsizetype i = 0; i < ways().size(); ++i)
        ports.insert(ways()[i], m_servers[size_t(i)]->localPort());
    evaluate(QString::fromUtf8(kProbeScript)
                 .arg(QString::fromUtf8(QJsonDocument(ports).toJson(QJsonDocument::Compact))));
    const bool finished = QTest::qWaitFor(
        [&] { return evaluate(QStringLiteral("window.corvanePeerProbe.finished === true")).toBool(); },
        30000);
    m_constructors = evaluate(QStringLiteral("window.corvanePeerProbe.constructors.join(',')"))
                         .toString()
                         .split(QLatin1Char(','), Qt::SkipEmptyParts);
    return finished;
}

QString PeerConnectionProbe::waysThatSent() {
    QStringList sent;
    for (qsizetype i = 0; i < ways().size(); ++i) {
        QUdpSocket& server = *m_servers[size_t(i)];
        while (server.hasPendingDatagrams()) {
            server.receiveDatagram();
            ++m_received[ways()[i]];
        }
        if (const int count = m_received.value(ways()[i]); count > 0)
            sent.append(ways()[i] + QLatin1Char(' ') + QString::number(count));
    }
    return sent.join(QStringLiteral(", "));
}

} // namespace corvane::test
