#pragma once

#include <algorithm>
#include <cmath>

// The tape's magnetisation worked out the slow, sure way, to hold the product's model against:
// the Jiles-Atherton equations in double precision, each sub-sample's field change integrated by
// an adaptive fifth-order Runge-Kutta (Dormand-Prince) to a local error of 1e-13, the Langevin
// function from cosh and sinh. Nothing here comes from dsp/: only the field is shared.
// Header-only, so the DSP tests and the tests above them can both hold the product against it.
class JilesAthertonReference
{
public:
    struct Settings
    {
        double saturation = 1.0;       // Ms
        double shape = 0.16;           // a
        double meanField = 0.0016;     // alpha
        double reversibility = 0.17;   // c
        double coercivity = 0.12;      // k
    };

    JilesAthertonReference() = default;
    explicit JilesAthertonReference (const Settings& s) : settings (s) {}

    // The field gain for a drive of 0..1.
    static double fieldGainFor (double drive) noexcept;

    // L(q) = coth q - 1/q and dL/dq.
    static void langevin (double q, double& value, double& slope) noexcept;

    // dM/dH at field h and magnetisation m for a field moving in `direction` (+1 or -1).
    double slope (double h, double m, double direction) const noexcept;

    // One sub-sample: the field moves from the last one to `field`; returns the magnetisation.
    double step (double field) noexcept;

    double getMagnetisation() const noexcept { return magnetisation; }
    double getDirection() const noexcept { return direction; }

    // Slope evaluations so far (for the cost of a run).
    long long getEvaluations() const noexcept { return evaluations; }

private:
    double integrate (double h0, double m0, double dH) noexcept;

    Settings settings;
    double magnetisation = 0.0, previousField = 0.0, direction = 1.0;
    long long evaluations = 0;
};

inline double JilesAthertonReference::fieldGainFor (double drive) noexcept
{
    return std::clamp (drive, 0.0, 1.0) * 2.0 + 0.001;
}

inline void JilesAthertonReference::langevin (double q, double& value, double& slope) noexcept
{
    // Below 1e-4 the first term of the series; above it, in double precision, coth q - 1/q loses
    // at most 3e-8 of itself to cancellation, well under what the comparisons resolve.
    if (std::abs (q) < 1.0e-4)
    {
        value = q / 3.0;
        slope = 1.0 / 3.0;
        return;
    }

    const double s = std::sinh (q);
    value = std::cosh (q) / s - 1.0 / q;
    slope = 1.0 / (q * q) - 1.0 / (s * s);
}

inline double JilesAthertonReference::slope (double h, double m, double dir) const noexcept
{
    const double ms = settings.saturation, a = settings.shape, alpha = settings.meanField;
    const double c = settings.reversibility, k = settings.coercivity;

    const double q = (h + alpha * m) / a;
    double l = 0.0, dl = 0.0;
    langevin (q, l, dl);
    const double anhysteretic = ms * l;
    const double anhystereticSlope = ms / a * dl;

    const double denominator = dir * k - alpha * (anhysteretic - m);
    if (std::abs (denominator) < 1.0e-9)
        return anhystereticSlope;

    // Domain walls move irreversibly only towards the anhysteretic curve along the field's
    // direction; elsewhere (just after a reversal) the change is reversible alone.
    const double gap = anhysteretic - m;
    const double irreversible = dir * gap > 0.0 ? gap / denominator : 0.0;
    return irreversible / (1.0 + c) + c / (1.0 + c) * anhystereticSlope;
}

inline double JilesAthertonReference::integrate (double h0, double m0, double dH) noexcept
{
    // Dormand-Prince 5(4) over the field from h0 to h0 + dH, the step chosen from the
    // difference of the two orders.
    constexpr double tolerance = 1.0e-13;
    constexpr double c2 = 1.0 / 5.0, c3 = 3.0 / 10.0, c4 = 4.0 / 5.0, c5 = 8.0 / 9.0;
    constexpr double a21 = 1.0 / 5.0;
    constexpr double a31 = 3.0 / 40.0, a32 = 9.0 / 40.0;
    constexpr double a41 = 44.0 / 45.0, a42 = -56.0 / 15.0, a43 = 32.0 / 9.0;
    constexpr double a51 = 19372.0 / 6561.0, a52 = -25360.0 / 2187.0, a53 = 64448.0 / 6561.0, a54 = -212.0 / 729.0;
    constexpr double a61 = 9017.0 / 3168.0, a62 = -355.0 / 33.0, a63 = 46732.0 / 5247.0, a64 = 49.0 / 176.0, a65 = -5103.0 / 18656.0;
    constexpr double b1 = 35.0 / 384.0, b3 = 500.0 / 1113.0, b4 = 125.0 / 192.0, b5 = -2187.0 / 6784.0, b6 = 11.0 / 84.0;
    constexpr double e1 = b1 - 5179.0 / 57600.0, e3 = b3 - 7571.0 / 16695.0, e4 = b4 - 393.0 / 640.0,
                     e5 = b5 - (-92097.0 / 339200.0), e6 = b6 - 187.0 / 2100.0, e7 = -1.0 / 40.0;

    const double end = h0 + dH;
    const double sign = dH > 0.0 ? 1.0 : -1.0;
    double h = h0, m = m0;
    double stepSize = sign * std::min (std::abs (dH), 0.01);

    for (int guard = 0; guard < 1000000 && sign * (end - h) > 0.0; ++guard)
    {
        if (sign * (h + stepSize - end) > 0.0)
            stepSize = end - h;

        const double s = stepSize;
        const double k1 = slope (h, m, direction);
        const double k2 = slope (h + c2 * s, m + s * a21 * k1, direction);
        const double k3 = slope (h + c3 * s, m + s * (a31 * k1 + a32 * k2), direction);
        const double k4 = slope (h + c4 * s, m + s * (a41 * k1 + a42 * k2 + a43 * k3), direction);
        const double k5 = slope (h + c5 * s, m + s * (a51 * k1 + a52 * k2 + a53 * k3 + a54 * k4), direction);
        const double k6 = slope (h + s, m + s * (a61 * k1 + a62 * k2 + a63 * k3 + a64 * k4 + a65 * k5), direction);
        const double next = m + s * (b1 * k1 + b3 * k3 + b4 * k4 + b5 * k5 + b6 * k6);
        const double k7 = slope (h + s, next, direction);
        evaluations += 7;

        const double error = std::abs (s * (e1 * k1 + e3 * k3 + e4 * k4 + e5 * k5 + e6 * k6 + e7 * k7));
        const double grow = error > 0.0 ? 0.9 * std::pow (tolerance / error, 0.2) : 5.0;

        if (error <= tolerance || std::abs (s) < 1.0e-12)
        {
            h = (s == end - h) ? end : h + s;
            m = next;
        }

        stepSize = s * std::clamp (grow, 0.2, 5.0);
        if (std::abs (stepSize) > 0.05)
            stepSize = sign * 0.05;
    }

    return m;
}

inline double JilesAthertonReference::step (double field) noexcept
{
    const double h0 = previousField, m0 = magnetisation;
    const double dH = field - h0;

    // Tiny changes keep the last direction; smaller ones still are not integrated at all.
    if (std::abs (dH) > 1.0e-6)
        direction = dH > 0.0 ? 1.0 : -1.0;

    double m = std::abs (dH) < 1.0e-9 ? m0 : integrate (h0, m0, dH);

    if (! std::isfinite (m))
        m = 0.0;

    const double limit = 1.05 * settings.saturation;
    magnetisation = std::clamp (m, -limit, limit);
    previousField = field;
    return magnetisation;
}
