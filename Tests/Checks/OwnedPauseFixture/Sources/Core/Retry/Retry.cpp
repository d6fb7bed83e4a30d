#include "Platform/OwnedSleep.h"

#include <QCoroTimer>

// QCoro::sleepFor(pause) in a comment does not count, nor does a string below.
QCoro::Task<void> Retry::again(std::chrono::milliseconds pause) {
    co_await QCoro::sleepFor(pause);
    log("QCoro::sleepFor");
    co_await sleepUnlessGone(*this, pause);
    auto until = QCoro::sleepUntil(deadline);
    co_await std::move(until);
}
