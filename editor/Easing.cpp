#include "editor/Easing.h"

#include <cmath>

namespace
{
// One coordinate of the curve at parameter t, with end points 0 and 1.
double bezier (double t, double p1, double p2) noexcept
{
    const double s = 1.0 - t;
    return 3.0 * s * s * t * p1 + 3.0 * s * t * t * p2 + t * t * t;
}

double bezierSlope (double t, double p1, double p2) noexcept
{
    const double s = 1.0 - t;
    return 3.0 * s * s * p1 + 6.0 * s * t * (p2 - p1) + 3.0 * t * t * (1.0 - p2);
}
} // namespace

float CubicBezierEasing::operator() (float xIn) const noexcept
{
    if (! (xIn > 0.0f))
        return 0.0f;
    if (xIn >= 1.0f)
        return 1.0f;

    // x(t) rises monotonically for control x values within 0..1: Newton's steps where the
    // slope allows, bisection to finish.
    const double x = xIn;
    double t = x;
    for (int i = 0; i < 8; ++i)
    {
        const double error = bezier (t, x1, x2) - x;
        if (std::abs (error) < 1.0e-7)
            return (float) bezier (t, y1, y2);
        const double slope = bezierSlope (t, x1, x2);
        if (std::abs (slope) < 1.0e-6)
            break;
        t -= error / slope;
        if (t < 0.0 || t > 1.0)
            break;
    }

    double low = 0.0, high = 1.0;
    t = x;
    for (int i = 0; i < 60; ++i)
    {
        const double value = bezier (t, x1, x2);
        if (std::abs (value - x) < 1.0e-9)
            break;
        (value < x ? low : high) = t;
        t = 0.5 * (low + high);
    }
    return (float) bezier (t, y1, y2);
}
