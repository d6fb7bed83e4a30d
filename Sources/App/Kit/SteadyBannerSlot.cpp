#include "Kit/SteadyBannerSlot.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <functional>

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

// The rows of an item view that meet `area`, each whole and as wide as the view shows it: a row is what a
// person reads as one thing, though the view paints it. `shown` is the viewport's visible part, both in
// the host's coordinates. A row is looked for at a few places across, for views whose columns leave
// gaps.
void addRows(QAbstractItemView* view, QWidget* host, const QRect& shown, const QRect& area,
             QList<QRect>& pieces) {
    const QRect across = shown & area;
    if (across.isEmpty())
        return;
    const QPoint origin = view->viewport()->mapTo(host, QPoint(0, 0));
    constexpr int kProbes = 5;
    for (int y = across.top(); y <= across.bottom();) {
        QModelIndex index;
        for (int probe = 0; probe < kProbes && !index.isValid(); ++probe) {
            const int x = shown.left() + shown.width() * (2 * probe + 1) / (2 * kProbes);
            index = view->indexAt(QPoint(x, y) - origin);
        }
        const QRect cell = index.isValid() ? view->visualRect(index).translated(origin) : QRect();
        if (cell.isEmpty() || cell.top() > y || cell.bottom() < y) {
            ++y;
            continue;
        }
        pieces.append(QRect(shown.left(), cell.top(), shown.width(), cell.height()) & shown);
        y = cell.bottom() + 1;
    }
}

// The pieces of what lies in `parent` that meet `area` (host coordinates), each whole as far as its
// ancestors show it: the rows of item views, and the widgets that hold no other. A container is not a
// piece: its own drawing is a frame or a ground, which may go on under the banner's edge without
// reading as cut.
void addPieces(QWidget* parent, QWidget* host, const QRect& clip, const QRect& area,
               const std::function<bool(const QWidget*)>& ours, QList<QRect>& pieces) {
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden() || ours(child))
            continue;
        const QRect shown = QRect(child->mapTo(host, QPoint(0, 0)), child->size()) & clip;
        if (!shown.intersects(area))
            continue;
        if (auto* view = qobject_cast<QAbstractItemView*>(child)) {
            const QRect port(view->viewport()->mapTo(host, QPoint(0, 0)), view->viewport()->size());
            addRows(view, host, port & shown, area, pieces);
            continue;
        }
        const bool holdsOthers = std::ranges::any_of(child->children(), [](const QObject* grandchild) {
            const auto* widget = qobject_cast<const QWidget*>(grandchild);
            return widget && !widget->isWindow() && !widget->isHidden();
        });
        if (holdsOthers)
            addPieces(child, host, shown, area, ours, pieces);
        else
            pieces.append(shown);
    }
}

} // namespace

SteadyBannerSlot::SteadyBannerSlot(QWidget* banner, QWidget* host, int gap, QWidget* parent)
    : QWidget(parent), m_banner(banner), m_cover(new BannerCover(host)), m_host(host), m_gap(gap) {
    setObjectName(banner->objectName() + QStringLiteral("Slot"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    m_banner->setParent(host);
    m_cover->setObjectName(banner->objectName() + QStringLiteral("Cover"));
    m_cover->hide();
    m_banner->installEventFilter(this);
    // What follows the banner can change under it while it lies there (rows come, a section opens):
    // the host lays itself out again, and the cover follows.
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

// The banner follows at once; the cover again once the layout that moved the slot has placed what
// follows it too.
void SteadyBannerSlot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    settle();
    settleLater();
}

void SteadyBannerSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    settle();
    settleLater();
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
        m_cover->setGeometry(coverArea(wanted));
        m_cover->stackUnder(m_banner);
    }
    m_cover->setVisible(covering);
    m_settling = false;
}

// The banner's place with the gap above it, grown until it cuts nothing it lies over: a row or a line of
// text that runs on under the banner's edge would leave a sliver of itself there (the foot of a
// descender, one pixel under the frame) that reads as a flaw of the banner. So the ground goes on to the
// end of each piece it meets, and over the whole width of each, which a banner set in from the column's
// edges would otherwise leave showing beside it. Growing may meet further pieces; it stops when it meets
// none it does not already hold.
QRect SteadyBannerSlot::coverArea(int bannerHeight) const {
    const auto ours = [this](const QWidget* widget) {
        return widget == m_banner || qobject_cast<const SteadyBannerSlot*>(widget) ||
               dynamic_cast<const BannerCover*>(widget);
    };
    QRect area(mapTo(m_host, QPoint(0, 0)), QSize(width(), m_gap + bannerHeight));
    for (;;) {
        QList<QRect> pieces;
        addPieces(m_host, m_host, m_host->rect(), area, ours, pieces);
        QRect grown = area;
        for (const QRect& piece : pieces)
            grown |= piece;
        if (grown == area)
            return area;
        area = grown;
    }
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
