#include "dsp/qvsp_filter_pinken.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include <juce_core/juce_core.h>

void qvsp_filter_pinken::computeCoefficients()
{
    // The constants, made for 44.1 kHz.
    constexpr double referenceRate = 44100.0;
    constexpr double poles[3] { 0.99765, 0.963, 0.57 };
    constexpr double gains[3] { 0.099046, 0.2965164, 1.0526913 };
    constexpr double referenceDirect = 0.1848;

    // White noise of a given level per sample has lift^2 times less level per hertz at the
    // present rate, so the filter gives lift times as much. A section's response is a smooth
    // decay, which keeps its time constant and scales by 1 / lift (its gain, since it has lift^2
    // as many samples per second), plus half its first sample, which is flat over the band and
    // scales by lift: the part that 1 / lift leaves out goes to the direct part. At 44.1 kHz every
    // coefficient is the constant itself.
    const double rate = sampleRate > 0.0f ? (double) sampleRate : referenceRate;
    const double lift = std::sqrt (rate / referenceRate);
    // Sections 0, 1 and 2 here; lanes 0, 2 and 1 in the filter.
    float sectionPoles[3], sectionGains[3], direct = 0.0f;
    const auto keep = [this, &sectionPoles, &sectionGains, &direct]
    {
        sections.poles = FloatLanes::of (sectionPoles[0], sectionPoles[2], sectionPoles[1], 0.0f);
        sections.gains = FloatLanes::of (sectionGains[0], sectionGains[2], sectionGains[1], 0.0f);
        sections.direct = direct;
    };
    double directPart = referenceDirect * lift;
    for (int i = 0; i < 3; ++i)
    {
        const double pole = (double) static_cast<float> (poles[i]);
        const double gain = (double) static_cast<float> (gains[i]);
        sectionPoles[i] = static_cast<float> (std::pow (pole, referenceRate / rate));
        sectionGains[i] = static_cast<float> (gain / lift);
        directPart += 0.5 * gain * (lift - 1.0 / lift);
    }
    direct = static_cast<float> (directPart);
    if (rate == referenceRate || rate < 8000.0)
        return keep();

    // What that leaves out is the fast section's folding at 44.1 kHz, which lifts the top octave
    // there: the fast section's gain and the direct part are shared out anew, their sum at 0 Hz
    // kept, so that the level at 14 kHz is exactly the constants' at 44.1 kHz, lifted.
    const auto response = [] (const double* p, const double* g, double d, double theta)
    {
        std::complex<double> sum (d, 0.0);
        for (int i = 0; i < 3; ++i)
            sum += g[i] / (1.0 - p[i] * std::polar (1.0, -theta));
        return sum;
    };
    double referencePoles[3], referenceGains[3], ratePoles[3], rateGains[3];
    for (int i = 0; i < 3; ++i)
    {
        referencePoles[i] = (double) static_cast<float> (poles[i]);
        referenceGains[i] = (double) static_cast<float> (gains[i]);
        ratePoles[i] = (double) sectionPoles[i];
        rateGains[i] = (double) sectionGains[i];
    }
    const double matched = std::min (14000.0, 0.3 * rate);
    const double top = lift * std::abs (response (referencePoles, referenceGains, (double) static_cast<float> (referenceDirect),
                                                  juce::MathConstants<double>::twoPi * matched / referenceRate));

    // The fast section is the third; with g its gain, the direct part is their sum at 0 Hz less
    // g times the section's, and |g v + w| = top at 14 kHz.
    constexpr int fast = 2;
    const double theta = juce::MathConstants<double>::twoPi * matched / rate;
    const double fastAtDc = 1.0 / (1.0 - ratePoles[fast]);
    const double sumAtDc = rateGains[fast] * fastAtDc + (double) direct;
    rateGains[fast] = 0.0;
    const std::complex<double> v = 1.0 / (1.0 - ratePoles[fast] * std::polar (1.0, -theta)) - fastAtDc;
    const std::complex<double> w = response (ratePoles, rateGains, 0.0, theta) + sumAtDc;
    const double a = std::norm (v), b = 2.0 * (v * std::conj (w)).real(), c = std::norm (w) - top * top;
    const double discriminant = b * b - 4.0 * a * c;
    if (a <= 0.0 || discriminant < 0.0)
        return keep();

    const double mapped = (double) sectionGains[fast];
    const double r1 = (-b + std::sqrt (discriminant)) / (2.0 * a), r2 = (-b - std::sqrt (discriminant)) / (2.0 * a);
    const double gain = std::abs (r1 - mapped) < std::abs (r2 - mapped) ? r1 : r2;
    sectionGains[fast] = static_cast<float> (gain);
    direct = static_cast<float> (sumAtDc - gain * fastAtDc);
    keep();
}
