#pragma once

#include "Platform/OneShot.h"

#include <QCoroTask>
#include <QtGlobal>
#include <deque>
#include <utility>

namespace corvane {

// Tasks waiting for a numbered sequence (sends in a queue, one after another) to get past a number. Main
// thread only.
class NumberedWaits {
public:
    NumberedWaits() = default;
    NumberedWaits(const NumberedWaits&) = delete;
    NumberedWaits& operator=(const NumberedWaits&) = delete;
    // The tasks still waiting are let go from the event loop: none goes on while its owner is half gone.
    ~NumberedWaits();

    // Done once `reached` was told `number` or a later one. Touches nothing of this object once it waits.
    QCoro::Task<void> until(quint64 number);
    void reached(quint64 number);

private:
    quint64 m_reached = 0;
    std::deque<std::pair<quint64, OneShot<bool>>> m_waiting;
};

} // namespace corvane
