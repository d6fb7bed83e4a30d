/*
 * Paints a commit row from the model's layout list rather than through the model's data roles.
 * paint works in layers: selection background, graph slice, selection bar, then text and chips to
 * the right of the graph. The text is placed top down, with y carrying the position from the title
 * line to the author line to the chips. Selection and merge base come from the model's stored ids,
 * not from the view's own selection state.
 */
#include "GitPanel/BridgeGitCommitRowDelegate.h"

#include "GitPanel/BridgeGitCommitGraphCanvas.h"
#include "GitPanel/BridgeGitCommitListModel.h"
#include "GitPanel/GitPanelColours.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QLocale>
#include <QPainter>

namespace corvane {

namespace {

// Caps the ref names alone; the merge-base and merge chips come on top, so a row can carry up to
// five.
constexpr int chipLimit = 3;

// A capsule chip at (x, y); returns its width.
int drawChip(QPainter* painter, int x, int y, const QString& text, const QColor& colour, int maximumWidth) {
    const QFont font = Typography::font(9, Typography::Weight::bold);
    const QFontMetrics metrics(font);
    // The capsule adds 10 pixels around the text, so that much is taken off the limit first: a
    // maximum of 50 leaves at most 40 for the text. The outer max keeps the width from going
    // negative when no room is left.
    const int textWidth = std::min(metrics.horizontalAdvance(text) + 2, std::max(0, maximumWidth - 10));
    const QRectF capsule(x, y, textWidth + 10, metrics.height() + 4);
    painter->setPen(Qt::NoPen);
    painter->setBrush(CorvaneTheme::withOpacity(colour, 0.12));
    painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(capsule, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideMiddle, textWidth));
    return int(capsule.width());
}

} // namespace

BridgeGitCommitRowDelegate::BridgeGitCommitRowDelegate(const BridgeGitCommitListModel* model, QWidget* view)
    : QStyledItemDelegate(view), m_model(model), m_view(view) {}

QSize BridgeGitCommitRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The height has to equal the graph's row pitch, because paint places the graph by multiplying
    // that pitch by the row number.
    return {200, int(CommitGraphMetrics::rowPitch)};
}

QString BridgeGitCommitRowDelegate::authorLine(const BridgeGitCommit& commit) {
    QString line = commit.authorName.isEmpty() ? commit.authorEmail : commit.authorName;
    // The date is optional; without one the line is just the name, or the email when the name is
    // empty.
    if (commit.authoredAt)
        line += QStringLiteral(" \u00b7 ") +
                QLocale().toString(commit.authoredAt->toLocalTime(), QLocale::ShortFormat);
    return line;
}

void BridgeGitCommitRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const auto& rows = m_model->rows();
    const int i = index.row();
    if (i < 0 || i >= rows.size())
        return;
    const QRect area = option.rect;
    const BridgeGitCommit& commit = rows.at(i).commit;
    const bool selected = m_model->selectedCommitID() == commit.id;
    const QColor accent = GitPanelColours::accent(m_view);
    const QColor secondary = GitPanelColours::secondaryInk(m_view);

    painter->save();
    // Stays in force until the last restore, so graph bands and wrapped chips cannot spill into
    // neighbouring rows.
    painter->setClipRect(area);
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(QPen(CorvaneTheme::withOpacity(accent, 0.55), 1));
        painter->setBrush(CorvaneTheme::withOpacity(accent, 0.15));
        painter->drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }

    // The graph in the row's own coordinates: the canvas drawn with row i at this row's top.
    painter->save();
    // Moves the canvas origin up by the rows above this one. With a pitch of 76, row 3 shifts it
    // 228 pixels above the row's top, so what the canvas draws for row 3 lands here.
    painter->translate(area.left() + 5, area.top() - CommitGraphMetrics::rowPitch * i);
    // Starts one row early for the band that enters from above; row 0 has no such neighbour.
    BridgeGitCommitGraphCanvas::render(*painter, rows, std::max(0, i - 1), i, m_model->selectedCommitID(),
                                       m_view);
    painter->restore();

    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(QRectF(area.left(), area.top() + 5, 3, area.height() - 10), 2, 2);
    }

    // The graph width belongs to the whole list, not to this row, so the text of the rows lines up
    // in one column. Rounding up keeps a fractional width from running under the text.
    const int left = area.left() + 5 + int(std::ceil(m_model->graphWidth())) + 8;
    const int right = area.right() - 5;
    int y = area.top() + 5;

    const QFont smallId = Typography::monospaced(10);
    const int idWidth = QFontMetrics(smallId).horizontalAdvance(commit.abbreviatedID);
    const QFont titleFont = Typography::font(11, Typography::Weight::semibold);
    const QFontMetrics titleMetrics(titleFont);
    const QString title = commit.subject.isEmpty() ? commit.abbreviatedID : commit.subject;
    painter->setFont(titleFont);
    painter->setPen(GitPanelColours::ink(m_view));
    // The id keeps its full width and the title gives way. With left 60, right 300 and an id of
    // 50, the title gets 185 pixels; in a very narrow row it gets 0.
    const int titleWidth = std::max(0, right - idWidth - 5 - left);
    painter->drawText(QRect(left, y, titleWidth, titleMetrics.height()), Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));
    painter->setFont(smallId);
    painter->setPen(secondary);
    painter->drawText(QRect(right - idWidth, y, idWidth, titleMetrics.height()), Qt::AlignVCenter,
                      commit.abbreviatedID);
    y += titleMetrics.height() + 4;

    const QFont authorFont = Typography::font(10);
    const QFontMetrics authorMetrics(authorFont);
    painter->setFont(authorFont);
    painter->drawText(QRect(left, y, right - left, authorMetrics.height()), Qt::AlignVCenter,
                      authorMetrics.elidedText(authorLine(commit), Qt::ElideRight, right - left));
    y += authorMetrics.height() + 4;

    // Chips wrap like the flow layout; whatever passes the row's bottom is clipped.
    QList<std::pair<QString, QColor>> chips;
    // QList::first must not be asked for more than the list holds, hence the min.
    for (const QString& name : commit.refNames.first(std::min<qsizetype>(chipLimit, commit.refNames.size())))
        chips.append({name, accent});
    if (m_model->mergeBaseCommitID() == commit.id)
        chips.append({localizedText(QStringLiteral("inspector.git.flow.mergeBase")), QColor(175, 82, 222)});
    if (commit.parentIDs.size() >= 2)
        chips.append({localizedText(QStringLiteral("inspector.git.flow.merge")),
                      GitPanelColours::systemOrange(m_view)});
    int x = left;
    const int chipHeight = QFontMetrics(Typography::font(9, Typography::Weight::bold)).height() + 4;
    for (const auto& [text, colour] : chips) {
        // Leaves out the 2 pixels of slack drawChip adds. A chip that just fits loses some of that
        // slack to the maximum passed below, but none of its text.
        const int width =
            QFontMetrics(Typography::font(9, Typography::Weight::bold)).horizontalAdvance(text) + 10;
        // The first chip on a line stays there even when it is too wide, and drawChip cuts its
        // text; wrapping it would only leave a blank line. With left 60 and right 300, a chip of
        // 70 at x 250 would end at 320, so it moves down.
        if (x > left && x + width > right) {
            x = left;
            y += chipHeight + 4;
        }
        x += drawChip(painter, x, y, text, colour, right - x) + 4;
    }
    painter->restore();
}

} // namespace corvane
