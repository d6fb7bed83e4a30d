#pragma once

// Header-only: the areas that host a page link the web engine, the kit itself does not.
#include <QWebEngineSettings>

namespace corvane {

// What every page of the window is denied, whatever its script asks: files on disk, the network from a
// local page, windows of its own, a dropped file taking its place, plug-ins.
inline void denyPageTheOutside(QWebEngineSettings& settings) {
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings.setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings.setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings.setAttribute(QWebEngineSettings::PluginsEnabled, false);
}

} // namespace corvane
