/*
 * Paints the rows of the changes list and sets their heights, both by the row type the model
 * reports. paint first draws the keyboard highlight, then handles clean rows and header rows, each
 * with its own return, so the rest of it concerns changed files only. A change row is filled from
 * both ends: the symbol takes the left, the code badge the right, and the name and then the
 * directory share what remains between them. Selection is read from the model, while the hovered
 * row is handed in through setHovered.
 */
#include "GitPanel/BridgeGitChangeRowDelegate.h"

#include "Git/BridgeGitEnums.h"
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/GitPanelColours.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

using RowType = BridgeGitChangesModel::RowType;

// The colour serves three times in paint: for the symbol, for the badge's tint and as the starting
// hue of the badge's letter.
struct KindLook {
    QString symbol;
    QColor colour;
};

// Modified leaves the switch and shares the final return with values outside the enum, which can
// occur because paint casts a plain integer. With no default label, compilers can warn when a new
// kind is not handled.
KindLook kindLook(BridgeGitChangeKind kind, const QWidget* view) {
    switch (kind) {
    case BridgeGitChangeKind::added:
    case BridgeGitChangeKind::untracked:
        return {QStringLiteral("plus.circle"), GitPanelColours::systemGreen(view)};
    case BridgeGitChangeKind::deleted:
        return {QStringLiteral("minus.circle"), GitPanelColours::systemRed(view)};
    case BridgeGitChangeKind::renamed:
    case BridgeGitChangeKind::copied:
        return {QStringLiteral("arrow.triangle.2.circlepath"), GitPanelColours::accent(view)};
    case BridgeGitChangeKind::conflicted:
        return {QStringLiteral("exclamationmark.triangle"), GitPanelColours::systemOrange(view)};
    case BridgeGitChangeKind::modified:
        break;
    }
    return {QStringLiteral("doc.text"), GitPanelColours::accent(view)};
}

QString headerSymbol(RowType type) {
    switch (type) {
    case RowType::group:
        return QStringLiteral("tray.full");
    default:
        return QStringLiteral("folder");
    }
}

constexpr int symbolSize = 13;
// Opacity assumed for the keyboard row when the badge letter's shade is chosen. paintKeyboardRow
// draws that row without being given this value, so a change of its tint has to be repeated here.
constexpr double kCurrentTint = 0.12;

} // namespace

// The view is the parent and also the source of the colours and the pixel ratio, so paint cannot
// do without it.
BridgeGitChangeRowDelegate::BridgeGitChangeRowDelegate(QWidget* view)
    : QStyledItemDelegate(view), m_view(view) {}

// Only stores the index; the caller has to repaint the row that was left and the one that was
// entered. An invalid index ends the hover, as painted rows have valid ones.
void BridgeGitChangeRowDelegate::setHovered(const QModelIndex& index) {
    m_hovered = index;
}

// The width is only nominal, since paint works from the rectangle it is given. The count capsule
// and the code badge are 16 pixels high, which leaves 6 to spare in the lowest row of 22.
QSize BridgeGitChangeRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto type = RowType(index.data(BridgeGitChangesModel::RowTypeRole).toInt());
    const int height = type == RowType::change ? 22 : (type == RowType::clean ? 26 : 24);
    return {120, height};
}

void BridgeGitChangeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    // The painter is shared with the other rows, so every way out of this function has to call
    // restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect;
    const auto type = RowType(index.data(BridgeGitChangesModel::RowTypeRole).toInt());
    const QColor ink = GitPanelColours::ink(m_view);
    const QColor secondary = GitPanelColours::secondaryInk(m_view);
    const QColor accent = GitPanelColours::accent(m_view);
    const qreal ratio = m_view->devicePixelRatioF();
    // Rows are buttons, not a selection: the keyboard's current row is outlined and tinted, as in the
    // Files tree, under whatever the row draws for its selection.
    const bool current = option.state.testFlag(QStyle::State_HasFocus);
    if (current)
        CorvaneTheme::paintKeyboardRow(*painter, QRectF(area).adjusted(0, 1, -2, -1), m_view);

    if (type == RowType::clean) {
        painter->setFont(Typography::font(12));
        painter->setPen(secondary);
        painter->drawText(area.adjusted(7, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data().toString());
        painter->restore();
        return;
    }

    if (type != RowType::change) {
        const QRect symbolRect(area.left() + 2, area.center().y() - symbolSize / 2, symbolSize, symbolSize);
        painter->drawPixmap(symbolRect, SymbolIcons::pixmap(headerSymbol(type), accent, symbolSize, ratio));
        const qlonglong count = index.data(BridgeGitChangesModel::CountRole).toLongLong();
        // The right limit of the title, moved left when a count is drawn. In a row 300 pixels wide
        // from 0 it starts at 295; a count 14 pixels wide makes a capsule of 26, from 269 to 295,
        // and the limit becomes 263. The title then runs from 21 to 263. A count of zero, or none
        // from the model, draws no capsule.
        int right = area.right() - 4;
        if (count > 0) {
            const QFont countFont = Typography::font(10, Typography::Weight::bold);
            const QString text = QString::number(count);
            const int width = QFontMetrics(countFont).horizontalAdvance(text) + 12;
            const QRectF capsule(right - width, area.center().y() - 8, width, 16);
            painter->setPen(Qt::NoPen);
            painter->setBrush(GitPanelColours::raised(m_view));
            painter->drawRoundedRect(capsule, 8, 8);
            painter->setFont(countFont);
            painter->setPen(secondary);
            painter->drawText(capsule, Qt::AlignCenter, text);
            right -= width + 6;
        }
        painter->setFont(Typography::font(11, Typography::Weight::bold));
        painter->setPen(ink);
        const QRect title(symbolRect.right() + 7, area.top(), right - symbolRect.right() - 7, area.height());
        painter->drawText(
            title, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, title.width()));
        painter->restore();
        return;
    }

    const bool selected = index.data(BridgeGitChangesModel::SelectedRole).toBool();
    const bool hovering = m_hovered == index;
    // The half-pixel inset puts the one-pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    const QRectF fill = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected || hovering) {
        painter->setPen(selected ? QPen(CorvaneTheme::withOpacity(accent, 0.48), 1) : Qt::NoPen);
        painter->setBrush(CorvaneTheme::withOpacity(accent, selected ? 0.16 : 0.07));
        painter->drawRoundedRect(fill, 5, 5);
    }
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(QRectF(area.left(), area.top() + 4, 3, area.height() - 8), 1.5, 1.5);
    }

    const auto kind = BridgeGitChangeKind(index.data(BridgeGitChangesModel::KindRole).toInt());
    const KindLook look = kindLook(kind, m_view);
    // x is the left end of the free space and moves right with each part. In a row that starts at
    // 0 the symbol is drawn at 7 and the name begins at 28.
    int x = area.left() + 6;
    painter->drawPixmap(QRect(x + 1, area.center().y() - symbolSize / 2, symbolSize, symbolSize),
                        SymbolIcons::pixmap(look.symbol, look.colour, symbolSize, ratio));
    x += 16 + 6;

    const QString code = index.data(BridgeGitChangesModel::CodeRole).toString();
    const QFont badgeFont = Typography::font(10, Typography::Weight::bold);
    // Measured before the name is laid out, because the badge keeps its full width and the name
    // has to give way.
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(code) + 8;
    const QRectF badge(area.right() - 4 - badgeWidth, area.center().y() - 8, badgeWidth, 16);
    painter->setPen(Qt::NoPen);
    painter->setBrush(CorvaneTheme::withOpacity(look.colour, 0.14));
    painter->drawRoundedRect(badge, 4, 4);
    painter->setFont(badgeFont);
    // The letter keeps its kind's hue, in the shade that reads on the badge's tint, and on the row's
    // own tint under it when the row is selected.
    QColor letter = GitPanelColours::readableOnTint(m_view, look.colour, look.colour, {0.14});
    const double rowTint = selected ? 0.16 : 0.07;
    // The opacities follow the order of painting: keyboard row, row fill, badge. A selected
    // current row gives 0.12, 0.16 and 0.14, a merely hovered one 0.07 and 0.14. A row in none of
    // these states keeps the first shade.
    if (current && (selected || hovering))
        letter = GitPanelColours::readableOnTint(m_view, letter, accent, {kCurrentTint, rowTint, 0.14});
    else if (current)
        letter = GitPanelColours::readableOnTint(m_view, letter, accent, {kCurrentTint, 0.14});
    else if (selected || hovering)
        letter = GitPanelColours::readableOnTint(m_view, letter, accent, {rowTint, 0.14});
    painter->setPen(letter);
    painter->drawText(badge, Qt::AlignCenter, code);

    const int textRight = int(badge.left()) - 6;
    const QFont nameFont = Typography::font(12);
    const QFontMetrics nameMetrics(nameFont);
    const QString name = index.data().toString();
    // The name comes before the directory. With x at 28 and the limit at 250, a name of 100 pixels
    // takes 102 and leaves the directory 114, starting at 136. A name of 300 is cut to 222, x
    // passes the limit and the directory is left out. The lower bound of 0 keeps the width from
    // going negative in a very narrow view.
    const int nameWidth = std::min(nameMetrics.horizontalAdvance(name) + 2, std::max(0, textRight - x));
    painter->setFont(nameFont);
    painter->setPen(ink);
    painter->drawText(QRect(x, area.top(), nameWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      nameMetrics.elidedText(name, Qt::ElideRight, nameWidth));
    x += nameWidth + 6;

    const QString directory = index.data(BridgeGitChangesModel::DirectoryRole).toString();
    if (!directory.isEmpty() && textRight > x) {
        const QFont folderFont = Typography::font(11);
        painter->setFont(folderFont);
        painter->setPen(secondary);
        painter->drawText(QRect(x, area.top(), textRight - x, area.height()),
                          Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(folderFont).elidedText(directory, Qt::ElideMiddle, textRight - x));
    }
    painter->restore();
}

} // namespace corvane
