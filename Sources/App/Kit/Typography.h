#pragma once

#include <QColor>
#include <QFont>

class QLabel;

namespace corvane {

// The few text styles of the window's native views, in pixels as the designs give them in points.
struct Typography {
    enum class Weight { regular, semibold, bold };
    // The rounded design has no Linux counterpart: the system font stands in for it.
    static QFont font(double pixelSize, Weight weight = Weight::regular);
    static QFont title3() { return font(15, Weight::bold); }
    static QFont headline() { return font(13, Weight::bold); }
    static QFont body() { return font(13); }
    static QFont callout() { return font(12); }
    static QFont caption() { return font(10.5); }
    // The system's fixed-width font: ids, paths, diffs and code.
    static QFont monospaced(double pixelSize, Weight weight = Weight::regular);

    static void setColour(QLabel* label, const QColor& colour);
};

} // namespace corvane
