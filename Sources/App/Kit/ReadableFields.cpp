#include "Kit/ReadableFields.h"

#include "Kit/CorvaneTheme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace corvane {

namespace {

QColor blend(const QColor& top, const QColor& below, double share) {
    return QColor::fromRgbF(float(top.redF() * share + below.redF() * (1 - share)),
                            float(top.greenF() * share + below.greenF() * (1 - share)),
                            float(top.blueF() * share + below.blueF() * (1 - share)));
}

// The running style, with every line edit's border drawn over its own in a shade that reads.
class ReadableFieldStyle : public QProxyStyle {
public:
    explicit ReadableFieldStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            drawFocusRing(option, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A focused field keeps the style's own focus ring.
        if (element != PE_FrameLineEdit || (option->state & State_HasFocus))
            return;
        const QPalette::ColorGroup group =
            option->state & State_Enabled ? QPalette::Active : QPalette::Disabled;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(ReadableFields::borderColour(option->palette, group), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
    }

private:
    // The keyboard's place on a control the style draws (a tool button's cross or symbol, a check box):
    // the running style's tint of the selection colour all but vanishes on the window's grounds, so
    // the accent outlines it at 3:1 on them, as the program's own controls do.
    static void drawFocusRing(const QStyleOption* option, QPainter* painter) {
        const bool dark = CorvaneTheme::isDark(option->palette);
        using Colour = CorvaneTheme::Colour;
        const QColor ring = CorvaneTheme::readableOn(
            CorvaneTheme::color(Colour::accent, dark),
            {option->palette.color(QPalette::Window), option->palette.color(QPalette::Base),
             CorvaneTheme::color(Colour::surface, dark), CorvaneTheme::color(Colour::raised, dark)},
            3.0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(ring, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        painter->restore();
    }
};

} // namespace

ReadableFields::ReadableFields() {
    if (!dynamic_cast<ReadableFieldStyle*>(QApplication::style()))
        QApplication::setStyle(new ReadableFieldStyle(QApplication::style()));
    applyPlaceholders();
    qApp->installEventFilter(this);
}

ReadableFields::~ReadableFields() {
    if (qApp)
        qApp->removeEventFilter(this);
}

QColor ReadableFields::placeholderColour(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor base = palette.color(group, QPalette::Base);
    return CorvaneTheme::readableOn(blend(palette.color(group, QPalette::Text), base, 0.5), {base});
}

QColor ReadableFields::borderColour(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor base = palette.color(group, QPalette::Base);
    const bool dark = CorvaneTheme::isDark(palette);
    using Colour = CorvaneTheme::Colour;
    // Around a field lies the window, or one of the theme's surfaces the views paint over it.
    return CorvaneTheme::readableOn(
        blend(palette.color(group, QPalette::Text), base, 0.35),
        {base, palette.color(group, QPalette::Window), CorvaneTheme::color(Colour::surface, dark),
         CorvaneTheme::color(Colour::raised, dark), CorvaneTheme::color(Colour::backgroundTop, dark),
         CorvaneTheme::color(Colour::backgroundBottom, dark)},
        3.0);
}

bool ReadableFields::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        applyPlaceholders();
    return QObject::eventFilter(watched, event);
}

void ReadableFields::applyPlaceholders() {
    QPalette palette = QApplication::palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor placeholder = placeholderColour(palette, group);
        if (palette.color(group, QPalette::PlaceholderText) != placeholder) {
            palette.setColor(group, QPalette::PlaceholderText, placeholder);
            changed = true;
        }
    }
    // Only a real change: a new palette comes back here as the next change.
    if (changed)
        QApplication::setPalette(palette);
}

} // namespace corvane
