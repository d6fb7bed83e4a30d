#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace corvane::test {

// The palette of a dark desktop, in which the on-screen tests take their second screenshot.
inline QPalette darkTestPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x32));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::PlaceholderText, QColor(0xa0, 0x9c, 0x96));
    return palette;
}

// A dark desktop as Qt's own theme for it gives the palette (KDE's colour file with Breeze Dark): every
// role the colour file names, and no placeholder colour, which it does not name: that one stays the
// light default.
inline QPalette darkDesktopWithoutPlaceholder() {
    QPalette palette;
    for (const auto& [role, colour] : {std::pair{QPalette::Window, QColor(0x31, 0x36, 0x3b)},
                                       std::pair{QPalette::WindowText, QColor(0xef, 0xf0, 0xf1)},
                                       std::pair{QPalette::Base, QColor(0x1b, 0x1e, 0x20)},
                                       std::pair{QPalette::AlternateBase, QColor(0x23, 0x26, 0x29)},
                                       std::pair{QPalette::Text, QColor(0xef, 0xf0, 0xf1)},
                                       std::pair{QPalette::Button, QColor(0x31, 0x36, 0x3b)},
                                       std::pair{QPalette::ButtonText, QColor(0xef, 0xf0, 0xf1)},
                                       std::pair{QPalette::Highlight, QColor(0x3d, 0xae, 0xe9)},
                                       std::pair{QPalette::HighlightedText, QColor(0xef, 0xf0, 0xf1)},
                                       std::pair{QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b)},
                                       std::pair{QPalette::ToolTipText, QColor(0xef, 0xf0, 0xf1)}})
        palette.setColor(role, colour);
    return palette;
}

// The light look: a light window and a white base, as the desktops' light themes give them.
inline QPalette lightLookPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

// GNOME's dark look as Qt's gtk3 theme gives the palette (Adwaita:dark).
inline QPalette adwaitaDarkPalette() {
    QPalette palette;
    for (const auto& [role, colour] : {std::pair{QPalette::Window, QColor(0x35, 0x35, 0x35)},
                                       std::pair{QPalette::WindowText, QColor(0xee, 0xee, 0xec)},
                                       std::pair{QPalette::Base, QColor(0x2d, 0x2d, 0x2d)},
                                       std::pair{QPalette::Text, QColor(0xee, 0xee, 0xec)},
                                       std::pair{QPalette::Button, QColor(0x35, 0x35, 0x35)},
                                       std::pair{QPalette::ButtonText, QColor(0xee, 0xee, 0xec)},
                                       std::pair{QPalette::Highlight, QColor(0x15, 0x53, 0x9e)}})
        palette.setColor(role, colour);
    return palette;
}

// The contrast a person reads in `area` of a picture: its commonest shade (what the text lies on) against
// the pixel that stands out most from it (the text's strokes).
inline double contrastInPicture(const QImage& shot, const QRect& area) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    std::vector<double> shades;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            shades.push_back(luminance(shot.pixelColor(x, y)));
    if (shades.empty())
        return 0;
    std::vector<double> sorted = shades;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double ground = sorted[sorted.size() / 2];
    double ink = ground;
    for (const double shade : shades)
        if (std::abs(shade - ground) > std::abs(ink - ground))
            ink = shade;
    return (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05);
}

// How far apart two colours lie: the sum of their channels' differences.
inline int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace corvane::test
