/*
 * Lays a parsed diff out as rows in content coordinates, paints the ones in view and floats a
 * small set of reused buttons over the hunk bars. Setting a diff, actions, size, palette or font
 * leads to relayout, which fills the `tops` table, sets the scroll ranges and then places the
 * buttons. Painting, hit testing and button placement search that table with the scroll values, so
 * it must match the rows and actions before they run. Hovering or clicking a button records a
 * focused patch and action, and the next paint tints the rows that carry the same patch. The
 * selection is a pair of row indexes, kept apart from that focus.
 */
#include "Diff/NativeDiffView.h"

#include "Diff/SystemColours.h"
#include "Diff/TabWidth.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Platform/GraphemeText.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextOption>

#include <algorithm>

namespace corvane {
namespace {

using Kind = BridgeNativeDiffRow::Kind;
using Focus = BridgeNativeDiffHunkFocus;

constexpr int kPadding = 10;
// Gap after each row and after each bar. It is counted in `tops` but not painted, so code that
// wants a row's visible height takes it off again.
constexpr int kSpacing = 1;
constexpr int kButtonHeight = 22;
// 41 in all: a gap of 7 above the painted bar, then 6, the button's 22 and 6 inside it. paintRow
// and placeButtons repeat the 7 and the 6 as literals, so a change here has to be made there too.
constexpr int kBarHeight = 7 + 6 + kButtonHeight + 6;

// Space above and below the text, so it counts twice in a row's height. relayout and paintRow both
// take it from here; if they differed, the painted rows would drift from `tops`.
int verticalPadding(Kind kind) {
    switch (kind) {
    case Kind::fileHeader:
        return 7;
    case Kind::hunk:
        return 5;
    default:
        return 3;
    }
}

QColor theme(CorvaneTheme::Colour colour, const QWidget* widget, double opacity = 1) {
    return CorvaneTheme::withOpacity(CorvaneTheme::color(colour, widget), opacity);
}

} // namespace

NativeDiffView::NativeDiffView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("nativeDiffView"));
    // With both bars permanently shown, setting a range in relayout cannot make a bar appear and
    // change the viewport's size in the middle of the layout.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Gives `tops` its end entry and sets the fonts before a diff arrives.
    relayout();
}

// For callers that hold just the text: the hunk patches are then cut from its UTF-8 encoding,
// which differs from git's output where that was not valid UTF-8.
void NativeDiffView::setDiff(const QString& diff) {
    setDiff(diff, diff.toUtf8());
}

void NativeDiffView::setDiff(const QString& diff, const QByteArray& bytes) {
    rowList = parseNativeDiffRows(diff, bytes);
    // The old indexes mean nothing in the new row list.
    selectionAnchor = selectionEnd = -1;
    width_ = contentWidthFor(rowList);
    relayout();
}

void NativeDiffView::setHunkActions(HunkPatchAction stageHunk, HunkPatchAction revertHunk) {
    stageAction = std::move(stageHunk);
    revertAction = std::move(revertHunk);
    // Bars come and go with the actions, and each one pushes the rows below it down by 42 (41 and
    // the gap), so `tops` has to be rebuilt, not just repainted.
    relayout();
}

// Estimates the width from the longest row at 7.2 per column. The 140 covers what lies left of the
// text, which paintRow starts at 10 + 8 + 94 + 17 = 129, and leaves 11 after it. A longest row of
// 100 columns gives 860; up to 55 columns the minimum of 540 holds.
double NativeDiffView::contentWidthFor(const QList<BridgeNativeDiffRow>& rows) {
    qsizetype longest = 0;
    for (const BridgeNativeDiffRow& row : rows) {
        // A row cannot hold more characters than code units, so most rows skip the count.
        // A tab is a character that may stand for up to kTabWidthInSpaces columns.
        const qsizetype tabs = row.content.count(u'\t') * (kTabWidthInSpaces - 1);
        if (row.content.size() + tabs > longest)
            longest = std::max(longest, graphemeCount(row.content) + tabs);
    }
    return std::max(540.0, 7.2 * double(longest) + 140);
}

// Compares patches by their bytes, so the hunk line and its body rows light up together when the
// parser gave them the same patch. `scoped` means the row belongs to a hunk that could be acted on
// but is not the focused one.
BridgeNativeDiffHunkFocus NativeDiffView::hunkFocus(const BridgeNativeDiffRow& row) const {
    if ((!stageAction && !revertAction) || !row.hunkPatch || row.kind == Kind::fileHeader)
        return Focus::none;
    if (!focusedPatch || *focusedPatch != *row.hunkPatch)
        return Focus::scoped;
    return focusedAction == BridgeNativeDiffHunkAction::stage ? Focus::stageFocused : Focus::revertFocused;
}

// The colour of a hunk's bar: green or red while one of its own buttons has the focus, the accent
// colour otherwise. The caller passes an opacity for each case because the bar's fill and its edge
// strip differ in strength.
QColor NativeDiffView::hunkTint(const QByteArray& patch, double stageOpacity, double revertOpacity,
                                double otherOpacity) const {
    if (focusedPatch && *focusedPatch == patch) {
        return focusedAction == BridgeNativeDiffHunkAction::stage
                   ? CorvaneTheme::withOpacity(SystemColours::green(), stageOpacity)
                   : CorvaneTheme::withOpacity(SystemColours::red(), revertOpacity);
    }
    return theme(CorvaneTheme::Colour::accent, this, otherOpacity);
}

QColor NativeDiffView::backgroundColor(Kind kind, Focus focus) const {
    if (focus == Focus::revertFocused)
        return CorvaneTheme::withOpacity(SystemColours::red(), kind == Kind::hunk ? 0.16 : 0.08);
    if (focus == Focus::stageFocused)
        return CorvaneTheme::withOpacity(SystemColours::green(), kind == Kind::hunk ? 0.15 : 0.07);
    switch (kind) {
    case Kind::fileHeader:
        return theme(CorvaneTheme::Colour::raised, this);
    case Kind::meta:
        return theme(CorvaneTheme::Colour::raised, this, 0.55);
    case Kind::hunk:
        return theme(CorvaneTheme::Colour::accent, this, 0.1);
    case Kind::added:
        return CorvaneTheme::withOpacity(SystemColours::green(), 0.13);
    case Kind::removed:
        return CorvaneTheme::withOpacity(SystemColours::red(), 0.13);
    case Kind::context:
        break;
    }
    return Qt::transparent;
}

void NativeDiffView::updateHunkFocus(bool hovering, const QByteArray& patch,
                                     BridgeNativeDiffHunkAction action) {
    if (hovering) {
        focusedPatch = patch;
        focusedAction = action;
    } else if (focusedPatch == patch && focusedAction == action) {
        // Reached only when the leave matches the current focus. If the pointer has gone from
        // stage to revert and revert's enter came first, stage's late leave falls through and the
        // new focus stays.
        focusedPatch.reset();
        focusedAction.reset();
    }
    viewport()->update();
}

void NativeDiffView::performHunkAction(const QByteArray& patch, BridgeNativeDiffHunkAction action) {
    focusedPatch = patch;
    focusedAction = action;
    // The focus is set and a repaint requested before the action runs, so the hunk is marked even
    // when no hover came first, as with a click from the keyboard. Nothing in this method clears
    // it afterwards.
    viewport()->update();
    const HunkPatchAction& closure = action == BridgeNativeDiffHunkAction::stage ? stageAction : revertAction;
    if (closure)
        closure(patch);
}

// Finds the last row whose top is at or above the point. With tops 10, 33 and the end entry 56, y
// = 33 gives row 1, and y = 4, in the top margin, gives -1, clamped to row 0. Points beyond the
// last row give the last row, so a drag may leave the viewport. The result is -1 only when there
// are no rows.
int NativeDiffView::rowAt(int viewportY) const {
    if (rowList.isEmpty())
        return -1;
    const int y = viewportY + verticalScrollBar()->value();
    // Leaves out the end entry, which is not a row's top.
    const auto after = std::upper_bound(tops.begin(), tops.end() - 1, y) - tops.begin();
    return int(std::clamp<qsizetype>(after - 1, 0, rowList.size() - 1));
}

// `first` may be greater than `last`: the anchor stays where the drag began and the readers sort
// the two. Passing -1 clears the selection.
void NativeDiffView::selectRows(int first, int last) {
    selectionAnchor = first;
    selectionEnd = last;
    viewport()->update();
}

QString NativeDiffView::selectedText() const {
    if (selectionAnchor < 0 || selectionEnd < 0)
        return {};
    QStringList lines;
    for (int i = std::min(selectionAnchor, selectionEnd); i <= std::max(selectionAnchor, selectionEnd); ++i)
        lines.append(rowList.value(i).content);
    return lines.join(QLatin1Char('\n'));
}

void NativeDiffView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // In an empty view this is -1, which leaves nothing selected and keeps mouseMoveEvent from
        // starting a drag.
        const int row = rowAt(event->position().toPoint().y());
        selectRows(row, row);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void NativeDiffView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && selectionAnchor >= 0)
        selectRows(selectionAnchor, rowAt(event->position().toPoint().y()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void NativeDiffView::keyPressEvent(QKeyEvent* event) {
    // Without a selection the key goes on to the base class, and the clipboard keeps what it
    // holds.
    if (event->matches(QKeySequence::Copy) && selectionAnchor >= 0) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && !rowList.isEmpty()) {
        selectRows(0, int(rowList.size()) - 1);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Decides whether a row has a bar for layout, painting and buttons alike, so the three agree. True
// also guarantees that `hunkPatch` is set, which paintRow relies on when it dereferences it.
bool NativeDiffView::hasBar(int index) const {
    const BridgeNativeDiffRow& row = rowList[index];
    return row.kind == Kind::hunk && row.hunkPatch && (stageAction || revertAction);
}

QRect NativeDiffView::rowRect(int index) const {
    // The end entry in `tops` makes `index + 1` valid for the last row too. The rectangle spans
    // the full content width, though the painted row is inset by the padding.
    return QRect(0, tops[index], int(width_), tops[index + 1] - tops[index] - kSpacing);
}

// Rebuilds everything that depends on rows, actions, fonts or viewport size. With a line height of
// 16, a single context row starts at 10 and takes 16 + 6 + 1, so `tops` becomes 10, 33 and the
// content is 33 - 1 + 10 = 42 high.
void NativeDiffView::relayout() {
    contentFont = Typography::monospaced(11);
    markerFont = Typography::monospaced(11, Typography::Weight::semibold);
    numberFont = Typography::monospaced(10);
    rangeFont = Typography::font(10, Typography::Weight::semibold);
    lineHeight = std::max(QFontMetrics(contentFont).height(), 16);
    tops.resize(rowList.size() + 1);
    int y = kPadding;
    for (int i = 0; i < rowList.size(); ++i) {
        tops[i] = y;
        if (hasBar(i))
            y += kBarHeight + kSpacing;
        y += lineHeight + 2 * verticalPadding(rowList[i].kind) + kSpacing;
    }
    tops[rowList.size()] = y;
    const int contentHeight = y - kSpacing + kPadding;
    // `tops` must be complete by now: if the new range cuts the scroll value, the scroll bar calls
    // scrollContentsBy at once, and that places buttons from the table.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lineHeight + 6);
    horizontalScrollBar()->setRange(0, std::max(0, int(width_) - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
    placeButtons();
    viewport()->update();
}

void NativeDiffView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges and the set of visible bars both depend on the viewport's size.
    relayout();
}

// The deltas are not needed: painting and button placement both work from the scroll bars' current
// values.
void NativeDiffView::scrollContentsBy(int, int) {
    placeButtons();
    viewport()->update();
}

void NativeDiffView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        relayout();
}

// Hands out the pool's button number `used`, making it if the pool is that short. placeButtons
// counts up from 0, so a pool grows by one button at a time and ends up as large as the most bars
// seen in view at once. The viewport owns the buttons.
QPushButton* NativeDiffView::poolButton(QList<QPushButton*>& pool, int used,
                                        BridgeNativeDiffHunkAction action) {
    if (used < pool.size())
        return pool[used];
    const bool stage = action == BridgeNativeDiffHunkAction::stage;
    auto* button = new QPushButton(viewport());
    // eventFilter tells stage from revert by this name.
    button->setObjectName(stage ? QStringLiteral("stageHunkButton") : QStringLiteral("revertHunkButton"));
    const QColor colour = stage ? SystemColours::green() : SystemColours::red();
    button->setText(localizedText(stage ? QStringLiteral("inspector.git.diffPreview.stageHunk")
                                        : QStringLiteral("inspector.git.diffPreview.revertHunk")));
    button->setIcon(
        SymbolIcons::icon(stage ? QStringLiteral("plus") : QStringLiteral("arrow.uturn.backward"), colour));
    button->setFont(Typography::font(11));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
    button->setFixedHeight(kButtonHeight);
    button->adjustSize();
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, [this, button, action] {
        // Read at the click, not captured, because the same button serves other hunks as the view
        // scrolls.
        const int index = button->property("rowIndex").toInt();
        if (index >= 0 && index < rowList.size() && rowList[index].hunkPatch)
            performHunkAction(*rowList[index].hunkPatch, action);
    });
    pool.append(button);
    return button;
}

// Walks the rows in view, gives each bar its buttons from the pools and hides those left over.
// Hidden buttons keep their old `rowIndex`, so code that reads it checks the range or the
// visibility first.
void NativeDiffView::placeButtons() {
    int usedStage = 0;
    int usedRevert = 0;
    if (!rowList.isEmpty() && (stageAction || revertAction)) {
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        // The row that covers the viewport's top edge, so a bar scrolled partly out of view keeps
        // its buttons.
        const auto first = std::upper_bound(tops.begin(), tops.end() - 1, top) - tops.begin() - 1;
        for (int i = std::max<qsizetype>(0, first); i < rowList.size() && tops[i] < bottom; ++i) {
            if (!hasBar(i))
                continue;
            // The bar's left edge at 2, then 8 and 6, the same start paintRow uses for the range
            // label. Each button moves it on by its width and 8, also as there.
            int x = 2 + 8 + 6 - horizontalScrollBar()->value();
            const int y = tops[i] + 7 + 6 - top;
            for (const BridgeNativeDiffHunkAction action :
                 {BridgeNativeDiffHunkAction::stage, BridgeNativeDiffHunkAction::revert}) {
                const bool stage = action == BridgeNativeDiffHunkAction::stage;
                if (!(stage ? bool(stageAction) : bool(revertAction)))
                    continue;
                QPushButton* button = stage ? poolButton(stageButtons, usedStage++, action)
                                            : poolButton(revertButtons, usedRevert++, action);
                button->setProperty("rowIndex", i);
                button->setAccessibleDescription(rowList[i].hunkRangeText.value_or(QString()));
                button->move(x, y);
                button->show();
                x += button->width() + 8;
            }
        }
    }
    for (int i = usedStage; i < stageButtons.size(); ++i)
        stageButtons[i]->hide();
    for (int i = usedRevert; i < revertButtons.size(); ++i)
        revertButtons[i]->hide();
}

bool NativeDiffView::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const int index = button->property("rowIndex").toInt();
        // A button can still report a leave after the rows have changed under it, so its index is
        // checked against the current list.
        if (index >= 0 && index < rowList.size() && rowList[index].hunkPatch) {
            const auto action = button->objectName() == QLatin1String("stageHunkButton")
                                    ? BridgeNativeDiffHunkAction::stage
                                    : BridgeNativeDiffHunkAction::revert;
            updateHunkFocus(event->type() == QEvent::Enter, *rowList[index].hunkPatch, action);
        }
    }
    // The hover is only observed; the event still goes on to the button.
    return QAbstractScrollArea::eventFilter(watched, event);
}

void NativeDiffView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), theme(CorvaneTheme::Colour::surface, this));
    if (rowList.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // From here on rows are drawn in content coordinates, straight from `tops`. The background was
    // filled before this so that it covers the viewport wherever it is scrolled.
    painter.translate(-horizontalScrollBar()->value(), -top);
    const auto first =
        std::max<qsizetype>(0, std::upper_bound(tops.begin(), tops.end() - 1, top) - tops.begin() - 1);
    for (qsizetype i = first; i < rowList.size() && tops[i] < bottom; ++i)
        paintRow(painter, int(i), tops[i]);
}

// Paints from back to front: the bar if there is one, the row's fill, the focus strip and outline,
// the selection, then the text. `top` is the bar's top when the row has one, and `y` moves below
// it before the row itself is drawn.
void NativeDiffView::paintRow(QPainter& painter, int index, int top) {
    const BridgeNativeDiffRow& row = rowList[index];
    const int rowWidth = int(width_) - 2 * kPadding;
    int y = top;
    if (hasBar(index)) {
        // Reaches 8 further out than the row on both sides: at a width of 540 the bar runs from 2
        // to 538 and the row from 10 to 530.
        const QRectF bar(kPadding - 8, y + 7, rowWidth + 16, kBarHeight - 7);
        QPainterPath shape;
        shape.addRoundedRect(bar, 7, 7);
        painter.fillPath(shape, hunkTint(*row.hunkPatch, 0.12, 0.13, 0.08));
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(bar.left(), bar.top() + 4, 3, bar.height() - 8), 1.5, 1.5);
        painter.fillPath(capsule, hunkTint(*row.hunkPatch, 0.72, 0.72, 0.38));
        if (row.hunkRangeText) {
            int x = int(bar.left()) + 8 + 6;
            for (const QList<QPushButton*>* pool : {&stageButtons, &revertButtons}) {
                for (const QPushButton* button : *pool) {
                    // Moves the label past the buttons that placeButtons put on this row. The
                    // visibility test skips pooled buttons that still hold this index from an
                    // earlier scroll position.
                    if (button->isVisible() && button->property("rowIndex").toInt() == index)
                        x += button->width() + 8;
                }
            }
            painter.setFont(rangeFont);
            painter.setPen(theme(CorvaneTheme::Colour::mutedInk, this));
            const QString label = localizedText(QStringLiteral("inspector.git.diffPreview.revertHunk.range"),
                                                QStringLiteral("App"), {*row.hunkRangeText});
            painter.drawText(QRectF(x, bar.top(), bar.right() - x - 8, bar.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, label);
        }
        y += kBarHeight + kSpacing;
    }

    const Focus focus = hunkFocus(row);
    const int padding = verticalPadding(row.kind);
    const QRectF rect(kPadding, y, rowWidth, lineHeight + 2 * padding);
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    painter.fillPath(shape, backgroundColor(row.kind, focus));
    if (focus != Focus::none) {
        const QColor capsuleColour = focus == Focus::scoped ? theme(CorvaneTheme::Colour::accent, this, 0.38)
                                     : focus == Focus::stageFocused
                                         ? CorvaneTheme::withOpacity(SystemColours::green(), 0.74)
                                         : CorvaneTheme::withOpacity(SystemColours::red(), 0.74);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect.left(), rect.top() + 3, 3, rect.height() - 6), 1.5, 1.5);
        painter.fillPath(capsule, capsuleColour);
        if (focus != Focus::scoped) {
            painter.setPen(
                QPen(CorvaneTheme::withOpacity(
                         focus == Focus::stageFocused ? SystemColours::green() : SystemColours::red(), 0.22),
                     1));
            painter.drawPath(shape);
        }
    }

    // Laid over the fill at 0.3, so the row's own colour and the hunk focus show through a
    // selection.
    if (selectionAnchor >= 0 && index >= std::min(selectionAnchor, selectionEnd) &&
        index <= std::max(selectionAnchor, selectionEnd))
        painter.fillPath(shape, CorvaneTheme::withOpacity(palette().color(QPalette::Highlight), 0.3));

    const QRectF line(rect.left() + 8, rect.top() + padding, rect.width() - 16, lineHeight);
    const QColor ink = theme(CorvaneTheme::Colour::ink, this);
    const QColor muted = theme(CorvaneTheme::Colour::mutedInk, this);
    if (row.kind == Kind::fileHeader) {
        painter.drawPixmap(QPointF(line.left() + 5, line.center().y() - 6),
                           SymbolIcons::pixmap(QStringLiteral("doc.text"),
                                               theme(CorvaneTheme::Colour::accent, this), 12,
                                               devicePixelRatioF()));
        painter.setFont(markerFont);
        painter.setPen(ink);
        // The very wide rectangle keeps a long path from being cut at the row's edge.
        painter.drawText(QRectF(line.left() + 22, line.top(), 1e6, line.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, row.content);
        // A file header has no marker, line numbers or divider.
        return;
    }
    QColor markerColour = muted;
    if (row.kind == Kind::hunk)
        markerColour = theme(CorvaneTheme::Colour::accent, this);
    else if (row.kind == Kind::added)
        markerColour = CorvaneTheme::withOpacity(SystemColours::green(), 0.95);
    else if (row.kind == Kind::removed)
        markerColour = CorvaneTheme::withOpacity(SystemColours::red(), 0.95);
    painter.setFont(markerFont);
    painter.setPen(markerColour);
    // Columns from the line's left edge: marker 0 to 18, old number to 56, new number to 94,
    // divider at 102, text at 111. Moving the text's start also calls for a new margin in
    // contentWidthFor.
    painter.drawText(QRectF(line.left(), line.top(), 18, line.height()), Qt::AlignCenter, row.marker);
    painter.setFont(numberFont);
    painter.setPen(muted);
    // A row without an old or new number leaves its column blank, so the text stays aligned.
    painter.drawText(QRectF(line.left() + 18, line.top(), 38, line.height()),
                     Qt::AlignVCenter | Qt::AlignRight, row.oldLine.value_or(QString()));
    painter.drawText(QRectF(line.left() + 56, line.top(), 38, line.height()),
                     Qt::AlignVCenter | Qt::AlignRight, row.newLine.value_or(QString()));
    painter.fillRect(QRectF(line.left() + 94 + 8, line.center().y() - 8, 1, 16),
                     theme(CorvaneTheme::Colour::border, this));
    painter.setFont(contentFont);
    const bool plain = row.kind == Kind::added || row.kind == Kind::removed || row.kind == Kind::context;
    painter.setPen(plain ? ink : muted);
    // Tabs expand from the start of the line's text, as they do in the editor.
    QTextOption option(Qt::AlignVCenter | Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabStopDistance(contentFont));
    painter.drawText(QRectF(line.left() + 94 + 17, line.top(), 1e6, line.height()), row.content, option);
}

} // namespace corvane
