#include "dsp/WowFlutterModulator.h"

#include "dsp/simd/LaneFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
}

WowFlutterModulator::WowFlutterModulator()
{
    // Every modulator starts its oscillations at its own random phases.
    line.assign (4, 0.0f);
    random.setSeed (juce::Random::getSystemRandom().nextInt64());
    wowPhase = random.nextFloat() * twoPi;
    flutterPhase = random.nextFloat() * twoPi;
}

void WowFlutterModulator::seedRandom (juce::int64 seed)
{
    random.setSeed (seed);
    wowPhase = random.nextFloat() * twoPi;
    flutterPhase = random.nextFloat() * twoPi;
}

void WowFlutterModulator::prepare (double newSampleRate)
{
    wowIncrement = static_cast<float> (3.769911527633667 / newSampleRate);       // 2 pi 0.6 Hz
    sampleRate = newSampleRate;
    flutterIncrement = static_cast<float> (56.548667907714844 / newSampleRate);  // 2 pi 9 Hz
    randomWalkCoefficient = static_cast<float> (1.0 - std::exp (-219.9114857512855 / newSampleRate)); // 35 Hz
    walkScale = static_cast<float> (std::sqrt (newSampleRate / 44100.0));
    wowRateInterval = std::max (1, (int) std::lround (0.01 * newSampleRate));
    // A whole number of samples, so the wow-free read lands on a sample and the dry path's
    // whole-sample latency lines up with it exactly.
    nominalDelay = static_cast<float> (std::round (0.015 * newSampleRate));
    maximumDelay = static_cast<float> (0.04 * newSampleRate);
    excursionScale = static_cast<float> (0.015 * newSampleRate) * 0.05f * 12.0f;
    splicePitchDepth = static_cast<float> (500.0 * newSampleRate / 44100.0);
    chanceRate = -1.0f;

    delayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> (
        static_cast<int> (std::ceil (maximumDelay)) + 3);
    delayLine.prepare ({ newSampleRate, 4096, 1 });
    delayLine.reset();
    line.assign ((size_t) delayLine.getMaximumDelayInSamples() + 1, 0.0f);
    linePosition = 0;

    spliceAttack = 1.0f - std::exp (-1.0f / static_cast<float> (0.05 * newSampleRate));
    spliceRelease = 1.0f - std::exp (-1.0f / static_cast<float> (0.4 * newSampleRate));
    spliceState = 0;
    spliceGain = 1.0f;
}

void WowFlutterModulator::reset()
{
    delayLine.reset();
    std::fill (line.begin(), line.end(), 0.0f);
    linePosition = 0;
    spliceGain = 1.0f;
    spliceState = 0;
    randomWalk = 0.0f;
    wowRateMultiplier = 1.0f;
    rateCounter = 0;
}

float WowFlutterModulator::nextRandomWalk()
{
    randomWalk += ((2.0f * random.nextFloat() - 1.0f) * walkScale - randomWalk) * randomWalkCoefficient;
    return randomWalk;
}

float WowFlutterModulator::processSample (float x)
{
    const float a = LaneFunctions::sine (wowPhase);
    const float b = LaneFunctions::sine (flutterPhase);
    nextRandomWalk();

    const float w = wowDepth / 0.2f;

    // The squared term makes the wow one-sided: the tape mostly drags, rarely rushes.
    const float m = (a + 6.0f * w * a * a) * (0.65f * wowDepth)
                    + (0.3f * randomWalk + 0.7f * b) * (0.35f * flutterDepth);

    const float spliceOffset = splicePitch ? (1.0f - spliceGain) * -splicePitchDepth : 0.0f;
    float d = nominalDelay + excursionScale * m + spliceOffset;

    // Keep the read inside the line whatever the depths or the splice ask for.
    if (d < 2.0f)
        d = 2.0f;
    else
        d = std::min (d, maximumDelay - 2.0f);

    // Write, then read d samples back with third-order Lagrange interpolation over the four
    // samples around the read point, from one sample nearer (d stays within 2 .. size - 3, so
    // truncation is the floor and every index is below twice the size).
    const int size = (int) line.size();
    float* const samples = line.data();
    samples[linePosition] = x;
    const int whole = (int) d;
    const float fraction = d - (float) whole + 1.0f;
    int index[4];
    for (int k = 0; k < 4; ++k)
    {
        const int at = linePosition + whole - 1 + k;
        index[k] = at >= size ? at - size : at;
    }
    const float d1 = fraction - 1.0f;
    const float d2 = fraction - 2.0f;
    const float d3 = fraction - 3.0f;
    const float c1 = -d1 * d2 * d3 / 6.0f;
    const float c2 = d2 * d3 * 0.5f;
    const float c3 = -d1 * d3 * 0.5f;
    const float c4 = d1 * d2 / 6.0f;
    const float y = samples[index[0]] * c1 + fraction * (samples[index[1]] * c2 + samples[index[2]] * c3 + samples[index[3]] * c4);
    linePosition = linePosition == 0 ? size - 1 : linePosition - 1;

    if (spliceState == 0 && spliceRate > 1.0e-4f && sampleRate > 0.0)
    {
        // The chance per sample changes only with the rate setting.
        if (spliceRate != chanceRate)
        {
            chanceRate = spliceRate;
            splicePerSample = static_cast<float> (spliceRate / sampleRate);
        }

        const float r = random.nextFloat();
        if (splicePerSample > r)
        {
            spliceState = 1;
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
        // Recovering, and after it idle: the level (and with it the read point) glides on to
        // full instead of snapping there; the last thousandths creep up by a few float steps a
        // sample, where the glide alone would stall. A splice counts as over within 1 % of full.
        spliceGain = std::min (1.0f, spliceGain + std::max ((1.0f - spliceGain) * spliceRelease, spliceCreep));
        if (spliceState == 2 && 1.0f - spliceGain < 0.01f)
            spliceState = 0;
    }

    if (++rateCounter >= wowRateInterval)
    {
        rateCounter = 0;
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
