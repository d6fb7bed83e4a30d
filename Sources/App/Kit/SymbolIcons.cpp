/*
 * Renders bundled SVG resources into square pixmaps tinted in one colour; the file is looked up
 * and rendered anew on each call, and an icon is assembled from two such pixmaps.
 */
#include "Kit/SymbolIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace corvane {
namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/corvane/icons/%1.svg").arg(name);
}

} // namespace

bool SymbolIcons::has(const QString& name) {
    return QFile::exists(resourcePath(name));
}

QPixmap SymbolIcons::pixmap(const QString& name, const QColor& colour, int pointSize,
                            qreal devicePixelRatio) {
    // Device pixels: 16 points at a ratio of 1.5 give 24. The floor of 1 avoids a null image,
    // which cannot be painted on.
    const int pixels = qMax(1, qRound(pointSize * devicePixelRatio));
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(has(name) ? resourcePath(name)
                                    : resourcePath(QStringLiteral("questionmark.circle")));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The files draw in black; the symbol takes the colour asked for, keeping its coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    // Set after painting, so that the drawing above counts in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon SymbolIcons::icon(const QString& name, const QColor& colour) {
    QIcon icon;
    // Gives images of 16 and 32 pixels.
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(pixmap(name, colour, 16, ratio));
    return icon;
}

} // namespace corvane
