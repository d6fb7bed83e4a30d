#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace corvane::test {

// Runs `answer` on the next modal dialog (the window's question sheets included) once it is up. A question
// spins its own event loop, so the answer has to come from a timer that fires inside it; `owner`, when
// given, takes the timer with it.
inline void whenDialogIsUp(QObject* owner, std::function<void(QDialog&)> answer) {
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start();
}

inline void whenDialogIsUp(std::function<void(QDialog&)> answer) {
    whenDialogIsUp(nullptr, std::move(answer));
}

} // namespace corvane::test
