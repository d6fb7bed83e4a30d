#pragma once

#include <QAccessible>

class QAbstractButton;

namespace corvane {

// One of a row of controls with exactly one current (a tab, the picked card): a screen reader hears it
// in the role given, as selectable, and whether it is the current one. The state is told as it changes.
void setAccessiblySelectable(QAbstractButton* control, QAccessible::Role role, bool selected);
void setAccessiblySelected(QAbstractButton* control, bool selected);

} // namespace corvane
