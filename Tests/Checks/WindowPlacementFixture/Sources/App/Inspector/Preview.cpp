#include <QScreen>
#include <QWidget>

// Not by availableGeometry() alone: the frame counts.
void place(QWidget* window) {
    const char* note = "availableGeometry()";
    const QRect area = window->screen()->availableGeometry();
    const QRect all = window->screen()->availableVirtualGeometry();
    window->move(area.topLeft() + all.topLeft());
    (void)note;
}
