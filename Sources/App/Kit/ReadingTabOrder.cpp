#include "Kit/ReadingTabOrder.h"

#include <QChildEvent>
#include <QEvent>
#include <QLayout>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QWidget>

namespace corvane {
namespace {

// The widgets a layout holds, in the order it stacks them, its inner layouts' in their place.
void collectLaidOut(QLayout* layout, QList<QWidget*>& widgets) {
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* widget = item->widget())
            widgets.append(widget);
        else if (QLayout* inner = item->layout())
            collectLaidOut(inner, widgets);
    }
}

// The column's reading order: each widget before what it holds, and what it holds in the order its
// layout stacks it (a part rebuilt later is a later child, but keeps its place in the layout), then
// whatever it holds outside its layout.
void collectStops(QWidget* widget, QList<QWidget*>& stops) {
    QList<QWidget*> children;
    if (QLayout* layout = widget->layout())
        collectLaidOut(layout, children);
    for (QObject* child : widget->children())
        if (auto* each = qobject_cast<QWidget*>(child); each && !children.contains(each))
            children.append(each);
    for (QWidget* each : children) {
        if (each->isWindow() || each->parentWidget() != widget)
            continue;
        if (each->focusPolicy() & Qt::TabFocus)
            stops.append(each);
        collectStops(each, stops);
    }
}

} // namespace

ReadingTabOrder::ReadingTabOrder(QWidget* column) : QObject(column), m_column(column) {
    watch(column);
}

void ReadingTabOrder::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType())
            watch(child);
}

bool ReadingTabOrder::eventFilter(QObject* watched, QEvent* event) {
    // A part added anywhere below joins the chain at the window's end; once it is whole (on the next
    // turn of the loop, before a key typed after it is read), it is put back in its place.
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            watch(child);
            if (!m_restoreQueued) {
                m_restoreQueued = true;
                QMetaObject::invokeMethod(this, &ReadingTabOrder::restore, Qt::QueuedConnection);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void ReadingTabOrder::restore() {
    m_restoreQueued = false;
    QList<QWidget*> stops;
    collectStops(m_column, stops);
    const QSet<QWidget*> known(stops.cbegin(), stops.cend());
    for (qsizetype index = 1; index < stops.size(); ++index) {
        // The stop the chain reaches next from the one before; only one out of its place is moved.
        QWidget* next = stops[index - 1]->nextInFocusChain();
        while (next != stops[index - 1] && !known.contains(next))
            next = next->nextInFocusChain();
        if (next != stops[index])
            QWidget::setTabOrder(stops[index - 1], stops[index]);
    }
}

} // namespace corvane
