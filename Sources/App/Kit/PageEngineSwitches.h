#pragma once

#include <QByteArray>

namespace corvane {

// The engine's own switches that every page of the window needs, whichever program hosts it. The engine
// reads them once, from QTWEBENGINE_CHROMIUM_FLAGS, as its first profile is made; each page's file has
// `addPageEngineSwitches` run as the application object is built, so no host can start the engine
// without them.
//
// WebRTC is kept off the network: its STUN and TURN datagrams pass both the pages' request guards and
// their content policies, from any frame, also from frames that no injected script reaches (inside a
// shadow root, written by `document.write` in a child frame). With UDP allowed only through a proxy and
// no proxy there, a peer connection gathers no candidate and sends nothing. The attribute the settings
// offer for WebRTC (public interfaces only) narrows the interfaces it sends from; it still sends.

// `flags` with the pages' switches at the end; a switch of the user's that names the same setting gives
// way, every other one is kept as it was.
QByteArray withPageEngineSwitches(const QByteArray& flags);

// Puts the pages' switches into QTWEBENGINE_CHROMIUM_FLAGS. Runs before the engine starts or not at all:
// the engine never reads the variable again.
void addPageEngineSwitches();

} // namespace corvane
