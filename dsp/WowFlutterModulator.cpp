#include "dsp/WowFlutterModulator.h"

#include "dsp/TransportStep.h"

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
    resyncOscillators();
}

void WowFlutterModulator::seedRandom (juce::int64 seed)
{
    random.setSeed (seed);
    wowPhase = random.nextFloat() * twoPi;
    flutterPhase = random.nextFloat() * twoPi;
    resyncOscillators();
}

void WowFlutterModulator::resyncOscillators() noexcept
{
    using Step = TransportStep<float>;
    const auto& k = transportConstants<float>;
    wowPhase = Step::wrapped (Step::onGrid (wowPhase, k), k);
    flutterPhase = Step::wrapped (Step::onGrid (flutterPhase, k), k);
    wowSine = Step::sineOf (wowPhase);
    wowCosine = Step::cosineOf (wowPhase);
    flutterSine = Step::sineOf (flutterPhase);
    flutterCosine = Step::cosineOf (flutterPhase);
    wowSineRest = wowCosineRest = flutterSineRest = flutterCosineRest = 0.0f;
    const auto wowTurn = TransportEvents::turnOf (Step::onGrid (wowIncrement * wowRateMultiplier, k));
    wowTurnSine = wowTurn.sine;
    wowTurnCosineLessOne = wowTurn.cosineLessOne;
}

void WowFlutterModulator::prepare (double newSampleRate)
{
    using Step = TransportStep<float>;
    const auto& k = transportConstants<float>;
    wowIncrement = static_cast<float> (3.769911527633667 / newSampleRate);       // 2 pi 0.6 Hz
    sampleRate = newSampleRate;
    flutterIncrement = static_cast<float> (56.548667907714844 / newSampleRate);  // 2 pi 9 Hz
    flutterStep = Step::onGrid (flutterIncrement, k);
    const auto flutterTurn = TransportEvents::turnOf (flutterStep);
    flutterTurnSine = flutterTurn.sine;
    flutterTurnCosineLessOne = flutterTurn.cosineLessOne;
    randomWalkCoefficient = static_cast<float> (1.0 - std::exp (-219.9114857512855 / newSampleRate)); // 35 Hz
    walkScale = static_cast<float> (std::sqrt (newSampleRate / 44100.0));
    wowRateInterval = std::max (1, (int) std::lround (0.01 * newSampleRate));
    // A whole number of samples, so the wow-free read lands on a sample and the dry path's
    // whole-sample latency lines up with it exactly.
    nominalDelay = static_cast<float> (std::round (0.015 * newSampleRate)) + (float) latencyPad;
    maximumDelay = static_cast<float> (0.04 * newSampleRate) + (float) latencyPad;
    excursionScale = static_cast<float> (0.015 * newSampleRate) * 0.05f * 12.0f;
    splicePitchDepth = static_cast<float> (500.0 * newSampleRate / 44100.0);
    chanceRate = -1.0f;
    spliceWait = -1;

    // Room for the longest pad, so a new pad needs no new line.
    delayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> (
        static_cast<int> (std::ceil (0.04 * newSampleRate)) + longestLatencyPad + 3);
    delayLine.prepare ({ newSampleRate, 4096, 1 });
    delayLine.reset();
    lineSize = delayLine.getMaximumDelayInSamples() + 1;
    line.assign ((size_t) lineSize + 3, 0.0f);
    linePosition = 0;

    spliceAttack = 1.0f - std::exp (-1.0f / static_cast<float> (0.05 * newSampleRate));
    spliceRelease = 1.0f - std::exp (-1.0f / static_cast<float> (0.4 * newSampleRate));
    spliceState = 0;
    spliceGain = 1.0f;
    shareStep = static_cast<float> (1.0 / (0.05 * newSampleRate));
    pitchShare = splicePitch ? 1.0f : 0.0f;
    ampShare = spliceAmp ? 1.0f : 0.0f;
    resyncOscillators();
}

void WowFlutterModulator::setLatencyPad (int samples) noexcept
{
    const int pad = std::clamp (samples, 0, longestLatencyPad);
    nominalDelay += (float) (pad - latencyPad);
    maximumDelay += (float) (pad - latencyPad);
    latencyPad = pad;
}

void WowFlutterModulator::reset()
{
    delayLine.reset();
    std::fill (line.begin(), line.end(), 0.0f);
    linePosition = 0;
    spliceGain = 1.0f;
    spliceState = 0;
    spliceWait = -1;
    pitchShare = splicePitch ? 1.0f : 0.0f;
    ampShare = spliceAmp ? 1.0f : 0.0f;
    randomWalk = 0.0f;
    wowRateMultiplier = 1.0f;
    rateCounter = 0;
    resyncOscillators();
}

float WowFlutterModulator::nextRandomWalk()
{
    randomWalk += ((2.0f * random.nextFloat() - 1.0f) * walkScale - randomWalk) * randomWalkCoefficient;
    return randomWalk;
}

float WowFlutterModulator::processSample (float x)
{
    using Step = TransportStep<float>;
    const auto& k = transportConstants<float>;
    const float a = wowSine;
    const float b = flutterSine;
    nextRandomWalk();

    const float w = wowDepth / 0.2f;
    const float m = Step::modulation (a, b, randomWalk, w, wowDepth, 0.35f * flutterDepth, k);
    pitchShare = Step::towards (pitchShare, splicePitch ? 1.0f : 0.0f, shareStep);
    ampShare = Step::towards (ampShare, spliceAmp ? 1.0f : 0.0f, shareStep);
    const float d = Step::delay (nominalDelay, excursionScale, m, pitchShare, spliceGain, splicePitchDepth, maximumDelay - 2.0f, k);

    // Write, then read d samples back with third-order Lagrange interpolation over the four
    // samples around the read point, from one sample nearer (d stays within 2 .. size - 3, so
    // truncation is the floor and the nearest index is below twice the size).
    float* const samples = line.data();
    samples[linePosition] = x;
    if (linePosition < 3)
        samples[linePosition + lineSize] = x;
    const int whole = (int) d;
    const float fraction = d - (float) whole + 1.0f;
    int nearest = linePosition + whole - 1;
    if (nearest >= lineSize)
        nearest -= lineSize;
    const float* const taps = samples + nearest;
    const float y = Step::lagrange (fraction, taps[0], taps[1], taps[2], taps[3], k);
    linePosition = linePosition == 0 ? lineSize - 1 : linePosition - 1;

    if (spliceRate > 1.0e-4f && sampleRate > 0.0 && spliceRate != chanceRate)
    {
        // The chance per sample changes only with the rate setting; a new chance, a new wait.
        chanceRate = spliceRate;
        splicePerSample = static_cast<float> (spliceRate / sampleRate);
        spliceWait = -1;
    }

    if (spliceState == 0 && spliceRate > 1.0e-4f && sampleRate > 0.0)
    {
        if (spliceWait < 0)
            spliceWait = TransportEvents::spliceWait (splicePerSample, random.nextFloat());
        if (spliceWait == 0)
        {
            spliceState = 1;
            spliceTarget = TransportEvents::spliceTarget (spliceDepth, random.nextFloat());
            spliceWait = -1;
        }
        else
        {
            --spliceWait;
        }
    }

    const bool dipping = spliceState == 1;
    spliceGain = Step::glide (dipping, spliceGain, spliceTarget, spliceAttack, spliceRelease, k);
    if (dipping && Step::dipDone (spliceGain, spliceTarget, k))
        spliceState = 2;
    else if (spliceState == 2 && Step::recoveryDone (spliceGain, k))
        spliceState = 0;

    const bool due = ++rateCounter >= wowRateInterval;
    if (due)
    {
        rateCounter = 0;
        wowRateMultiplier = TransportEvents::wowRate (w, random.nextFloat());
    }

    wowPhase = Step::wrapped (wowPhase + Step::onGrid (wowIncrement * wowRateMultiplier, k), k);
    flutterPhase = Step::wrapped (flutterPhase + flutterStep, k);
    if (due)
    {
        resyncOscillators();
    }
    else
    {
        Step::rotate (wowSine, wowCosine, wowSineRest, wowCosineRest, wowTurnSine, wowTurnCosineLessOne);
        Step::rotate (flutterSine, flutterCosine, flutterSineRest, flutterCosineRest, flutterTurnSine, flutterTurnCosineLessOne);
    }

    return y * Step::spliceLevel (spliceGain, ampShare, k);
}
