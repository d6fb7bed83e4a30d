#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace corvane {

// The window's symbols, bundled as SVG files named after the symbol names the views use
// ("arrow.up.right", "chevron.down", ...), drawn in one colour. A name without a file draws
// "questionmark.circle", so a missing symbol shows as such instead of as nothing.
class SymbolIcons {
public:
    static bool has(const QString& name);
    // `pointSize` square, at the device pixel ratio given.
    static QPixmap pixmap(const QString& name, const QColor& colour, int pointSize, qreal devicePixelRatio);
    static QIcon icon(const QString& name, const QColor& colour);
};

} // namespace corvane
