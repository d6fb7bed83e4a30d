#pragma once

class QWidget;

namespace corvane {

// A picker or slider on a page that scrolls: the wheel over it scrolls the page until the user focuses the
// control (a click, Tab), so rolling down a page never changes a value on the way. Focused, it takes the
// wheel as usual.
void takeWheelOnlyWhenFocused(QWidget* control);

} // namespace corvane
