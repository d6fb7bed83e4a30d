/*
 * Returns a screen's area without docks and panels; needs a non-null screen.
 */
#include <QScreen>

QRect area(const QScreen* screen) {
    return screen->availableGeometry();
}
