#pragma once

#include <QColor>

#include <initializer_list>

class QWidget;

namespace corvane {

// The few colours of the git panel: the window theme's, plus the system hues its pills are tinted with.
// Its cards are painted with them too.
struct GitPanelColours {
    static QColor accent(const QWidget* widget);
    static QColor ink(const QWidget* widget);
    static QColor secondaryInk(const QWidget* widget);
    static QColor surface(const QWidget* widget);
    static QColor raised(const QWidget* widget);
    static QColor hairline(const QWidget* widget);
    static QColor systemBlue(const QWidget* widget);
    static QColor systemGreen(const QWidget* widget);
    static QColor systemOrange(const QWidget* widget);
    static QColor systemRed(const QWidget* widget);
    // Paints `widget` as one of the panel's cards, from its paint event: its surface inside a hairline,
    // the corners rounded by `radius`.
    static void paintCard(QWidget* widget, qreal radius);

    // `ink`, or the nearest shade of its hue that reads at 4.5:1 on a ground of `tint` laid over the
    // panel's surfaces once for each of `layers` (the opacity of each): a banner's tinted ground, and a
    // pill tinted again on it. The ground decides: a colour that reads on the panel may not on a banner.
    static QColor readableOnTint(const QWidget* widget, const QColor& ink, const QColor& tint,
                                 std::initializer_list<double> layers);
    // `ink`, or the nearest shade of its hue that reads at 4.5:1 on `ground`: a popup's own, which the
    // desktop's palette gives.
    static QColor readableOn(const QColor& ink, const QColor& ground);
};

} // namespace corvane
