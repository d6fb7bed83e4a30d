/*
 * Builds fonts by overriding the pixel size and weight of a platform default, the application's
 * font or the system's fixed-width one, and colours labels through their palette.
 */
#include "Kit/Typography.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>

namespace corvane {

QFont Typography::font(double pixelSize, Weight weight) {
    QFont font = QApplication::font();
    // Whole pixels only: 10.5 becomes 11, and the floor of 1 keeps out sizes that setPixelSize
    // rejects.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    switch (weight) {
    case Weight::regular:
        font.setWeight(QFont::Normal);
        break;
    case Weight::semibold:
        font.setWeight(QFont::DemiBold);
        break;
    case Weight::bold:
        font.setWeight(QFont::Bold);
        break;
    }
    return font;
}

QFont Typography::monospaced(double pixelSize, Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // A regular request leaves the fixed font the weight the system gave it.
    if (weight != Weight::regular)
        font.setWeight(weight == Weight::bold ? QFont::Bold : QFont::DemiBold);
    return font;
}

void Typography::setColour(QLabel* label, const QColor& colour) {
    // Changed on a copy, so the label's other roles keep their colours.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
    // On a button's face a label would take the button's text role, which this colour does not set.
    label->setForegroundRole(QPalette::WindowText);
}

} // namespace corvane
