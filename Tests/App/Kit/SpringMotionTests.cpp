#include "Kit/SpringMotion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;

// The collapsible section's spring (0.18 s, damping fraction 0.85): from rest it leaves without a jump,
// overshoots its target by well under a percent, settles in about a quarter of a second, and its velocity
// is the slope of its position, which a reversal mid-flight carries on from.
TEST(SpringMotionTest, TheSectionSpringOvershootsSlightlySettlesQuicklyAndKeepsItsSpeedWhenReversed) {
    SpringMotion spring(0.18, 0.85);
    spring.reset(0);
    spring.retarget(1, 0);
    EXPECT_DOUBLE_EQ(spring.position(0), 0);
    EXPECT_NEAR(spring.velocity(0), 0, 1e-9);

    double peak = 0;
    double settledAt = -1;
    for (int step = 1; step <= 600; ++step) {
        const double t = step / 1000.0;
        peak = std::max(peak, spring.position(t));
        const double slope = (spring.position(t + 1e-6) - spring.position(t - 1e-6)) / 2e-6;
        EXPECT_NEAR(spring.velocity(t), slope, 1e-3 * std::max(1.0, std::abs(slope))) << t;
        if (settledAt < 0 && spring.isSettled(t))
            settledAt = t;
    }
    EXPECT_GT(peak, 1);
    EXPECT_LT(peak, 1.01);
    EXPECT_GT(settledAt, 0.18);
    EXPECT_LT(settledAt, 0.35);
    EXPECT_NEAR(spring.position(0.05), 0.5, 0.25);

    // Reversed at 60 ms: it goes on from where it was, at the speed it had, and comes to rest at 0.
    const double where = spring.position(0.06);
    const double speed = spring.velocity(0.06);
    spring.retarget(0, 0.06);
    EXPECT_DOUBLE_EQ(spring.position(0), where);
    EXPECT_DOUBLE_EQ(spring.velocity(0), speed);
    EXPECT_FALSE(spring.isSettled(0));
    EXPECT_TRUE(spring.isSettled(0.5));
    EXPECT_NEAR(spring.position(0.5), 0, 1e-3);
}
