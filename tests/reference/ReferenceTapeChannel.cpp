#include "reference/ReferenceTapeChannel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double emphasisFrequency = 3000.0;
constexpr float emphasisSlope = 0.5f;
constexpr float emphasisGainDb = 6.0f;
constexpr float toneFrequency = 1000.0f;
constexpr float toneRangeDb = 12.0f;

// The model's own step is cheaper from this rate on, where the midpoint step is accurate enough.
constexpr float midpointFromRate = 96000.0f;

// A sub-sample whose field moves far is integrated in equal sub-steps of at most a third of a
// unit of field (fourth order) or a quarter (midpoint), at most 16 of them.
constexpr int maximumSubSteps = 16;

// The one-pole high-pass after the model.
constexpr double dcBlockFrequency = 5.0;

// Output trim over drive 0..1, at steps of 1/8.
constexpr float compensationTable[] = { 1.0f, 1.0f, 0.95f, 0.85f, 0.7f, 0.55f, 0.45f, 0.38f, 0.32f };

float flushDenormal (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return (bits & 0x7f800000u) == 0 ? 0.0f : v;
}
} // namespace

void ReferenceTapeChannel::prepare (double newSampleRate, int maximumBlock)
{
    hostSampleRate = newSampleRate;
    maximumBlockSize = std::max (1, maximumBlock);
    rebuildOversampler();

    for (auto* shelf : { &preEmphasis, &deEmphasis })
    {
        shelf->setSampleRate (static_cast<float> (newSampleRate));
        shelf->setFrequency (static_cast<float> (emphasisFrequency));
        shelf->setSlope (emphasisSlope);
    }
    preEmphasis.setGain (emphasisGainDb);
    deEmphasis.setGain (-emphasisGainDb);

    tone.setSampleRate (static_cast<float> (newSampleRate));
    tone.setFrequency (toneFrequency);
    tone.setRange (toneRangeDb);
    tone.setTilt (0.5f);

    const double pole = std::exp (-2.0 * juce::MathConstants<double>::pi * dcBlockFrequency / newSampleRate);
    dcBlockPole = static_cast<float> (pole);
    dcBlockGain = static_cast<float> (0.5 * (1.0 + pole));
    dcBlockInput = dcBlockOutput = 0.0f;

    modulator.prepare (newSampleRate);
}

void ReferenceTapeChannel::rebuildOversampler()
{
    if (oversamplingFactor > 1)
    {
        const size_t stages = oversamplingFactor == 2 ? 1 : 2;
        auto next = std::make_unique<juce::dsp::Oversampling<float>> (
            1, stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        next->initProcessing (static_cast<size_t> (std::max (1, maximumBlockSize)));
        oversampler = std::move (next);
        setSampleRate (static_cast<float> (oversamplingFactor * hostSampleRate));
    }
    else
    {
        oversampler.reset();
        setSampleRate (static_cast<float> (hostSampleRate));
    }

    reset();
}

bool ReferenceTapeChannel::setOversamplingFactor (int factor)
{
    if (factor != 2 && factor != 4)
        factor = 1;

    if (factor == oversamplingFactor)
        return false;

    oversamplingFactor = factor;
    rebuildOversampler();
    return true;
}

int ReferenceTapeChannel::getOversamplerLatencySamples() const
{
    if (oversamplingFactor > 1 && oversampler != nullptr)
        return static_cast<int> (std::ceil (oversampler->getLatencyInSamples()));

    return 0;
}

int ReferenceTapeChannel::getLatencySamples() const
{
    return getOversamplerLatencySamples() + static_cast<int> (modulator.nominalDelay + 0.5f);
}

void ReferenceTapeChannel::resetState()
{
    reset();

    if (oversampler != nullptr)
        oversampler->reset();

    tone.setTilt (0.5f);
    dcBlockInput = dcBlockOutput = 0.0f;
    modulator.reset();
}

void ReferenceTapeChannel::setDrive (float d)
{
    driveGain = std::clamp (d, 0.0f, 1.0f) * 2.0f + 0.001f;
}

float ReferenceTapeChannel::driveCompensation() const
{
    const float v = drive * 8.0f;
    const int i = std::clamp (static_cast<int> (v), 0, 7);
    const float t = v - static_cast<float> (i);
    return (1.0f - t) * compensationTable[i] + t * compensationTable[i + 1];
}

float ReferenceTapeChannel::processSample (float x)
{
    // A non-finite sample would stay in the emphasis filters' history for good; treat it as
    // silence so the channel goes on with the next finite sample.
    if (! std::isfinite (x))
        x = 0.0f;

    float y = preEmphasis.process (x);
    y = processOversampled (y);

    // The playback head reproduces no DC.
    const float blocked = dcBlockGain * (y - dcBlockInput) + dcBlockPole * dcBlockOutput;
    dcBlockInput = y;
    dcBlockOutput = flushDenormal (blocked);
    y = dcBlockOutput;

    y = deEmphasis.process (y);
    y = tone.process (y);
    return modulator.processSample (y);
}

float ReferenceTapeChannel::processOversampled (float x)
{
    if (oversamplingFactor != 1 && oversampler != nullptr)
    {
        float* channel = &x;
        juce::dsp::AudioBlock<float> block (&channel, 1, 1);
        auto up = oversampler->processSamplesUp (block);
        float* sub = up.getChannelPointer (0);

        for (size_t i = 0; i < up.getNumSamples(); ++i)
            sub[i] = (1.0f - saturationMix) * sub[i] + saturationMix * process (sub[i]);

        oversampler->processSamplesDown (block);
        return x;
    }

    return (1.0f - saturationMix) * x + saturationMix * process (x);
}

// The Langevin function L(Q) = coth Q - 1/Q and its slope. Written as coth and 1/Q, both
// cancel catastrophically in single precision for small Q (at Q = 1e-3 a fifth of L is lost,
// at 1.5e-4 all of it), which would strip quiet signals of their magnetisation; and sinh and
// cosh overflow for large Q. So: the series below 0.3, and one exponential above it.
void ReferenceTapeChannel::langevinFunction (float q, float& langevin, float& langevinSlope) noexcept
{
    const float absQ = std::abs (q);

    if (absQ < 0.3f)
    {
        const float q2 = q * q;
        langevin = q * (1.0f / 3.0f + q2 * (-1.0f / 45.0f + q2 * (2.0f / 945.0f + q2 * (-1.0f / 4725.0f))));
        langevinSlope = 1.0f / 3.0f + q2 * (-1.0f / 15.0f + q2 * (2.0f / 189.0f + q2 * (-1.0f / 675.0f + q2 * (2.0f / 10395.0f))));
    }
    else
    {
        const float e = std::exp (-2.0f * absQ);
        const float oneMinusE = 1.0f - e;
        const float inverseQ = 1.0f / q;
        langevin = std::copysign ((1.0f + e) / oneMinusE, q) - inverseQ;
        langevinSlope = inverseQ * inverseQ - 4.0f * e / (oneMinusE * oneMinusE);
    }
}

float ReferenceTapeChannel::magnetisationSlope (float h, float m) const
{
    const float ms = saturation;
    const float a = anhystereticShape;
    const float alpha = meanField;
    const float c = reversibility;

    const float q = (h + alpha * m) / a;
    float langevin, langevinSlope;
    langevinFunction (q, langevin, langevinSlope);

    const float anhysteretic = ms * langevin;
    const float anhystereticSlope = (ms / a) * langevinSlope;

    const float denominator = direction * coercivity - alpha * (anhysteretic - m);

    if (std::abs (denominator) < 1.0e-9f)
        return anhystereticSlope;

    // The irreversible part only where the field's direction and (Man - M) agree in sign.
    const float irreversible = direction * (anhysteretic - m) > 0.0f ? (anhysteretic - m) / denominator / (1.0f + c) : 0.0f;
    return irreversible + c / (1.0f + c) * anhystereticSlope;
}

float ReferenceTapeChannel::process (float x)
{
    const float h0 = previousField;
    const float m0 = magnetisation;
    const float h = x * driveGain;
    const float dH = h - h0;

    // Tiny changes keep the previous direction, so noise does not flip the loop.
    if (std::abs (dH) > 1.0e-6f)
        direction = dH > 0.0f ? 1.0f : -1.0f;

    float m = m0;

    if (! (std::abs (dH) < 1.0e-9f))
    {
        const float wanted = std::ceil (std::abs (dH) * (useFourthOrder != 0 ? 3.0f : 4.0f));
        const int steps = wanted > 1.0f ? (wanted < (float) maximumSubSteps ? (int) wanted : maximumSubSteps) : 1;
        const float step = dH / (float) steps;
        float start = h0;

        for (int i = 0; i < steps; ++i)
        {
            const float half = 0.5f * step;
            const float k1 = magnetisationSlope (start, m);
            const float k2 = magnetisationSlope (start + half, m + half * k1);

            if (useFourthOrder != 0)
            {
                const float k3 = magnetisationSlope (start + half, m + half * k2);
                const float k4 = magnetisationSlope (start + step, m + step * k3);
                m = m + (step / 6.0f) * (k1 + 2.0f * k2 + 2.0f * k3 + k4);
            }
            else
            {
                m = m + step * k2;
            }

            start += step;
        }
    }

    if (! std::isfinite (m))
        m = 0.0f;

    const float limit = 1.05f * saturation;
    m = std::clamp (m, -limit, limit);

    previousField = flushDenormal (h);
    magnetisation = flushDenormal (m);
    return magnetisation;
}

void ReferenceTapeChannel::setSampleRate (float newSampleRate)
{
    useFourthOrder = newSampleRate < midpointFromRate ? 1 : 0;
    qvsp_block::setSampleRate (newSampleRate);
}

void ReferenceTapeChannel::reset()
{
    direction = 1.0f;
    magnetisation = 0.0f;
    previousField = 0.0f;
}
