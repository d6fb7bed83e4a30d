#pragma once

#include <QByteArray>

namespace corvane {

// The engine's own switches that every page of the window needs, whichever program hosts it. The engine
// reads them once, from QTWEBENGINE_CHROMIUM_FLAGS, as its first profile is made; each page's file has
// `addPageEngineSwitchesAtStart` run as the application object is built, so no host can start the engine
// without them.
//
// WebRTC is kept off the network: its STUN and TURN traffic passes both the pages' request guards and
// their content policies, from any frame, also from frames that the injected script may not reach. Three
// switches together stop it whatever the transport. With UDP allowed only through a proxy, a peer
// connection sends no datagram; it still opens TCP and TLS connections (TURN over TCP) through whatever
// proxy the engine picks for the server, so the engine's proxy is one that no connection can pass: a
// QUIC proxy, which the engine cannot tunnel a socket through, so it fails every such connection before
// it opens one (its address is loopback's discard port, should a later engine try it after all). Without the
// bypass list's `<-loopback>` the engine would still go straight to servers on loopback. The pages load only
// from the program's resources, which no proxy serves, and the engine sends nothing else: the proxy costs
// them nothing. The attribute the settings offer for WebRTC (public interfaces only) narrows the interfaces
// it sends from; it still sends.

// The engine builds a page's accessibility tree only when told to: the window's own controls reach a
// screen reader through the desktop's accessibility bus, and the pages' content would stay empty there.
// With `accessible`, the pages' switches include the one that builds it.

// `flags` with the pages' switches at the end; a switch of the user's that names the same setting, or
// asks for another proxy or none, gives way; every other one is kept as it was.
QByteArray withPageEngineSwitches(const QByteArray& flags, bool accessible = false);

// Whether the desktop has an accessibility bus, through which screen readers read the window: one named
// in AT_SPI_BUS_ADDRESS, or one whose launcher holds its name on the session bus. Asked of the session
// bus's own daemon alone, with a short bound, and only where a session bus is named: none is started.
bool accessibilityBusPresent();

// Puts the pages' switches into QTWEBENGINE_CHROMIUM_FLAGS. Runs before the engine starts or not at all:
// the engine never reads the variable again.
void addPageEngineSwitches();
// The same, for the start-up hooks of the pages' files: however many register it, it runs once.
void addPageEngineSwitchesAtStart();

} // namespace corvane
