#pragma once

#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace corvane::test {

// The ceiling of a wait for work another process does: git, a shell, an installer, the program itself, the
// web engine's renderer, the X server. A wait ends as soon as its condition holds, so the ceiling costs a
// passing test nothing; it only decides when a hung peer fails the test. On a two-core machine running the
// whole suite in parallel, such work takes seconds where it takes milliseconds alone.
inline constexpr int otherProcessWait = 30'000;

// Turns the event loop until `state()` reads the same twice in a row, a turn of the loop apart: what the
// events already posted bring about (a layout, a queued settle, a move the window system confirms) has
// come about.
template <typename State> bool waitUntilSteady(State&& state, int ceiling = otherProcessWait) {
    std::optional<decltype(state())> last;
    return QTest::qWaitFor(
        [&] {
            auto now = state();
            const bool same = last && *last == now;
            last = std::move(now);
            return same;
        },
        ceiling);
}

// A test that checks that something does not happen (a second copy, a late call, output after a stop)
// first waits for what must happen, then holds a quiet spell: it turns the event loop until `lastEvent()`
// (the time of the last relevant call) lies `quiet` in the past. A call within the spell starts it again,
// so a late duplicate shows however busy the machine is. False when the calls never fell quiet within
// `ceiling`.
template <typename LastEvent>
bool holdQuietSpell(LastEvent&& lastEvent, std::chrono::milliseconds quiet, int ceiling = 60'000) {
    return QTest::qWaitFor([&] { return std::chrono::steady_clock::now() - lastEvent() >= quiet; }, ceiling);
}

// The quiet spell measured from the later of the last call `lastCallAt()` tells of and the last change of
// `state()` seen during the spell (what reaches the window or the terminal, which keep no time).
template <typename LastCall, typename State>
bool holdQuietSpell(LastCall&& lastCallAt, State&& state, std::chrono::milliseconds quiet,
                    int ceiling = 60'000) {
    auto last = state();
    std::chrono::steady_clock::time_point changedAt{};
    return holdQuietSpell(
        [&] {
            auto now = state();
            if (!(now == last)) {
                last = std::move(now);
                changedAt = std::chrono::steady_clock::now();
            }
            return std::max(lastCallAt(), changedAt);
        },
        quiet, ceiling);
}

// The quiet spell measured from the last change of `state()`, for what keeps no time of its own (a list of
// received chunks, a count of runs, the lines of a file): each change seen restarts the spell.
template <typename State>
bool holdStill(State&& state, std::chrono::milliseconds quiet, int ceiling = 60'000) {
    const auto start = std::chrono::steady_clock::now();
    return holdQuietSpell([start] { return start; }, std::forward<State>(state), quiet, ceiling);
}

} // namespace corvane::test
