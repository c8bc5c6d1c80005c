/*
 * Tests a cubic Bezier easing curve and an Animator timed by the fixture's clock. The easing tests
 * check its end points, clamping outside [0, 1], a rise that never falls, symmetry about the
 * middle, and that solving for x returns the curve's y. The animator tests move clockMs by hand
 * and call update, then check the values handed to the value callback. They cover the value at
 * start, halfway and at the duration, a single completion, cancel stopping all callbacks, and
 * start beginning again from zero.
 */
#include "EditorFixture.h"
#include "editor/Easing.h"

#include <vector>

TEST (Easing, easeInOutCubicHasItsFixedPointsAndRisesThroughout)
{
    const auto ease = CubicBezierEasing::easeInOutCubic();
    EXPECT_FLOAT_EQ (ease (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (ease (1.0f), 1.0f);
    EXPECT_NEAR (ease (0.5f), 0.5f, 1.0e-5f);
    // Inputs outside [0, 1] clamp to the end values.
    EXPECT_FLOAT_EQ (ease (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (ease (2.0f), 1.0f);

    float previous = 0.0f;
    for (int i = 1; i <= 1000; ++i)
    {
        const float y = ease ((float) i / 1000.0f);
        EXPECT_GE (y, previous) << i;
        previous = y;
    }
    // Slow at both ends, symmetric about the middle.
    EXPECT_LT (ease (0.1f), 0.02f);
    // Symmetry: the value at 0.25 and the value at 0.75 sum to 1.
    EXPECT_NEAR (ease (0.25f) + ease (0.75f), 1.0f, 1.0e-5f);
}

TEST (Easing, solvesTheCurveForX)
{
    // A point taken from the curve's own parameter t maps back to its y.
    const CubicBezierEasing ease (0.65f, 0.0f, 0.35f, 1.0f);
    for (double t : { 0.1, 0.3, 0.5, 0.8 })
    {
        const double s = 1.0 - t;
        // Bezier x and y at parameter t: for t = 0.5, x = 0.24375 + 0.13125 + 0.125 = 0.5 and y =
        // 0.375 + 0.125 = 0.5.
        const double x = 3 * s * s * t * 0.65 + 3 * s * t * t * 0.35 + t * t * t;
        const double y = 3 * s * t * t + t * t * t;
        EXPECT_NEAR (ease ((float) x), y, 1.0e-5) << t;
    }
}

namespace
{
using AnimatorTest = EditorFixture;
} // namespace

TEST_F (AnimatorTest, runsFromZeroToExactlyOneAtTheDurationAndCompletesOnce)
{
    Animator animator (300.0, CubicBezierEasing::easeInOutCubic(), &shared->animationClock);
    std::vector<float> values;
    int completions = 0;
    // start reports 0 at once, before any update.
    animator.start ([&] (float v) { values.push_back (v); }, [&] { ++completions; });
    ASSERT_EQ (values.size(), 1u);
    EXPECT_EQ (values.back(), 0.0f);
    EXPECT_TRUE (animator.isRunning());

    clockMs += 150.0;
    animator.update();
    // 150 of 300 ms is half the duration, and the symmetric curve gives 0.5 there.
    EXPECT_NEAR (values.back(), 0.5f, 1.0e-4f);
    clockMs += 149.0;
    animator.update();
    EXPECT_LT (values.back(), 1.0f);
    EXPECT_EQ (completions, 0);

    // At exactly 300 ms the value is exactly 1 and completion fires.
    clockMs += 1.0;
    animator.update();
    EXPECT_EQ (values.back(), 1.0f);
    EXPECT_EQ (completions, 1);
    EXPECT_FALSE (animator.isRunning());

    const auto count = values.size();
    clockMs += 100.0;
    // Updates after completion produce no callbacks.
    animator.update();
    EXPECT_EQ (values.size(), count);
    EXPECT_EQ (completions, 1);
}

TEST_F (AnimatorTest, cancelStopsWithoutFurtherCallbacksAndRestartBeginsAgain)
{
    Animator animator (400.0, CubicBezierEasing::easeInOutCubic(), &shared->animationClock);
    int calls = 0, completions = 0;
    animator.start ([&] (float) { ++calls; }, [&] { ++completions; });
    clockMs += 100.0;
    animator.update();
    animator.cancel();
    EXPECT_FALSE (animator.isRunning());
    clockMs += 1000.0;
    animator.update();
    // The two calls are one from start and one from the update at 100 ms. Nothing follows cancel.
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (completions, 0);

    float last = -1.0f;
    animator.start ([&] (float v) { last = v; }, [&] { ++completions; });
    // A restart reports 0 at once, like a first start.
    EXPECT_EQ (last, 0.0f);
    clockMs += 400.0;
    animator.update();
    EXPECT_EQ (last, 1.0f);
    EXPECT_EQ (completions, 1);
}
