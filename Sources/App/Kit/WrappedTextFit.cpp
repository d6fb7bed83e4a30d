/*
 * Sets a window's height to what its layout needs at the present width, from an event filter that
 * the window owns as its child and that acts on layout requests and showings.
 */
#include "Kit/WrappedTextFit.h"

#include "Kit/WindowPlacement.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace corvane {
namespace {

class WrappedTextFit : public QObject {
public:
    explicit WrappedTextFit(QWidget* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
            fit();
        // The base returns false, so the window still handles the event, after the fit.
        return QObject::eventFilter(watched, event);
    }

private:
    void fit() {
        QLayout* layout = m_window->layout();
        if (!layout)
            return;
        const int width = m_window->width();
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                       : layout->totalSizeHint().height();
        // This also ends the round: a layout request that follows the resize finds the height
        // already right.
        if (height == m_window->height())
            return;
        m_window->resize(width, height);
        if (m_window->isVisible())
            m_window->move(keptInside(m_window->geometry(), availableScreenArea(m_window)).topLeft());
    }

    QWidget* m_window;
};

} // namespace

void keepWrappedTextWhole(QWidget* window) {
    window->installEventFilter(new WrappedTextFit(window));
}

} // namespace corvane
