/*
 * Hands the subclass's applyTheme the darkness read from the widget's palette.
 */
#include "Kit/ThemedWidget.h"

#include "Kit/CorvaneTheme.h"

#include <QEvent>

namespace corvane {

// The base constructor could not do this: applyTheme is still pure there.
void ThemedWidget::themeReady() {
    applyTheme(CorvaneTheme::isDark(palette()));
}

void ThemedWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyTheme(CorvaneTheme::isDark(palette()));
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace corvane
