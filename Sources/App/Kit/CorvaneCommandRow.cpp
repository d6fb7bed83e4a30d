/*
 * Draws a card row with an icon well, two elided labels and an arrow painted by hand at the right
 * edge. The active flag decides the whole look: applyTheme pushes colours from it into the child
 * widgets, while cardFill, cardBorder and paintEvent read it whenever they are called. A change of
 * the flag therefore needs both a new round of applyTheme and a repaint, and setActive does the
 * two together.
 */
#include "Kit/CorvaneCommandRow.h"

#include "Kit/CorvaneIconWell.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/ElidedLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {
namespace {
// Used for the right margin (12 + 11 + 12 = 35) and for the arrow's place in paintEvent, so a new
// size moves both in step.
constexpr int arrowSize = 11;
}

CorvaneCommandRow::CorvaneCommandRow(const QString& title, const QString& subtitle,
                                     const QString& systemImage, bool isActive, QWidget* parent)
    : CorvaneCard(18, parent), m_active(isActive), m_well(new CorvaneIconWell(systemImage, this)),
      m_title(new ElidedLabel(title, 1, this)), m_subtitle(new ElidedLabel(subtitle, 2, this)) {
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    auto* layout = new QHBoxLayout(this);
    // The arrow is painted at the trailing edge; the margin leaves room for it and its spacing.
    layout->setContentsMargins(12, 12, 12 + arrowSize + 12, 12);
    layout->setSpacing(12);
    layout->addWidget(m_well, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title->setFont(Typography::font(13, Typography::Weight::semibold));
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle->setFont(Typography::caption());
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts, 1);
    // Comes last because applyTheme dereferences the well and both labels.
    themeReady();
}

void CorvaneCommandRow::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    // The well and the labels keep the colours they were last given, so they have to be told
    // again; update() covers the arrow, whose colour is picked while painting.
    applyTheme(CorvaneTheme::isDark(palette()));
    update();
}

void CorvaneCommandRow::applyTheme(bool dark) {
    const QColor accent = CorvaneTheme::color(CorvaneTheme::Colour::accent, dark);
    const QColor muted = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark);
    m_well->setColours(m_active ? CorvaneTheme::withOpacity(accent, 0.18)
                                : CorvaneTheme::color(CorvaneTheme::Colour::inset, dark),
                       m_active ? accent : muted);
    m_title->setColour(CorvaneTheme::color(CorvaneTheme::Colour::ink, dark));
    m_subtitle->setColour(muted);
}

QColor CorvaneCommandRow::cardFill(bool dark) const {
    return CorvaneTheme::color(m_active ? CorvaneTheme::Colour::accentSoft : CorvaneTheme::Colour::raised,
                               dark);
}

QColor CorvaneCommandRow::cardBorder(bool dark) const {
    // The accent is opaque in both variants, so this border ends up at alpha 0.18; the plain
    // border brings its own low alpha.
    return m_active ? CorvaneTheme::withOpacity(CorvaneTheme::color(CorvaneTheme::Colour::accent, dark), 0.18)
                    : CorvaneTheme::color(CorvaneTheme::Colour::border, dark);
}

void CorvaneCommandRow::paintEvent(QPaintEvent* event) {
    // The card goes first, so that the arrow lands on top of it.
    CorvaneCard::paintEvent(event);
    const bool dark = CorvaneTheme::isDark(palette());
    const QColor colour =
        m_active ? CorvaneTheme::color(CorvaneTheme::Colour::accent, dark)
                 : CorvaneTheme::withOpacity(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark), 0.7);
    QPainter painter(this);
    // In a row 200 wide and 60 high the arrow starts at x = 200 - 12 - 11 = 177 and y = 49 / 2 =
    // 24, rounded down.
    painter.drawPixmap(
        width() - 12 - arrowSize, (height() - arrowSize) / 2,
        SymbolIcons::pixmap(QStringLiteral("arrow.up.right"), colour, arrowSize, devicePixelRatioF()));
}

} // namespace corvane
