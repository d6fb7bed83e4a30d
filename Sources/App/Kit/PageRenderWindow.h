#pragma once

class QObject;

namespace corvane {

// The web engine draws a page through a widget of its own that renders into a window never shown. That
// window would stand among the program's top-level windows, where a screen reader lists it beside the
// real ones as "Offscreen": given a child of a page's view, this keeps such a window out of that list.
void keepPageRenderWindowOutOfTopLevels(QObject* viewChild);

} // namespace corvane
