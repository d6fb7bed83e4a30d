#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// Work of several child runs that changes something outside the program (a checkout and then a merge, a
// git run and then the removal of files), running on a thread the program's end would otherwise give up
// on after a bounded wait: what its later runs were to do would then never happen, and nobody would be
// told. Such work holds a `StepInFlight` while its runs go on, and the desktop program's end waits for
// every step held, saying which. A single child run needs none: it goes on by itself.
class StepInFlight {
public:
    // `title` says what the step does, as the window shows it.
    explicit StepInFlight(QString title);
    ~StepInFlight();
    StepInFlight(const StepInFlight&) = delete;
    StepInFlight& operator=(const StepInFlight&) = delete;

    // The titles of the steps held now, on any thread, oldest first.
    static QStringList titles();

private:
    quint64 m_id;
};

} // namespace corvane
