#pragma once

#include "Kit/ThemedWidget.h"

namespace corvane {

// A rounded card: a fill and a one-pixel border inside its edge. Tiles, rows and panels draw on one.
class CorvaneCard : public ThemedWidget {
    Q_OBJECT
public:
    CorvaneCard(double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The fill and border of the current appearance.
    virtual QColor cardFill(bool dark) const = 0;
    virtual QColor cardBorder(bool dark) const = 0;
    // Room left around the card for a shadow; none by default.
    virtual QMargins shadowMargins() const { return {}; }
    virtual void paintShadow(QPainter&, const QRectF&, bool) const {}
    QRectF cardRect() const;

private:
    double m_radius;
};

} // namespace corvane
