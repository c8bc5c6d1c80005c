/*
 * Runs one channel's unsteady transport. Each sample goes into a Lagrange-read delay line whose
 * read point is moved by wow, by flutter mixed with a random walk, and by splice pitch jerks, and
 * the result is then scaled by the splice gain. prepare must run before processSample, because it
 * sizes the line and sets the increments. One juce::Random feeds every draw, so the per-sample
 * order of the walk step, splice check, splice target and wow-rate redraw fixes the output for a
 * given seed.
 */
#include "reference/ReferenceModulator.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
}

ReferenceModulator::ReferenceModulator()
{
    // Every modulator starts its oscillations at its own random phases.
    random.setSeed (juce::Random::getSystemRandom().nextInt64());
    wowPhase = random.nextFloat() * twoPi;
    flutterPhase = random.nextFloat() * twoPi;
}

void ReferenceModulator::seedRandom (juce::int64 seed)
{
    random.setSeed (seed);
    wowPhase = random.nextFloat() * twoPi;
    flutterPhase = random.nextFloat() * twoPi;
}

void ReferenceModulator::prepare (double newSampleRate)
{
    wowIncrement = static_cast<float> (3.769911527633667 / newSampleRate);       // 2 pi 0.6 Hz
    sampleRate = newSampleRate;
    flutterIncrement = static_cast<float> (56.548667907714844 / newSampleRate);  // 2 pi 9 Hz
    randomWalkCoefficient = static_cast<float> (1.0 - std::exp (-219.9114857512855 / newSampleRate)); // 35 Hz
    // At 48 kHz the nominal delay is 720 samples and the maximum is 1920.
    nominalDelay = static_cast<float> (std::round (0.015 * newSampleRate));
    maximumDelay = static_cast<float> (0.04 * newSampleRate);
    wowRateInterval = std::max (1, (int) std::lround (0.01 * newSampleRate));

    // Three spare samples beyond the maximum delay leave room for the largest clamped read at
    // maximumDelay - 2.
    delayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> (
        static_cast<int> (std::ceil (maximumDelay)) + 3);
    delayLine.prepare ({ newSampleRate, 4096, 1 });
    delayLine.reset();

    spliceAttack = 1.0f - std::exp (-1.0f / static_cast<float> (0.05 * newSampleRate));
    spliceRelease = 1.0f - std::exp (-1.0f / static_cast<float> (0.4 * newSampleRate));
    spliceState = 0;
    spliceGain = 1.0f;
}

void ReferenceModulator::reset()
{
    delayLine.reset();
    spliceGain = 1.0f;
    spliceState = 0;
    randomWalk = 0.0f;
    wowRateMultiplier = 1.0f;
    rateCounter = 0;
}

float ReferenceModulator::nextRandomWalk()
{
    // The random steps scale by sqrt(rate / 44100), which is 2 at 176.4 kHz, because the smoothing
    // coefficient shrinks at higher rates.
    const float walkScale = static_cast<float> (std::sqrt (sampleRate / 44100.0));
    randomWalk += ((2.0f * random.nextFloat() - 1.0f) * walkScale - randomWalk) * randomWalkCoefficient;
    return randomWalk;
}

float ReferenceModulator::processSample (float x)
{
    const float a = std::sin (wowPhase);
    const float b = std::sin (flutterPhase);
    nextRandomWalk();

    const float w = wowDepth / 0.2f;

    // The squared term makes the wow one-sided: the tape mostly drags, rarely rushes.
    const float m = (a + 6.0f * w * a * a) * (0.65f * wowDepth)
                    + (0.3f * randomWalk + 0.7f * b) * (0.35f * flutterDepth);

    const float splicePitchDepth = static_cast<float> (500.0 * sampleRate / 44100.0);
    const float spliceOffset = splicePitch ? (1.0f - spliceGain) * -splicePitchDepth : 0.0f;
    // At 44.1 kHz each unit of m moves the read by 661.5 × 0.6 ≈ 397 samples, and a splice gain of
    // 0.5 with splicePitch on pulls it 250 samples shorter.
    float d = nominalDelay + static_cast<float> (0.015 * sampleRate) * 0.05f * 12.0f * m + spliceOffset;

    // Keep the read inside the line whatever the depths or the splice ask for.
    if (d < 2.0f)
        d = 2.0f;
    else
        d = std::min (d, maximumDelay - 2.0f);

    delayLine.pushSample (0, x);
    const float y = delayLine.popSample (0, d);

    // The chance of a splice on each sample is spliceRate / sampleRate, which is about 2.3e-5 for
    // one splice a second at 44.1 kHz.
    if (spliceState == 0 && spliceRate > 1.0e-4f && sampleRate > 0.0)
    {
        const float r = random.nextFloat();
        if (static_cast<float> (spliceRate / sampleRate) > r)
        {
            spliceState = 1;
            // With spliceDepth 1 the target lands between 0.01 and 0.505.
            spliceTarget = 1.0f - (0.5f * random.nextFloat() + 0.5f) * (0.99f * spliceDepth);
        }
    }

    if (spliceState == 1)
    {
        spliceGain += (spliceTarget - spliceGain) * spliceAttack;
        if (std::abs (spliceGain - spliceTarget) < 0.01f)
            spliceState = 2;
    }
    else
    {
        // Glides on to full level, creeping up at least 1e-7 a sample.
        spliceGain = std::min (1.0f, spliceGain + std::max ((1.0f - spliceGain) * spliceRelease, 1.0e-7f));
        if (spliceState == 2 && 1.0f - spliceGain < 0.01f)
            spliceState = 0;
    }

    if (++rateCounter >= wowRateInterval)
    {
        rateCounter = 0;
        // The multiplier spans 1 ± 1.2w, which is -0.2 to 2.2 at full wow depth.
        wowRateMultiplier = 1.0f + (2.0f * random.nextFloat() - 1.0f) * 1.2f * w;
    }

    wowPhase += wowIncrement * wowRateMultiplier;
    flutterPhase += flutterIncrement;
    if (wowPhase >= twoPi)
        wowPhase -= twoPi;
    if (flutterPhase >= twoPi)
        flutterPhase -= twoPi;

    return spliceAmp ? y * spliceGain : y;
}
