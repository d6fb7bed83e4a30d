#include "Kit/DestructiveButton.h"

#include "Kit/CorvaneTheme.h"

#include <QEvent>
#include <QPushButton>

namespace corvane {

namespace {

// The styles shade a button's face from the palette's button colour: lighter at its top, darker at its
// bottom, lighter again under the pointer. The title must read on all of it.
QColor readableTitle(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor face = palette.color(group, QPalette::Button);
    return CorvaneTheme::readableOn(
        CorvaneTheme::color(CorvaneTheme::Colour::danger, CorvaneTheme::isDark(palette)),
        {face, face.lighter(150), face.darker(115)});
}

class DestructiveTitle : public QObject {
public:
    explicit DestructiveTitle(QPushButton* button) : QObject(button), m_button(button) {
        button->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_button &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        QPalette palette = m_button->palette();
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor title = readableTitle(palette, group);
            if (palette.color(group, QPalette::ButtonText) != title) {
                palette.setColor(group, QPalette::ButtonText, title);
                changed = true;
            }
        }
        // Only a real change: setting the palette sends the change this filter hears.
        if (changed)
            m_button->setPalette(palette);
    }

    QPushButton* m_button;
};

} // namespace

void showAsDestructive(QPushButton* button) {
    new DestructiveTitle(button);
}

} // namespace corvane
