#include "Kit/SteadyBannerSlot.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

// Kept on the scroll area's column, so that every slot in it gives back the room made at its end once:
// the column's least height, and the scroll bar's policy, from before any room was made.
constexpr char kRoomBase[] = "steadyBannerRoomBase";
constexpr char kBarPolicy[] = "steadyBannerBarPolicy";
// How often a waiting banner looks where the pointer is: well under the time a person takes to aim.
constexpr std::chrono::milliseconds kPointerWatchInterval{60};

// What a change of the slot's height asks of the layouts between it and the scroll area, done now: the
// panel's scroll range must know the column's new height before it is scrolled, and nothing may be
// drawn in between.
void layOutNow(QAbstractScrollArea* area) {
    // Each pass lays out one level more, from the slot's column outwards.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &request);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

SteadyBannerSlot::SteadyBannerSlot(QWidget* banner, QWidget* host, int gap, QWidget* parent)
    : QWidget(parent), m_banner(banner), m_host(host), m_gap(gap), m_pointerWatch(new QTimer(this)) {
    setObjectName(banner->objectName() + QStringLiteral("Slot"));
    m_pointerWatch->setInterval(kPointerWatchInterval);
    connect(m_pointerWatch, &QTimer::timeout, this, [this] {
        if (!pointerOverPanel() || pointerBelow())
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

bool SteadyBannerSlot::pointerBelow() const {
    return QCursor::pos().y() >= mapToGlobal(QPoint(0, height())).y();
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
    const bool waits = pointerOverPanel() && wanted > m_kept && !pointerBelow();
    if (!pointerOverPanel()) {
        takeHeight(wanted);
        giveBackRoom();
    } else if (wanted > m_kept && !waits) {
        growAbovePointer(wanted);
    }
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
        m_banner->setGeometry(top.x(), top.y(), width(), std::min(bannerHeight(), m_kept));
        m_banner->raise();
    }
}

void SteadyBannerSlot::takeHeight(int height) {
    if (height == m_kept)
        return;
    m_kept = height;
    setFixedHeight(m_kept > 0 ? m_gap + m_kept : 0);
}

void SteadyBannerSlot::growAbovePointer(int height) {
    auto* area = qobject_cast<QAbstractScrollArea*>(panel());
    // Where everything is now, as the pointer sees it: a column just built anew may not be laid out yet.
    if (area)
        layOutNow(area);
    const int edge = mapToGlobal(QPoint(0, this->height())).y();
    auto* scrollArea = qobject_cast<QScrollArea*>(area);
    QWidget* column = scrollArea ? scrollArea->widget() : nullptr;
    // Decided before the banner takes its height, which may be what makes the column scroll: a column
    // that did not scroll shows no scroll bar until the pointer has left, since one that came would
    // narrow everything under the pointer, above the banner as below it.
    if (column && !column->property(kRoomBase).isValid()) {
        column->setProperty(kRoomBase, column->minimumHeight());
        column->setProperty(kBarPolicy, int(area->verticalScrollBarPolicy()));
        if (area->verticalScrollBar()->maximum() == 0)
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    takeHeight(height);
    // Above the slot's lower edge, the pointer is not on anything that follows it.
    if (!area || !isVisible() || QCursor::pos().y() < edge)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    // A few rounds at most: the room made at the column's end lays it out again.
    for (int round = 0; round < 3; ++round) {
        layOutNow(area);
        const int shift = mapToGlobal(QPoint(0, this->height())).y() - edge;
        if (shift == 0)
            return;
        const int missing = bar->value() + shift - bar->maximum();
        if (shift > 0 && missing > 0 && column) {
            // Room at the column's end to scroll into, given back once the pointer has left.
            column->setMinimumHeight(column->height() + missing);
            continue;
        }
        bar->setValue(bar->value() + shift);
    }
}

void SteadyBannerSlot::giveBackRoom() {
    auto* area = qobject_cast<QScrollArea*>(m_panel.data());
    QWidget* column = area ? area->widget() : nullptr;
    if (!column || !column->property(kRoomBase).isValid())
        return;
    column->setMinimumHeight(column->property(kRoomBase).toInt());
    area->setVerticalScrollBarPolicy(Qt::ScrollBarPolicy(column->property(kBarPolicy).toInt()));
    column->setProperty(kRoomBase, QVariant());
    column->setProperty(kBarPolicy, QVariant());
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
