#include "Kit/SelectableAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <mutex>

namespace corvane {
namespace {

constexpr const char* roleProperty = "corvaneSelectableRole";
constexpr const char* selectedProperty = "corvaneSelected";

// A press is the control's own click; the rest is what every widget tells.
class SelectableControl : public QAccessibleWidget {
public:
    SelectableControl(QAbstractButton* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}

    QString text(QAccessible::Text kind) const override {
        const QString told = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && told.isEmpty())
            return button()->text();
        return told;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->property(selectedProperty).toBool();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Asked for the most derived class first, so a marked control is told this way whatever it derives from.
QAccessibleInterface* selectableFactory(const QString&, QObject* object) {
    const QVariant role = object ? object->property(roleProperty) : QVariant();
    auto* control = qobject_cast<QAbstractButton*>(object);
    if (!role.isValid() || !control)
        return nullptr;
    return new SelectableControl(control, QAccessible::Role(role.toInt()));
}

} // namespace

void setAccessiblySelectable(QAbstractButton* control, QAccessible::Role role, bool selected) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(selectableFactory); });
    control->setProperty(roleProperty, int(role));
    // A reading made before the mark (a name or tooltip set first tells the change) is made anew.
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(control);
    if (reading && !dynamic_cast<SelectableControl*>(reading))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(reading));
    setAccessiblySelected(control, selected);
}

void setAccessiblySelected(QAbstractButton* control, bool selected) {
    const QVariant before = control->property(selectedProperty);
    control->setProperty(selectedProperty, selected);
    if (before.isValid() && before.toBool() == selected)
        return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvane
