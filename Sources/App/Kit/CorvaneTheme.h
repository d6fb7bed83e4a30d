#pragma once

#include <QColor>

#include <initializer_list>

class QLinearGradient;
class QPainter;
class QPalette;
class QRectF;
class QWidget;

namespace corvane {

// The small palette the window's own views draw with: warm paper in the light appearance, slate in the
// dark one, one accent and three status hues. Which variant applies is judged from the palette a widget
// is drawn with, so a palette change redraws every themed view with the other variant.
class CorvaneTheme {
public:
    enum class Colour {
        accent,
        accentSoft,
        warning,
        success,
        danger,
        surface,
        raised,
        inset,
        backgroundTop,
        backgroundBottom,
        border,
        strongBorder,
        shadow,
        ink,
        mutedInk,
    };

    static QColor color(Colour colour, bool dark);
    // The variant for the palette `widget` draws with.
    static QColor color(Colour colour, const QWidget* widget);

    // Qt 6.4 has no colour-scheme query: a palette whose window colour is darker than its text is dark.
    static bool isDark(const QPalette& palette);

    // The window gradient over `area`: top, bottom, top, from the top-left to the bottom-right corner.
    static QLinearGradient backgroundGradient(const QRectF& area, bool dark);

    // A colour at `opacity` times its own alpha, the tints the views derive.
    static QColor withOpacity(QColor colour, double opacity);

    // `top` as it shows drawn over `below`, opaque: a translucent `below` is first laid as the theme lays
    // its surfaces (light ones over white, dark ones over black), as `contrast` reads a ground.
    static QColor laidOver(const QColor& top, const QColor& below);

    // The contrast ratio a person reads between `ink`, laid over `ground` as drawn, and `ground`: 1 (none)
    // to 21 (black on white).
    static double contrast(const QColor& ink, const QColor& ground);
    // `ink`, or the nearest shade of its hue that reads at `least` against every one of `grounds`: text
    // 4.5, large text and a field's border 3. The desktop's palette decides what lies behind much of
    // what the window draws, so a colour that reads on the theme's own surfaces may not read on it.
    static QColor readableOn(const QColor& ink, std::initializer_list<QColor> grounds, double least = 4.5);

    // The keyboard's current row in a list whose rows are buttons rather than a selection: the accent's
    // light tint inside an outline of the accent that reads at 3:1 on the list's ground, as any focus
    // indicator must; the tint alone is too faint to find.
    static void paintKeyboardRow(QPainter& painter, const QRectF& row, const QWidget* view);
};

} // namespace corvane
