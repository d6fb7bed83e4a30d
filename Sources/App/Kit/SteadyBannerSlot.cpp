#include "Kit/SteadyBannerSlot.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

// Painted by hand: a style sheet around it would take a filled background's colour away.
class BannerCover : public QWidget {
public:
    using QWidget::QWidget;
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

} // namespace

SteadyBannerSlot::SteadyBannerSlot(QWidget* banner, QWidget* host, int gap, QWidget* parent)
    : QWidget(parent), m_banner(banner), m_cover(new BannerCover(host)), m_host(host), m_gap(gap) {
    setObjectName(banner->objectName() + QStringLiteral("Slot"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    m_banner->setParent(host);
    m_cover->hide();
    m_banner->installEventFilter(this);
    settle();
}

bool SteadyBannerSlot::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest:
        if (watched == m_banner)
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

void SteadyBannerSlot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    settle();
}

void SteadyBannerSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    settle();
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

void SteadyBannerSlot::setCoverColour(const QColor& colour) {
    // Whole: what lies under the banner must not show through it, even where the panel's own colour is
    // a little translucent over the window.
    static_cast<BannerCover*>(m_cover)->colour = QColor(colour.red(), colour.green(), colour.blue());
    m_cover->update();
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
    if (!pointerOverPanel() && wanted != m_kept) {
        m_kept = wanted;
        setFixedHeight(m_kept > 0 ? m_gap + m_kept : 0);
    }
    const bool placed = !m_banner->isHidden() && m_host->isAncestorOf(this);
    if (placed) {
        const QPoint top = mapTo(m_host, QPoint(0, m_gap));
        m_banner->setGeometry(top.x(), top.y(), width(), wanted);
        m_banner->raise();
    }
    // Over what follows it while the slot is short of its height, on a ground of the panel's colour.
    const bool covering = placed && wanted > m_kept;
    if (covering) {
        m_cover->setGeometry(m_banner->geometry());
        m_cover->stackUnder(m_banner);
    }
    m_cover->setVisible(covering);
    m_settling = false;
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
