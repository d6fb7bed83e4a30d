/*
 * Wraps a plain text to the label's width and hands the base label the result with line breaks
 * already in it. The whole text is kept apart from the drawn one, so each resize wraps it afresh.
 * Setting a text or resizing leads to the same refresh, and the height query runs the same
 * wrapping for a width not yet applied.
 */
#include "Diff/WrappingLabel.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace corvane {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The drawn text holds fixed breaks, so its width hint follows the last wrapping; ignoring
    // that hint lets a layout make the label narrower again.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void WrappingLabel::setFullText(const QString& text) {
    full = text;
    setAccessibleName(text);
    refresh();
    updateGeometry();
}

QStringList WrappingLabel::linesFor(int width) const {
    QStringList lines;
    // No line can be laid out without a width, so the text comes back unsplit.
    if (width <= 0)
        return {full};
    for (const QString& paragraph : full.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            any = true;
        }
        layout.endLayout();
        // An empty paragraph still takes a line, which keeps blank lines in the text.
        if (!any)
            lines << QString();
    }
    return lines;
}

QStringList WrappingLabel::visibleLines() const {
    return linesFor(textArea().width());
}

QRect WrappingLabel::textArea() const {
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QSize WrappingLabel::minimumSizeHint() const {
    const int frame = width() - contentsRect().width();
    return {frame + 2 * margin(), 2 * margin() + QFontMetrics(font()).lineSpacing()};
}

int WrappingLabel::heightForWidth(int width) const {
    // The frame and margins as they are now come off the asked width: at 200 wide with a text area
    // of 180, asking for 150 wraps at 130.
    const int lines = int(linesFor(width - (this->width() - textArea().width())).size());
    return (height() - contentsRect().height()) + 2 * margin() +
           std::max(1, lines) * QFontMetrics(font()).lineSpacing();
}

void WrappingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void WrappingLabel::refresh() {
    const QString shown = visibleLines().join(QLatin1Char('\n'));
    // Setting a text makes the label ask for a new layout, so an unchanged wrapping is not set
    // again.
    if (shown != text())
        setText(shown);
}

} // namespace corvane
