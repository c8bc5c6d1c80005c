#pragma once

#include "dsp/FilterSections.h"
#include "dsp/qvsp_filter.h"

// A cookbook biquad (BiquadSection on one float: coefficients, history and its denormal offset).
// The base computes only the shared intermediates; the subclasses make the coefficients.
class qvsp_filter_rbj : public qvsp_filter, public BiquadSection<float>
{
public:
    qvsp_filter_rbj() noexcept : qvsp_filter (1000.0f, 0.707f) {}

    void reset() override;
    float process (float x) override;

    // On: passes the input straight through. Off: clears the history and recomputes.
    void setPassThrough (bool on) override;

    // Resonance 0..1 maps to Q 1..11.
    void setResonance (float resonance) override { setQ (1.0f + 10.0f * resonance); }

    // Computes omega, its cosine and sine and alpha.
    void computeCoefficients() override;

    // The same biquad without the anti-denormal offset.
    virtual float processWithoutOffset (float x) { return BiquadSection<float>::processWithoutOffset (x); }

    // The frequency a filter is designed at: the set frequency kept between 1e-4 and 0.45 of
    // the rate. Above 0.45 the sine of omega, and with it the damping, falls towards 0 and the
    // poles move out to the unit circle (past Nyquist they leave it); below 1e-4 the float
    // coefficients can no longer keep the poles inside it (their cosine rounds towards 1).
    // Neither limit touches a product filter (15 Hz to 6 kHz) at rates from 13.4 to 150 kHz.
    static constexpr double lowestDesignRatio = 1.0e-4, highestDesignRatio = 0.45;
    static double designFrequency (double frequency, double sampleRate) noexcept;

    float gainDb = 0.0f;
    float slope = 0.0f;
    float shelfA = 0.0f;
    float omega = 0.0f;
    float cosOmega = 0.0f, sinOmega = 0.0f;
    float alpha = 0.0f;
    float shelfBeta = 0.0f;

protected:
    // omega = 2 pi f / fs with the division in double precision, then its cosine and sine;
    // f is the design frequency, which stays inside the range the rate can hold.
    void computeOmega();
};

// Inline: it runs for every sample of every filter.
inline float qvsp_filter_rbj::process (float x)
{
    return BiquadSection<float>::process (x);
}
