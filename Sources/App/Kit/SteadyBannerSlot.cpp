#include "Kit/SteadyBannerSlot.h"

#include "Kit/CorvaneTheme.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

// How often a waiting banner looks where the pointer is.
constexpr std::chrono::milliseconds kPointerWatchInterval{60};

} // namespace

SteadyBannerSlot::SteadyBannerSlot(QWidget* banner, QWidget* host, int gap, QWidget* parent)
    : QWidget(parent), m_banner(banner), m_host(host), m_gap(gap), m_pointerWatch(new QTimer(this)) {
    setObjectName(banner->objectName() + QStringLiteral("Slot"));
    m_pointerWatch->setInterval(kPointerWatchInterval);
    connect(m_pointerWatch, &QTimer::timeout, this, [this] {
        if (!pointerOverPanel())
            settle();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    m_banner->setParent(host);
    m_banner->installEventFilter(this);
    // The slot's place in the host changes as the host lays itself out again.
    host->installEventFilter(this);
    settle();
}

bool SteadyBannerSlot::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        // Under the banner's own painting, which then goes on, while it lies over what is below.
        if (watched == m_banner && m_banner->height() > m_kept)
            paintGround();
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest:
        if (watched == m_banner || watched == m_host)
            settleLater();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        if (watched == m_panel)
            settleLater();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The banner follows the slot at once.
void SteadyBannerSlot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    settleLater();
    placeBanner();
}

void SteadyBannerSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    settleLater();
    placeBanner();
}

// Moved into another column (one that is built anew), the slot brings its banner's place along.
void SteadyBannerSlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        if (m_panel)
            m_panel->removeEventFilter(this);
        m_panel.clear();
        settleLater();
    }
}

// The scroll area the slot is in: its size holds still while the column inside it is built anew, which
// the column's own parts do not. Until the slot is in one, its window stands in, unwatched.
QWidget* SteadyBannerSlot::panel() {
    if (m_panel)
        return m_panel;
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea*>(ancestor)) {
            m_panel = ancestor;
            m_panel->installEventFilter(this);
            return m_panel;
        }
    }
    return window();
}

bool SteadyBannerSlot::pointerOverPanel() {
    QWidget* area = panel();
    return area && area->isVisible() && area->rect().contains(area->mapFromGlobal(QCursor::pos()));
}

int SteadyBannerSlot::bannerHeight() const {
    if (m_banner->isHidden())
        return 0;
    const int height =
        m_banner->hasHeightForWidth() ? m_banner->heightForWidth(width()) : m_banner->sizeHint().height();
    return std::max(height, m_banner->minimumSizeHint().height());
}

void SteadyBannerSlot::settle() {
    if (m_settling || !m_host)
        return;
    m_settling = true;
    const int wanted = bannerHeight();
    const bool overPanel = pointerOverPanel();
    if (!overPanel)
        takeHeight(wanted);
    const bool waits = overPanel && wanted > m_kept;
    if (waits && !m_pointerWatch->isActive())
        m_pointerWatch->start();
    else if (!waits)
        m_pointerWatch->stop();
    placeBanner();
    m_settling = false;
}

void SteadyBannerSlot::placeBanner() {
    if (!m_host)
        return;
    if (!m_banner->isHidden() && m_host->isAncestorOf(this)) {
        const QPoint top = mapTo(m_host, QPoint(0, m_gap));
        const int height = bannerHeight();
        // Seen at once, whole: where the room held is too small it is drawn over what lies below, on
        // the panel's ground, until it has its room. It takes the clicks where it is drawn, as any
        // control does: one passed on to a row hidden under it would act on what the user cannot see,
        // and its own close button would take none.
        m_banner->setGeometry(top.x(), top.y(), width(), height);
        m_banner->raise();
    }
}

void SteadyBannerSlot::paintGround() {
    // The surface's colour, made opaque: the surface itself lets the window's ground through a little.
    QColor ground =
        CorvaneTheme::color(CorvaneTheme::Colour::raised, CorvaneTheme::isDark(m_banner->palette()));
    ground.setAlphaF(1.0f);
    QPainter painter(m_banner);
    painter.fillRect(m_banner->rect(), ground);
}

void SteadyBannerSlot::takeHeight(int height) {
    if (height == m_kept)
        return;
    m_kept = height;
    setFixedHeight(m_kept > 0 ? m_gap + m_kept : 0);
}

void SteadyBannerSlot::settleLater() {
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_settleQueued = false;
        settle();
    });
}

} // namespace corvane
