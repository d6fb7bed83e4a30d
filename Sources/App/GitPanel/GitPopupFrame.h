#pragma once

#include <QFrame>
#include <QKeyEvent>

namespace corvane {

// A popup frame of the git panel that closes on Escape as well as on a click elsewhere.
class GitPopupFrame : public QFrame {
public:
    explicit GitPopupFrame(QWidget* parent) : QFrame(parent, Qt::Popup) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QFrame::keyPressEvent(event);
    }
};

} // namespace corvane
