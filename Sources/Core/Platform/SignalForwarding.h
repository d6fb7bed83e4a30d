#pragma once

#include <functional>
#include <initializer_list>

class QObject;

namespace corvane {

// Delivers the given signals (SIGINT, SIGTERM, ...) to `onSignal` on the event loop of `context`'s thread
// instead of inside a signal handler, where almost nothing may be done. Meant to be called once per
// program, from main.
void forwardSignalsToEventLoop(QObject* context, std::initializer_list<int> signalNumbers,
                               std::function<void(int)> onSignal);

} // namespace corvane
