#include "Kit/ElidedLabel.h"

#include "Kit/PlainTextLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace corvane {

ElidedLabel::ElidedLabel(const QString& text, int maximumLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maximumLines(qMax(1, maximumLines)) {
    setAccessibleName(text);
    // Often text from outside (a commit's subject): the tooltip shows it as it is, never as markup.
    setToolTip(plainTextToolTip(text));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    setToolTip(plainTextToolTip(text));
    updateGeometry();
    update();
}

void ElidedLabel::setColour(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void ElidedLabel::setSingleLine(Qt::TextElideMode mode) {
    m_maximumLines = 1;
    m_lastLineElision = mode;
    updateGeometry();
    update();
}

void ElidedLabel::setMaximumLines(int lines) {
    m_maximumLines = qMax(1, lines);
    m_lastLineElision = Qt::ElideRight;
    updateGeometry();
    update();
}

QStringList ElidedLabel::linesFor(int width) const {
    QStringList lines;
    if (width <= 0 || m_text.isEmpty())
        return lines;
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text, font());
    // A word wider than the line (a name without spaces) goes on over the next line rather than past the
    // label's edge, where it would be cut without an ellipsis.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < m_maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = lines.size() == m_maximumLines - 1;
        if (last) {
            // The last line allowed takes the rest of the text, cut with an ellipsis.
            const QString rest = m_text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, m_lastLineElision, width);
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::visibleLines() const {
    return linesFor(width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text), metrics.lineSpacing()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

int ElidedLabel::heightForWidth(int width) const {
    return qMax<qsizetype>(1, linesFor(width).size()) * QFontMetrics(font()).lineSpacing();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_colour.isValid() ? m_colour : palette().color(QPalette::WindowText));
    const int spacing = QFontMetrics(font()).lineSpacing();
    int y = 0;
    for (const QString& line : visibleLines()) {
        painter.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

} // namespace corvane
