#pragma once

#include <QAbstractAnimation>

namespace corvane {

// A value pulled towards its target by a damped spring: a mass whose undamped period is `response` seconds
// and whose damping is `dampingFraction` of the critical damping (below 1: it overshoots a little and
// settles). A new target mid-flight keeps the current position and velocity, so a reversed toggle turns
// back smoothly instead of jumping.
class SpringMotion {
public:
    SpringMotion(double response, double dampingFraction);

    double target() const { return m_target; }
    // Starts a new flight at `seconds` into the current one, from where the current one is then.
    void retarget(double target, double seconds);
    // Puts the value at rest at `value`.
    void reset(double value);
    double position(double seconds) const;
    double velocity(double seconds) const;
    // Close enough to the target, and slow enough, that what is left of the motion would not show.
    bool isSettled(double seconds) const;

private:
    double m_omega;  // the undamped angular frequency
    double m_decay;  // damping fraction times the undamped angular frequency
    double m_damped; // the damped angular frequency
    double m_target = 0;
    // The flight's start, as displacement from the target and velocity.
    double m_displacement = 0;
    double m_velocity = 0;
};

// Runs a spring on the animation clock: `stepped` with each new position until it settles, where it ends
// on the target exactly.
class SpringAnimation : public QAbstractAnimation {
    Q_OBJECT
public:
    SpringAnimation(double response, double dampingFraction, QObject* parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_spring.target(); }
    void animateTo(double target);
    void jumpTo(double value);
    int duration() const override { return -1; }

signals:
    void stepped(double value);

protected:
    void updateCurrentTime(int milliseconds) override;

private:
    SpringMotion m_spring;
    double m_value = 0;
};

} // namespace corvane
