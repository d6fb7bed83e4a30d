#include "Sidebar/ThemedLabel.h"

#include "Kit/Typography.h"

#include <QEvent>

namespace corvane {

ThemedLabel::ThemedLabel(const QString& text, CorvaneTheme::Colour colour, const QFont& font, QWidget* parent)
    : QLabel(text, parent), m_colour(colour) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    applyColour();
}

void ThemedLabel::setColourRole(CorvaneTheme::Colour colour) {
    m_colour = colour;
    applyColour();
}

void ThemedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::ParentChange)
        applyColour();
}

void ThemedLabel::applyColour() {
    // Judged from the parent's palette: this label's own text colour would sway the judgement.
    const bool dark = CorvaneTheme::isDark(parentWidget() ? parentWidget()->palette() : QPalette());
    const QColor colour = CorvaneTheme::color(m_colour, dark);
    // Setting the colour is itself a palette change: stop once it holds.
    if (palette().color(QPalette::WindowText) == colour &&
        palette().isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    Typography::setColour(this, colour);
}

} // namespace corvane
