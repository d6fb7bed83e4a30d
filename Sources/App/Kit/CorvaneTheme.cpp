/*
 * Holds the palette in two variants and works out colours that stay readable on a given ground.
 * Widgets look up a colour by name and appearance, then may thin it with withOpacity. The contrast
 * code flattens translucent colours first, grounds over white or black and ink over the ground,
 * because luminance is defined for opaque colours. readableOn builds on that and shifts the
 * lightness until the contrast suffices, and paintKeyboardRow uses it for its outline.
 */
#include "Kit/CorvaneTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {
namespace {

// Red, green, blue and alpha, each from 0 to 1.
struct Variants {
    std::array<double, 4> light;
    std::array<double, 4> dark;
};

// In the order of CorvaneTheme::Colour.
constexpr std::array<Variants, 15> variants{{
    {{0.14, 0.43, 0.90, 1}, {0.37, 0.62, 1.0, 1}},           // accent
    {{0.88, 0.93, 1.0, 1}, {0.17, 0.24, 0.36, 1}},           // accentSoft
    {{0.78, 0.42, 0.20, 1}, {0.95, 0.56, 0.30, 1}},          // warning
    {{0.16, 0.55, 0.39, 1}, {0.44, 0.86, 0.65, 1}},          // success
    {{0.76, 0.24, 0.28, 1}, {0.96, 0.44, 0.49, 1}},          // danger
    {{0.995, 0.985, 0.97, 0.92}, {0.12, 0.12, 0.125, 0.88}}, // surface
    {{1.0, 0.995, 0.985, 0.97}, {0.15, 0.15, 0.16, 0.96}},   // raised
    {{0.963, 0.948, 0.93, 0.88}, {0.17, 0.165, 0.16, 0.82}}, // inset
    {{0.955, 0.94, 0.918, 1}, {0.078, 0.082, 0.092, 1}},     // backgroundTop
    {{0.918, 0.89, 0.85, 1}, {0.12, 0.138, 0.165, 1}},       // backgroundBottom
    {{0.52, 0.40, 0.30, 0.12}, {1.0, 1.0, 1.0, 0.08}},       // border
    {{0.48, 0.35, 0.25, 0.18}, {1.0, 1.0, 1.0, 0.12}},       // strongBorder
    {{0.39, 0.26, 0.16, 0.10}, {0.0, 0.0, 0.0, 0.28}},       // shadow
    {{0.13, 0.11, 0.10, 1}, {0.95, 0.94, 0.92, 1}},          // ink
    {{0.45, 0.37, 0.31, 1}, {0.67, 0.64, 0.60, 1}},          // mutedInk
}};

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted, giving 0
// for black and 1 for white. Alpha is ignored, so colours are flattened before they get here.
double luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// `ink` as it shows over an opaque `ground`.
QColor over(const QColor& ink, const QColor& ground) {
    // Plain alpha blending per channel: black at alpha 0.25 over white gives 0 * 0.25 + 1 * 0.75 =
    // 0.75. The result is opaque.
    const double alpha = ink.alphaF();
    const auto mix = [alpha](double top, double below) { return top * alpha + below * (1 - alpha); };
    return QColor::fromRgbF(float(mix(ink.redF(), ground.redF())), float(mix(ink.greenF(), ground.greenF())),
                            float(mix(ink.blueF(), ground.blueF())));
}

// A translucent surface as it shows: the theme lays its light surfaces over light backgrounds and its
// dark ones over dark backgrounds.
QColor opaqueGround(const QColor& ground) {
    // The side is judged from the colour without its alpha. At a luminance of 0.18 white and black
    // contrast about equally with it, 1.05 / 0.23 = 4.57 against 0.23 / 0.05 = 4.6.
    QColor solid = ground;
    solid.setAlphaF(1);
    return over(ground, luminance(solid) > 0.18 ? QColor(Qt::white) : QColor(Qt::black));
}

double leastContrast(const QColor& ink, std::initializer_list<QColor> grounds) {
    // 21 is the highest ratio there is, so an empty list returns it and passes any sensible limit.
    double least = 21;
    for (const QColor& ground : grounds)
        least = std::min(least, CorvaneTheme::contrast(ink, ground));
    return least;
}

} // namespace

QColor CorvaneTheme::color(Colour colour, bool dark) {
    // The enumerator's value is the row number, so the enum and the table must keep the same order
    // and length; at() throws for an enumerator without a row.
    const auto& v = variants.at(static_cast<std::size_t>(colour));
    const auto& c = dark ? v.dark : v.light;
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

QColor CorvaneTheme::color(Colour colour, const QWidget* widget) {
    // A null widget gets the light variant.
    return color(colour, widget && isDark(widget->palette()));
}

bool CorvaneTheme::isDark(const QPalette& palette) {
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QLinearGradient CorvaneTheme::backgroundGradient(const QRectF& area, bool dark) {
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    const QColor top = color(Colour::backgroundTop, dark);
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(0.5, color(Colour::backgroundBottom, dark));
    gradient.setColorAt(1.0, top);
    return gradient;
}

double CorvaneTheme::contrast(const QColor& ink, const QColor& ground) {
    const QColor solid = opaqueGround(ground);
    const double a = luminance(over(ink, solid));
    const double b = luminance(solid);
    // The lighter of the two goes on top, so the ratio is the same for light on dark and dark on
    // light. Black on white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor CorvaneTheme::readableOn(const QColor& ink, std::initializer_list<QColor> grounds, double least) {
    // A translucent ink is flattened over the first ground only, so the order of the grounds
    // matters for it; an opaque ink comes out unchanged.
    const QColor opaque = grounds.size() ? over(ink, opaqueGround(*grounds.begin())) : ink;
    // An ink that already reads is returned as it came, alpha included, whereas a shade found
    // below is opaque.
    if (leastContrast(opaque, grounds) >= least)
        return ink;
    // Away from the grounds: lighter over dark ones, darker over light ones, keeping the hue and as much
    // of its strength as the lightness leaves.
    double mean = 0;
    for (const QColor& ground : grounds)
        mean += luminance(opaqueGround(ground)) / double(grounds.size());
    // The mean picks one direction for all grounds: luminances of 0.05 and 0.11 average 0.08, so
    // the ink is lightened.
    const bool lighter = mean < 0.18;
    float hue = 0, saturation = 0, lightness = 0, alpha = 0;
    opaque.getHslF(&hue, &saturation, &lightness, &alpha);
    for (int step = 0; step < 100; ++step) {
        // Goes in steps of 0.01 and stops at the first shade that passes, which keeps the change
        // small: over light grounds a lightness of 0.40 tries 0.39, then 0.38.
        lightness = std::clamp(lightness + (lighter ? 0.01f : -0.01f), 0.0f, 1.0f);
        const QColor shade = QColor::fromHslF(hue, saturation, lightness);
        if (leastContrast(shade, grounds) >= least)
            return shade;
    }
    // The 100 steps span the whole lightness range, so getting here means no shade in that
    // direction was enough. White or black is then the furthest choice, returned without a further
    // check against `least`.
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

QColor CorvaneTheme::laidOver(const QColor& top, const QColor& below) {
    return over(top, opaqueGround(below));
}

void CorvaneTheme::paintKeyboardRow(QPainter& painter, const QRectF& row, const QWidget* view) {
    const QColor accent = color(Colour::accent, view);
    // The outline is tested against both the palette's base and the theme's surface, since the
    // list may lie on either.
    const QColor outline =
        readableOn(accent, {view->palette().color(QPalette::Base), color(Colour::surface, view)}, 3.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(withOpacity(accent, 0.12));
    // An inset of half the 1.5 pen keeps the outline within the row.
    painter.drawRoundedRect(row.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    painter.restore();
}

QColor CorvaneTheme::withOpacity(QColor colour, double opacity) {
    // Multiplies instead of replacing: a colour with alpha 0.12 at opacity 0.5 ends at 0.06.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

} // namespace corvane
