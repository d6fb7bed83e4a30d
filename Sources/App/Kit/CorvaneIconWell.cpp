/*
 * Paints a rounded square with a symbol in its middle, in the two colours last passed to
 * setColours, which stores them and asks for a repaint.
 */
#include "Kit/CorvaneIconWell.h"

#include "Kit/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

CorvaneIconWell::CorvaneIconWell(const QString& systemImage, QWidget* parent)
    : QWidget(parent), m_systemImage(systemImage) {
    setFixedSize(38, 38);
}

void CorvaneIconWell::setColours(const QColor& fill, const QColor& symbol) {
    m_fill = fill;
    m_symbol = symbol;
    update();
}

void CorvaneIconWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath well;
    well.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(well, m_fill);
    const int symbolSize = 16;
    const QPixmap symbol = SymbolIcons::pixmap(m_systemImage, m_symbol, symbolSize, devicePixelRatioF());
    // The offset is (38 - 16) / 2 = 11 on both axes, counted in logical pixels; the device pixel
    // ratio is passed only to the pixmap lookup.
    painter.drawPixmap((width() - symbolSize) / 2, (height() - symbolSize) / 2, symbol);
}

} // namespace corvane
