"use strict";

// Runs before any script of the page, in every frame. WebRTC talks to the network past both the page's
// policy and the request guard (a peer connection's STUN and TURN traffic is no request the profile
// sees), and no page of the program has a use for it. The engine is started with WebRTC kept off the
// network (Kit/PageEngineSwitches.h); this is the second line: its constructors are taken away wherever
// this script reaches. A frame that a script makes starts with a window of its own, which no injected
// script reaches: it is cleared the moment it is inserted, before the script that inserted it runs on.
// Some frames are never seen here (inside a shadow root, written into a child frame's document), which
// is why the engine's switch comes first.
(() => {
  const names = [
    "RTCPeerConnection",
    "webkitRTCPeerConnection",
    "RTCDataChannel",
    "RTCIceTransport",
    "RTCDtlsTransport",
    "RTCSctpTransport",
  ];
  const watched = new WeakSet();
  const clear = (scope) => {
    try {
      for (const name of names) delete scope[name];
      watch(scope.document);
    } catch (error) {
      // A window of another origin: no script of this page reaches into it either.
    }
  };
  const framesIn = (node) => {
    if (!node || node.nodeType !== 1) return [];
    const found = Array.from(node.querySelectorAll("iframe, frame, object, embed"));
    if (node.matches("iframe, frame, object, embed")) found.unshift(node);
    return found;
  };
  function watch(doc) {
    if (!doc || watched.has(doc)) return;
    watched.add(doc);
    doc.addEventListener(
      "DOMNodeInserted",
      (event) => {
        for (const frame of framesIn(event.target)) if (frame.contentWindow) clear(frame.contentWindow);
      },
      true,
    );
  }
  clear(window);
})();
