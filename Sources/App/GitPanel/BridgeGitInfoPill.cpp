/*
 * Measures and paints a title and a value side by side on a capsule. The setters return early on
 * an unchanged value; a new text also asks the layout to measure again, while a new tint only
 * repaints. The size hints and paintEvent use the same fonts, paddings and gap, so a change to one
 * has to be made in the others or the value is cut at its ideal width.
 */
#include "GitPanel/BridgeGitInfoPill.h"

#include "GitPanel/GitPanelColours.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"

#include <QLocale>
#include <QPainter>

namespace corvane {

namespace {

constexpr int horizontalPadding = 7;
constexpr int verticalPadding = 3;
constexpr int gap = 4;
// The value shrinks to this before the pill stops giving way.
constexpr int minimumValueWidth = 36;

QFont titleFont() {
    return Typography::font(10, Typography::Weight::semibold);
}

QFont valueFont(BridgeGitInfoPill::Kind kind) {
    return Typography::font(10, kind == BridgeGitInfoPill::Kind::metric ? Typography::Weight::bold
                                                                        : Typography::Weight::semibold);
}

} // namespace

BridgeGitInfoPill::BridgeGitInfoPill(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BridgeGitInfoPill::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    // The accessible name joins both texts, so setTitle and setValue each rebuild it.
    setAccessibleName(m_title + u' ' + m_value);
    updateGeometry();
    update();
}

void BridgeGitInfoPill::setValue(const QString& value) {
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleName(m_title + u' ' + m_value);
    updateGeometry();
    update();
}

void BridgeGitInfoPill::setCount(qint64 count) {
    // The count starts at 0, so a first setCount(0) looks unchanged; the empty value lets it
    // through and the zero gets shown.
    if (count == m_count && !m_value.isEmpty())
        return;
    // Stored before setValue so that the repaint already picks its colour from the new count.
    m_count = count;
    setValue(QLocale().toString(count));
    // setValue returns early when the text is already the same, yet the new count may still change
    // the colour.
    update();
}

void BridgeGitInfoPill::setTint(const QColor& tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

QColor BridgeGitInfoPill::drawnColour() const {
    // The count matters to a metric alone; an info pill keeps its tint whatever the count is.
    if (m_kind == Kind::metric && m_count < 1)
        return GitPanelColours::secondaryInk(this);
    return m_tint;
}

QSize BridgeGitInfoPill::sizeHint() const {
    const QFontMetrics title(titleFont());
    const QFontMetrics value(valueFont(m_kind));
    const int height = std::max(title.height(), value.height()) + 2 * verticalPadding;
    // A title of 30 and a value of 50 give 14 + 30 + 4 + 50 + 1 = 99 pixels.
    return {2 * horizontalPadding + title.horizontalAdvance(m_title) + gap +
                value.horizontalAdvance(m_value) + 1,
            height};
}

QSize BridgeGitInfoPill::minimumSizeHint() const {
    const QSize ideal = sizeHint();
    const QFontMetrics title(titleFont());
    const QFontMetrics value(valueFont(m_kind));
    // Only the value gives way, never the title. With a title of 30, a value of 50 may shrink to
    // 36, for 84 in all, while a value of 20 needs just 21 and the minimum equals the ideal 69.
    const int narrowest = 2 * horizontalPadding + title.horizontalAdvance(m_title) + gap +
                          std::min(minimumValueWidth, value.horizontalAdvance(m_value) + 1);
    return {std::min(ideal.width(), narrowest), ideal.height()};
}

void BridgeGitInfoPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = drawnColour();
    const QRectF shape = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvaneTheme::withOpacity(colour, m_kind == Kind::metric ? 0.12 : 0.11));
    painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);

    const QRect inner =
        rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    painter.setFont(titleFont());
    painter.setPen(m_kind == Kind::metric ? colour : GitPanelColours::secondaryInk(this));
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(m_title);
    painter.drawText(QRect(inner.left(), inner.top(), titleWidth, inner.height()), Qt::AlignVCenter, m_title);

    painter.setFont(valueFont(m_kind));
    painter.setPen(colour);
    // What the title and gap leave over. At the ideal 99 the inner width is 85, so the value gets
    // 51: its 50 pixels and the spare one.
    const QRect valueArea(inner.left() + titleWidth + gap, inner.top(), inner.width() - titleWidth - gap,
                          inner.height());
    const QString shown =
        QFontMetrics(valueFont(m_kind)).elidedText(m_value, Qt::ElideMiddle, valueArea.width());
    painter.drawText(valueArea, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace corvane
