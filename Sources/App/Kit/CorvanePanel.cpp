/*
 * Wraps one widget in a padded card and paints a soft shadow around it. The blur and offset
 * constants feed both shadowMargins, which reserves the room, and paintShadow, which fills it, so
 * the shadow and its space stay matched.
 */
#include "Kit/CorvanePanel.h"

#include "Kit/CorvaneTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {
namespace {
constexpr int shadowBlur = 28;
constexpr int shadowOffset = 10;
constexpr double radius = 24;
} // namespace

CorvanePanel::CorvanePanel(QWidget* content, double prominence, int padding, QWidget* parent)
    : CorvaneCard(radius, parent), m_prominence(prominence) {
    auto* layout = new QVBoxLayout(this);
    // Called from a constructor, this reaches CorvanePanel's own version even if a subclass
    // overrides it. With a padding of 20 the margins become 34, 24, 34 and 44.
    const QMargins shadow = shadowMargins();
    layout->setContentsMargins(shadow.left() + padding, shadow.top() + padding, shadow.right() + padding,
                               shadow.bottom() + padding);
    // The panel takes over the content as its child and deletes it with itself.
    content->setParent(this);
    layout->addWidget(content);
    themeReady();
}

QColor CorvanePanel::cardFill(bool dark) const {
    return CorvaneTheme::withOpacity(CorvaneTheme::color(CorvaneTheme::Colour::surface, dark), m_prominence);
}

QColor CorvanePanel::cardBorder(bool dark) const {
    return CorvaneTheme::color(CorvaneTheme::Colour::border, dark);
}

// Left and right get 28 / 2 = 14, the top 14 - 10 = 4 and the bottom 14 + 10 = 24. An offset above
// half the blur would make the top margin negative.
QMargins CorvanePanel::shadowMargins() const {
    return {shadowBlur / 2, shadowBlur / 2 - shadowOffset, shadowBlur / 2, shadowBlur / 2 + shadowOffset};
}

// A blurred shadow as a few widening rounded outlines of falling strength below the card.
void CorvanePanel::paintShadow(QPainter& painter, const QRectF& card, bool dark) const {
    const QColor shadow = CorvaneTheme::color(CorvaneTheme::Colour::shadow, dark);
    const int steps = 7;
    painter.save();
    painter.setPen(Qt::NoPen);
    // The spread shrinks from 14 to 2 in steps of 2. The filled shapes overlap, so the shadow is
    // faintest at the outer rim, where just the widest one reaches.
    for (int step = steps; step >= 1; --step) {
        const double spread = shadowBlur / 2.0 * step / steps;
        QPainterPath path;
        path.addRoundedRect(card.translated(0, shadowOffset).adjusted(-spread, -spread, spread, spread),
                            radius + spread, radius + spread);
        // Each layer has a seventh of the shadow's alpha; in the light variant seven layers of
        // about 0.014 build up to just under 0.10.
        painter.setBrush(CorvaneTheme::withOpacity(shadow, 1.0 / steps));
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace corvane
