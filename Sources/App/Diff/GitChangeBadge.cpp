/*
 * Draws the small capsules of the change views: a status letter on a tint of its own hue, and a
 * folder's count on the surface colour. Both end in paintCapsule, which sizes itself with
 * capsuleSize and returns the width it took, so a view that paints its own rows can place what
 * stands to the left. The raw status is reduced to one letter first and the colour is chosen from
 * that letter, so the two agree.
 */
#include "Diff/GitChangeBadge.h"

#include "Diff/SystemColours.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvane {
namespace {

// A little past 4.5: the letter's strokes, blended at their edges, would otherwise fall just short of it.
constexpr double kLeastLetterContrast = 4.6;

// Measuring and drawing both take this font; a different one in either place would let the text
// outgrow its capsule.
QFont badgeFont() {
    return Typography::font(10, Typography::Weight::bold);
}

// `rightCentre` is the middle of the capsule's right edge: a 20 px wide capsule at x = 200 covers
// 180 to 200, and 20 is returned.
int paintCapsule(QPainter& painter, const QPoint& rightCentre, const QString& text, const QColor& ink,
                 const QColor& fill) {
    const QSize size = GitChangeBadge::capsuleSize(text);
    const QRectF rect(rightCentre.x() - size.width(), rightCentre.y() - size.height() / 2.0, size.width(),
                      size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(capsule, fill);
    painter.setFont(badgeFont());
    painter.setPen(ink);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
    return size.width();
}

} // namespace

QString gitStatusBadgeLetter(const QString& status) {
    // The order of this list decides, not the order in the status: "RD" gives D.
    for (const char* letter : {"?", "A", "D", "R", "C", "U"}) {
        if (status.contains(QLatin1String(letter)))
            return QString::fromLatin1(letter);
    }
    return QStringLiteral("M");
}

QColor gitStatusBadgeColor(const QString& status, const QWidget* themed) {
    const QString letter = gitStatusBadgeLetter(status);
    if (letter == QLatin1String("A") || letter == QLatin1String("?"))
        return SystemColours::green();
    if (letter == QLatin1String("D"))
        return SystemColours::red();
    if (letter == QLatin1String("U"))
        return SystemColours::orange();
    return CorvaneTheme::color(CorvaneTheme::Colour::accent, themed);
}

GitChangeBadge::GitChangeBadge(const QString& status, QWidget* parent) : QWidget(parent), status(status) {
    setObjectName(QStringLiteral("gitChangeBadge"));
    setAccessibleName(letter());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GitChangeBadge::capsuleSize(const QString& text) {
    const QFontMetrics metrics(badgeFont());
    // Six px of padding at each side, two above and below: text 7 px wide in a 13 px high line
    // gives 19 by 17.
    return {metrics.horizontalAdvance(text) + 12, metrics.height() + 4};
}

QSize GitChangeBadge::sizeHint() const {
    return capsuleSize(letter());
}

int GitChangeBadge::paint(QPainter& painter, const QPoint& rightCentre, const QString& status,
                          const QWidget* themed) {
    const QColor colour = gitStatusBadgeColor(status, themed);
    // The tint is translucent, so the letter's contrast depends on what lies below it; laying it
    // over each backdrop gives the opaque colours the ink is tested against.
    const QColor fill = CorvaneTheme::withOpacity(colour, 0.14);
    // The letter keeps the status's hue, in the shade that reads on the capsule's tint over whatever the
    // tree lies on: the view's base, the window's colour or the pane's surfaces.
    using C = CorvaneTheme::Colour;
    const QPalette palette = themed ? themed->palette() : QPalette();
    const QColor ink =
        CorvaneTheme::readableOn(colour,
                                 {CorvaneTheme::laidOver(fill, palette.color(QPalette::Base)),
                                  CorvaneTheme::laidOver(fill, palette.color(QPalette::Window)),
                                  CorvaneTheme::laidOver(fill, CorvaneTheme::color(C::surface, themed)),
                                  CorvaneTheme::laidOver(fill, CorvaneTheme::color(C::raised, themed))},
                                 kLeastLetterContrast);
    return paintCapsule(painter, rightCentre, gitStatusBadgeLetter(status), ink, fill);
}

void GitChangeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPoint(width(), height() / 2), status, this);
}

int paintChangeCount(QPainter& painter, const QPoint& rightCentre, int count, const QWidget* themed) {
    return paintCapsule(painter, rightCentre, QString::number(count),
                        CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, themed),
                        CorvaneTheme::color(CorvaneTheme::Colour::surface, themed));
}

} // namespace corvane
