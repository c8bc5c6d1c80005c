#pragma once

#include <functional>

// A timing curve: the cubic Bézier from (0, 0) to (1, 1) with two control points, as a
// function of x (time) giving y (progress).
class CubicBezierEasing
{
public:
    constexpr CubicBezierEasing (float x1In, float y1In, float x2In, float y2In) noexcept
        : x1 (x1In), y1 (y1In), x2 (x2In), y2 (y2In) {}

    // Progress at time x; x is kept within 0..1.
    float operator() (float x) const noexcept;

    // Ease in and out: control points (0.65, 0) and (0.35, 1).
    static CubicBezierEasing easeInOutCubic() noexcept { return { 0.65f, 0.0f, 0.35f, 1.0f }; }

private:
    float x1, y1, x2, y2;
};
