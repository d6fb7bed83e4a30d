#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

namespace corvane::test {

// The clock every animation of the program runs on, moved by the test alone: an animation advances only
// when `step` says how far, whatever else keeps the machine busy, so a test sees each frame it asks for.
class SteppedAnimationClock : public QAnimationDriver {
public:
    SteppedAnimationClock() { install(); }
    ~SteppedAnimationClock() override { uninstall(); }

    // Moves the clock on and lets the views follow (layouts run from posted events).
    void step(int milliseconds) {
        m_elapsed += milliseconds;
        advance();
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }
    qint64 elapsed() const override { return m_elapsed; }

protected:
    // Like the default driver's, the time counts from the driver's start: the animation system adds it
    // to where its own time stood then.
    void start() override {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

} // namespace corvane::test
