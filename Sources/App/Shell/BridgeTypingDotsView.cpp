/*
 * Draws three pulsing dots from the time elapsed, with no stored state for each dot. A timer tick
 * only asks for a repaint, and paintEvent works out every dot's size and opacity afresh. Showing
 * the view restarts the clock and the timer; hiding it stops the timer, so no frames are spent
 * unseen.
 */
#include "Shell/BridgeTypingDotsView.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace corvane {

namespace {
constexpr int dotSize = 6;
constexpr int dotSpacing = 4;
} // namespace

BridgeTypingDotsView::BridgeTypingDotsView(QWidget* parent) : QWidget(parent), m_frames(new QTimer(this)) {
    setObjectName(QStringLiteral("typingDots"));
    m_frames->setInterval(33);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setFixedSize(sizeHint());
}

QSize BridgeTypingDotsView::sizeHint() const {
    // Three dots and two gaps: 3 * 6 + 2 * 4 = 26 wide, 6 high.
    return {3 * dotSize + 2 * dotSpacing, dotSize};
}

std::pair<double, double> BridgeTypingDotsView::dotAppearance(int index, double seconds, bool animate) {
    if (!animate)
        return {0.58, 0.4};
    // Each dot starts one stagger later than the one before and rests at its smallest until then.
    const double local = seconds - index * staggerSeconds;
    if (local <= 0)
        return {0.58, 0.4};
    // Ease in and out to the top, then back the same way, for ever.
    const double cycle = std::fmod(local, 2 * pulseSeconds);
    // Rises from 0 to 1 and falls back: half-way up and half-way down both give 0.5, which eases
    // to 0.5, so scale 0.79 and opacity 0.7.
    const double linear =
        cycle < pulseSeconds ? cycle / pulseSeconds : (2 * pulseSeconds - cycle) / pulseSeconds;
    const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(linear);
    return {0.58 + 0.42 * eased, 0.4 + 0.6 * eased};
}

void BridgeTypingDotsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_animate = true;
    m_clock.start();
    m_frames->start();
}

void BridgeTypingDotsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_animate = false;
    m_frames->stop();
}

void BridgeTypingDotsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The same warm orange in both appearances.
    const QColor colour = QColor::fromRgbF(0.85f, 0.45f, 0.16f);
    const double seconds = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0.0;
    for (int index = 0; index < 3; ++index) {
        const auto [scale, opacity] = dotAppearance(index, seconds, m_animate);
        const QPointF centre(index * (dotSize + dotSpacing) + dotSize / 2.0, height() / 2.0);
        const double radius = dotSize / 2.0 * scale;
        painter.setOpacity(opacity);
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
    }
}

} // namespace corvane
