#include "Kit/SpringMotion.h"

#include <cmath>
#include <numbers>

namespace corvane {

namespace {
// A thousandth of a unit travel is under half a pixel on the tallest section; the speed bound keeps a
// flight that crosses its target at full speed from counting as settled.
constexpr double settledDistance = 1e-3;
constexpr double settledSpeed = 5e-2;
} // namespace

SpringMotion::SpringMotion(double response, double dampingFraction)
    : m_omega(2 * std::numbers::pi / response), m_decay(dampingFraction * m_omega),
      m_damped(m_omega * std::sqrt(1 - dampingFraction * dampingFraction)) {}

void SpringMotion::retarget(double target, double seconds) {
    const double from = position(seconds);
    m_velocity = velocity(seconds);
    m_target = target;
    m_displacement = from - target;
}

void SpringMotion::reset(double value) {
    m_target = value;
    m_displacement = 0;
    m_velocity = 0;
}

// The under-damped oscillator: x(t) = e^(-decay t) (x0 cos(wd t) + (v0 + decay x0) / wd sin(wd t)).
double SpringMotion::position(double seconds) const {
    const double sine = (m_velocity + m_decay * m_displacement) / m_damped;
    return m_target + std::exp(-m_decay * seconds) * (m_displacement * std::cos(m_damped * seconds) +
                                                      sine * std::sin(m_damped * seconds));
}

double SpringMotion::velocity(double seconds) const {
    const double sine = (m_velocity + m_decay * m_displacement) / m_damped;
    return std::exp(-m_decay * seconds) *
           ((m_damped * sine - m_decay * m_displacement) * std::cos(m_damped * seconds) -
            (m_decay * sine + m_damped * m_displacement) * std::sin(m_damped * seconds));
}

bool SpringMotion::isSettled(double seconds) const {
    return std::abs(position(seconds) - m_target) < settledDistance &&
           std::abs(velocity(seconds)) < settledSpeed;
}

SpringAnimation::SpringAnimation(double response, double dampingFraction, QObject* parent)
    : QAbstractAnimation(parent), m_spring(response, dampingFraction) {}

void SpringAnimation::animateTo(double target) {
    const double elapsed = state() == Running ? currentTime() / 1000.0 : 0;
    if (state() != Running)
        m_spring.reset(m_value);
    m_spring.retarget(target, elapsed);
    // Restarting sets the clock back to the new flight's start.
    stop();
    start();
}

void SpringAnimation::jumpTo(double value) {
    stop();
    m_spring.reset(value);
    m_value = value;
    emit stepped(value);
}

void SpringAnimation::updateCurrentTime(int milliseconds) {
    const double seconds = milliseconds / 1000.0;
    if (m_spring.isSettled(seconds)) {
        // Stopped before the last step is told, so that it reads as the state at rest.
        m_value = m_spring.target();
        stop();
    } else {
        m_value = m_spring.position(seconds);
    }
    emit stepped(m_value);
}

} // namespace corvane
