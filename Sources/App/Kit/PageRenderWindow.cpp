#include "Kit/PageRenderWindow.h"

#include <QQuickWidget>
#include <QQuickWindow>

namespace corvane {

void keepPageRenderWindowOutOfTopLevels(QObject* viewChild) {
    auto* engineWidget = qobject_cast<QQuickWidget*>(viewChild);
    QQuickWindow* renderWindow = engineWidget ? engineWidget->quickWindow() : nullptr;
    // Never made a window of the display (it renders through its widget), so its type only tells the
    // application's list of windows, and the accessible tree built from it, to pass it by.
    if (renderWindow && !renderWindow->handle())
        renderWindow->setFlags(Qt::Desktop);
}

} // namespace corvane
