#pragma once

#include <QString>

namespace corvane::test {

// Script for a page under test: tries to open a WebRTC peer connection in the page and in a frame the
// page's own script makes, and answers with the places where one opened, comma-separated ("" when none).
inline QString peerConnectionProbeScript() {
    return QStringLiteral(R"js(
(() => {
  const frame = document.createElement("iframe");
  document.body.appendChild(frame);
  const opened = [];
  for (const [where, scope] of [["page", window], ["frame", frame.contentWindow]]) {
    for (const name of ["RTCPeerConnection", "webkitRTCPeerConnection"]) {
      try {
        if (scope && typeof scope[name] === "function") {
          new scope[name]({ iceServers: [{ urls: "stun:127.0.0.1:9" }] }).createDataChannel("x");
          opened.push(`${where}.${name}`);
        }
      } catch (error) {}
    }
  }
  frame.remove();
  return opened.join(",");
})())js");
}

} // namespace corvane::test
