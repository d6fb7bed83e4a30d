#include "Kit/PopupPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {

PopupSide opposite(PopupSide side) {
    switch (side) {
    case PopupSide::trailing:
        return PopupSide::leading;
    case PopupSide::leading:
        return PopupSide::trailing;
    case PopupSide::below:
        return PopupSide::above;
    case PopupSide::above:
        return PopupSide::below;
    }
    return side;
}

// The room between the anchor and the area's edge on `side`.
int roomOn(PopupSide side, const QRect& anchor, const QRect& area, int gap) {
    switch (side) {
    case PopupSide::trailing:
        return area.right() - anchor.right() - gap;
    case PopupSide::leading:
        return anchor.left() - area.left() - gap;
    case PopupSide::below:
        return area.bottom() - anchor.bottom() - gap;
    case PopupSide::above:
        return anchor.top() - area.top() - gap;
    }
    return 0;
}

// Slides `start` so that [start, start + length) lies inside [low, high]; longer than that, it starts at low.
int slid(int start, int length, int low, int high) {
    return std::clamp(start, low, std::max(low, high - length + 1));
}

class Replacer : public QObject {
public:
    Replacer(QWidget* popup, QWidget* anchor, const PopupAnchoring& anchoring, const QRect& anchorRect)
        : QObject(popup), m_popup(popup), m_anchor(anchor), m_anchoring(anchoring), m_anchorRect(anchorRect) {
        setObjectName(name());
        popup->installEventFilter(this);
    }

    static QString name() { return QStringLiteral("popupPlacement"); }

    void place() {
        if (!m_anchor)
            return;
        const QRect local = m_anchorRect.isEmpty() ? m_anchor->rect() : m_anchorRect;
        const QRect anchor(m_anchor->mapToGlobal(local.topLeft()), local.size());
        const QScreen* screen = QGuiApplication::screenAt(anchor.center());
        if (!screen)
            screen = m_anchor->screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        m_popup->move(popupPosition(m_popup->frameGeometry().size(), anchor, m_anchoring, area));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_popup && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    QWidget* m_popup;
    QPointer<QWidget> m_anchor;
    PopupAnchoring m_anchoring;
    QRect m_anchorRect;
};

} // namespace

QPoint popupPosition(const QSize& size, const QRect& anchor, const PopupAnchoring& anchoring,
                     const QRect& area) {
    const bool beside = anchoring.side == PopupSide::trailing || anchoring.side == PopupSide::leading;
    const int extent = beside ? size.width() : size.height();
    PopupSide side = anchoring.side;
    if (roomOn(side, anchor, area, anchoring.gap) < extent) {
        const PopupSide other = opposite(side);
        const int otherRoom = roomOn(other, anchor, area, anchoring.gap);
        if (otherRoom >= extent || otherRoom > roomOn(side, anchor, area, anchoring.gap))
            side = other;
    }
    QPoint position;
    switch (side) {
    case PopupSide::trailing:
        position = {anchor.right() + 1 + anchoring.gap, anchor.top()};
        break;
    case PopupSide::leading:
        position = {anchor.left() - anchoring.gap - size.width(), anchor.top()};
        break;
    case PopupSide::below:
    case PopupSide::above: {
        const int x =
            anchoring.alignment == PopupAlignment::start ? anchor.left() : anchor.right() + 1 - size.width();
        const int y = side == PopupSide::below ? anchor.bottom() + 1 + anchoring.gap
                                               : anchor.top() - anchoring.gap - size.height();
        position = {x, y};
        break;
    }
    }
    return {slid(position.x(), size.width(), area.left(), area.right()),
            slid(position.y(), size.height(), area.top(), area.bottom())};
}

void placePopup(QWidget* popup, QWidget* anchor, const PopupAnchoring& anchoring, const QRect& anchorRect) {
    // A popup placed again (a second opening) keeps one follower, the newest anchor's.
    for (QObject* earlier : popup->findChildren<QObject*>(Replacer::name(), Qt::FindDirectChildrenOnly))
        delete earlier;
    popup->adjustSize();
    auto* replacer = new Replacer(popup, anchor, anchoring, anchorRect);
    replacer->place();
}

} // namespace corvane
