#include "Kit/FocusedWheel.h"

#include <QEvent>
#include <QWidget>

namespace corvane {
namespace {

class FocusedWheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        // Refused and not accepted: the application hands the wheel on to the parents, and the page scrolls.
        event->ignore();
        return true;
    }
};

} // namespace

void takeWheelOnlyWhenFocused(QWidget* control) {
    // Without the wheel bit: a wheel over the control must not focus it first and then turn it.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new FocusedWheelFilter(control));
}

} // namespace corvane
