#pragma once

#include "Kit/CorvaneCard.h"

namespace corvane {

// A panel around any content: padded, on the surface colour at `prominence` opacity, with a border and
// a soft shadow below it.
class CorvanePanel : public CorvaneCard {
    Q_OBJECT
public:
    CorvanePanel(QWidget* content, double prominence, int padding, QWidget* parent = nullptr);

protected:
    void applyTheme(bool) override {}
    QColor cardFill(bool dark) const override;
    QColor cardBorder(bool dark) const override;
    QMargins shadowMargins() const override;
    void paintShadow(QPainter& painter, const QRectF& card, bool dark) const override;

private:
    double m_prominence;
};

} // namespace corvane
