/*
 * Draws a row of segments that share the width evenly, and reports clicks on them. The picker
 * makes one button per segment and turns its click into segmentClicked with the index, but a click
 * does not move the choice. The owner does that through setChosenIndex, which passes the state on
 * to the buttons, and those whose state changed repaint.
 */
#include "Inspector/InspectorSegmentedPicker.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/SelectableAccessibility.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace corvane {
namespace {
// sizeHint reserves room with these sizes and paintEvent draws with them, so both must keep using
// the same ones.
constexpr int symbolSize = 11;
constexpr int titleSpacing = 5;
constexpr int underlineHeight = 2;
} // namespace

InspectorSegmentButton::InspectorSegmentButton(const QString& title, const QString& symbol,
                                               double cornerRadius, double borderOpacity, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_cornerRadius(cornerRadius),
      m_borderOpacity(borderOpacity) {
    setText(title);
    setAccessibleName(title);
    setFont(Typography::font(11, Typography::Weight::bold));
    // A mouse click does not take the focus, so the dotted ring marks the place of the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessiblySelectable(this, QAccessible::PageTab, false);
}

// The choice is a flag of its own, apart from Qt's checked state. An unchanged value skips both
// the accessibility update and the repaint.
void InspectorSegmentButton::setChosen(bool chosen) {
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    setAccessiblySelected(this, chosen);
    update();
}

QSize InspectorSegmentButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Painting needs a margin of only 4 a side, so this leaves some slack: a 40 pixel title with a
    // symbol asks for 40 + 16 + 16 = 72, and is then offered 72 - 8 - 16 = 48.
    int width = metrics.horizontalAdvance(text()) + 16;
    if (!m_symbol.isEmpty())
        width += symbolSize + titleSpacing;
    // Padding 6 above, 4 below, the line, the spacing of 4 and the underline.
    return {width, 6 + metrics.height() + 4 + underlineHeight + 4};
}

// Lets a tight row shrink below its titles, which are then elided. At 24 pixels a symbol uses up
// the whole 16 available. The height never gives way.
QSize InspectorSegmentButton::minimumSizeHint() const {
    return {24, sizeHint().height()};
}

void InspectorSegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = CorvaneTheme::isDark(palette());
    const QColor accent = CorvaneTheme::color(CorvaneTheme::Colour::accent, dark);
    // The half pixel inset centres the 1 pixel outline on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath background;
    background.addRoundedRect(shape, m_cornerRadius, m_cornerRadius);
    if (m_chosen) {
        painter.fillPath(background, CorvaneTheme::withOpacity(accent, 0.12));
        painter.setPen(QPen(CorvaneTheme::withOpacity(accent, m_borderOpacity), 1));
        painter.drawPath(background);
    }
    if (hasFocus()) {
        painter.setPen(QPen(CorvaneTheme::withOpacity(accent, 0.7), 1, Qt::DotLine));
        painter.drawPath(background);
    }

    const QColor ink =
        CorvaneTheme::color(m_chosen ? CorvaneTheme::Colour::ink : CorvaneTheme::Colour::mutedInk, dark);
    const QFontMetrics metrics(font());
    const int lineTop = 6;
    const int lineHeight = metrics.height();
    const int available = width() - 8;
    int titleWidth = metrics.horizontalAdvance(text());
    const int symbolWidth = m_symbol.isEmpty() ? 0 : symbolSize + titleSpacing;
    // In a very narrow segment the symbol can exceed the space available, hence the floor of 0.
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0, available - symbolWidth));
    // Measured again because an elided title is shorter, and symbol and title are centred together
    // by what is really drawn.
    titleWidth = metrics.horizontalAdvance(shown);
    int x = (width() - symbolWidth - titleWidth) / 2;
    if (!m_symbol.isEmpty()) {
        painter.drawPixmap(QPointF(x, lineTop + (lineHeight - symbolSize) / 2.0),
                           SymbolIcons::pixmap(m_symbol, ink, symbolSize, devicePixelRatioF()));
        x += symbolWidth;
    }
    painter.setPen(ink);
    painter.setFont(font());
    // The spare pixel keeps rounding of the text width from clipping the last glyph.
    painter.drawText(QRect(x, lineTop, titleWidth + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (m_chosen) {
        // With a line height of 14 the underline covers 24 to 26 of the 30 pixels sizeHint asks
        // for, leaving the 4 below it free.
        const QRectF underline(4, lineTop + lineHeight + 4, width() - 8, underlineHeight);
        QPainterPath capsule;
        capsule.addRoundedRect(underline, 1, 1);
        painter.fillPath(capsule, accent);
    }
}

InspectorSegmentedPicker::InspectorSegmentedPicker(const QList<Segment>& segments, double segmentRadius,
                                                   double borderOpacity, QWidget* parent)
    : ThemedWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    for (int index = 0; index < segments.size(); ++index) {
        auto* button = new InspectorSegmentButton(segments[index].title, segments[index].symbol,
                                                  segmentRadius, borderOpacity, this);
        button->setObjectName(segments[index].objectName);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, index] { emit segmentClicked(index); });
        layout->addWidget(button, 1);
        m_buttons.append(button);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    themeReady();
}

// Emits nothing, so a segmentClicked handler can call it without looping. An index outside the
// row, such as the initial -1, leaves no segment chosen.
void InspectorSegmentedPicker::setChosenIndex(int index) {
    m_chosen = index;
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChosen(i == index);
}

void InspectorSegmentedPicker::applyTheme(bool) {
    update();
}

// The surface lies beneath the buttons, and the layout's margin of 2 keeps them off its border.
void InspectorSegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = CorvaneTheme::isDark(palette());
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath background;
    background.addRoundedRect(shape, 8, 8);
    painter.fillPath(background, CorvaneTheme::color(CorvaneTheme::Colour::surface, dark));
    painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::border, dark), 1));
    painter.drawPath(background);
}

} // namespace corvane
