/*
 * Paints an outline row from the node behind its index: highlight, symbol, a header's count,
 * title, then subtitle. The space is shared out from both ends, with x moving right past what is
 * drawn and right moving left past the count. The title takes its width before the subtitle, which
 * gets what remains.
 */
#include "GitPanel/BridgeGitOutlineRowDelegate.h"

#include "GitPanel/GitOutlineTreeModel.h"
#include "GitPanel/GitPanelColours.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"

#include <QPainter>

namespace corvane {

namespace {

constexpr int symbolSize = 13;

const GitOutlineNode* nodeOf(const QModelIndex& index) {
    // An index from another kind of model, such as a proxy, gives null, and the callers then draw
    // and highlight nothing.
    const auto* model = qobject_cast<const GitOutlineTreeModel*>(index.model());
    return model ? model->nodeAt(index) : nullptr;
}

} // namespace

BridgeGitOutlineRowDelegate::BridgeGitOutlineRowDelegate(QWidget* view, std::function<QString()> composerID)
    : QStyledItemDelegate(view), m_view(view), m_composerID(std::move(composerID)) {}

bool BridgeGitOutlineRowDelegate::isHighlighted(const QModelIndex& index) const {
    const GitOutlineNode* node = nodeOf(index);
    if (!node || node->kind == GitOutlineNode::Kind::header)
        return false;
    if (node->highlighted)
        return true;
    // Hovering and an open composer light up branch rows alone; other rows depend on the node's
    // own flag. The composer id is asked for at each call, so a change shows at the next repaint,
    // and an empty function is skipped.
    return node->kind == GitOutlineNode::Kind::branch &&
           (m_hovered == index || (m_composerID && m_composerID() == node->id));
}

QSize BridgeGitOutlineRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {120, 24};
}

void BridgeGitOutlineRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const GitOutlineNode* node = nodeOf(index);
    if (!node)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect;
    const QColor accent = GitPanelColours::accent(m_view);
    const QColor secondary = GitPanelColours::secondaryInk(m_view);
    const bool isHeader = node->kind == GitOutlineNode::Kind::header;

    if (isHighlighted(index)) {
        painter->setPen(QPen(CorvaneTheme::withOpacity(accent, 0.45), 1));
        painter->setBrush(CorvaneTheme::withOpacity(accent, 0.15));
        painter->drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(QRectF(area.left(), area.top() + 4, 3, area.height() - 8), 1.5, 1.5);
    }

    // Headers keep the secondary colour whatever tint their node carries.
    QColor tint = secondary;
    if (!isHeader) {
        switch (node->tint) {
        case GitOutlineNode::Tint::accent:
            tint = accent;
            break;
        case GitOutlineNode::Tint::orange:
            tint = GitPanelColours::systemOrange(m_view);
            break;
        case GitOutlineNode::Tint::secondaryInk:
            break;
        }
    }
    int x = area.left() + 4;
    // The symbol sits 1 pixel inside a 16 pixel slot. In a row of 24 starting at 0 the centre is
    // 11, so the symbol begins at 5 and ends before 18. The device pixel ratio is passed so the
    // pixmap can suit the screen's scale.
    painter->drawPixmap(QRect(x + 1, area.center().y() - symbolSize / 2, symbolSize, symbolSize),
                        SymbolIcons::pixmap(node->symbol, tint, symbolSize, m_view->devicePixelRatioF()));
    x += 16 + 6;

    int right = area.right() - 4;
    // A missing count and a zero both draw nothing, which leaves the full width to the title.
    if (isHeader && node->count && *node->count >= 1) {
        const QFont countFont = Typography::font(10, Typography::Weight::semibold);
        const QString text = QString::number(*node->count);
        const int width = QFontMetrics(countFont).horizontalAdvance(text);
        painter->setFont(countFont);
        painter->setPen(secondary);
        painter->drawText(QRect(right - width, area.top(), width, area.height()), Qt::AlignVCenter, text);
        // Moves the right edge in so the title stops 6 pixels short of the count.
        right -= width + 6;
    }

    const QFont titleFont =
        Typography::font(12, isHeader ? Typography::Weight::semibold : Typography::Weight::regular);
    const QFontMetrics titleMetrics(titleFont);
    const int available = std::max(0, right - x);
    // The title takes its natural width plus 2 pixels of slack, up to what is free. With x at 30,
    // right at 200 and a title of 90, it takes 92 and the subtitle starts at 128 with 72 left.
    const int titleWidth = std::min(titleMetrics.horizontalAdvance(node->title) + 2, available);
    painter->setFont(titleFont);
    painter->setPen(GitPanelColours::ink(m_view));
    painter->drawText(QRect(x, area.top(), titleWidth, area.height()), Qt::AlignVCenter,
                      titleMetrics.elidedText(node->title, Qt::ElideMiddle, titleWidth));
    x += titleWidth + 6;
    // A title that used up the space leaves x beyond right, and the subtitle is dropped instead of
    // drawn with a negative width.
    if (!node->subtitle.isEmpty() && right > x) {
        const QFont subtitleFont = Typography::font(11);
        painter->setFont(subtitleFont);
        painter->setPen(secondary);
        painter->drawText(QRect(x, area.top(), right - x, area.height()), Qt::AlignVCenter,
                          QFontMetrics(subtitleFont).elidedText(node->subtitle, Qt::ElideMiddle, right - x));
    }
    painter->restore();
}

} // namespace corvane
