#include "dsp/TransportLanes.h"

#include "dsp/TransportLanesKernel.h"
#include "dsp/simd/RandomLanes.h"

using LaneMath::gather;
using LaneMath::laneMask;
using LaneMath::scatter;

namespace
{
template <typename Field>
IntLanes gatherInts (const std::array<WowFlutterModulator*, 4>& m, Field field) noexcept
{
    return IntLanes::of (m[0]->*field, m[1]->*field, m[2]->*field, m[3]->*field);
}

void scatterInts (IntLanes v, const std::array<WowFlutterModulator*, 4>& m, int WowFlutterModulator::*field) noexcept
{
    alignas (16) int values[4];
    Lane::storeInts (values, v);
    for (size_t i = 0; i < 4; ++i)
        m[i]->*field = values[i];
}
} // namespace

void TransportLanes::take (const std::array<WowFlutterModulator*, 4>& m) noexcept
{
    using W = WowFlutterModulator;
    wowPhase = gather (m, &W::wowPhase);
    wowIncrement = gather (m, &W::wowIncrement);
    flutterPhase = gather (m, &W::flutterPhase);
    flutterStep = gather (m, &W::flutterStep);
    wowSine = gather (m, &W::wowSine);
    wowCosine = gather (m, &W::wowCosine);
    flutterSine = gather (m, &W::flutterSine);
    flutterCosine = gather (m, &W::flutterCosine);
    wowSineRest = gather (m, &W::wowSineRest);
    wowCosineRest = gather (m, &W::wowCosineRest);
    flutterSineRest = gather (m, &W::flutterSineRest);
    flutterCosineRest = gather (m, &W::flutterCosineRest);
    wowTurnSine = gather (m, &W::wowTurnSine);
    wowTurnCosineLessOne = gather (m, &W::wowTurnCosineLessOne);
    flutterTurnSine = gather (m, &W::flutterTurnSine);
    flutterTurnCosineLessOne = gather (m, &W::flutterTurnCosineLessOne);
    randomWalk = gather (m, &W::randomWalk);
    randomWalkCoefficient = gather (m, &W::randomWalkCoefficient);
    walkScale = gather (m, &W::walkScale);
    wowRateMultiplier = gather (m, &W::wowRateMultiplier);
    wowStep = TransportStep<FloatLanes>::onGrid (wowIncrement * wowRateMultiplier, transportConstants<FloatLanes>);
    flutterScale = Lane::mul (FloatLanes::broadcast (0.35f), gather (m, &W::flutterDepth));
    nominalDelay = gather (m, &W::nominalDelay);
    excursionScale = gather (m, &W::excursionScale);
    longestDelay = Lane::sub (gather (m, &W::maximumDelay), FloatLanes::broadcast (2.0f));
    spliceGain = gather (m, &W::spliceGain);
    spliceTarget = gather (m, &W::spliceTarget);
    spliceAttack = gather (m, &W::spliceAttack);
    spliceRelease = gather (m, &W::spliceRelease);
    splicePitchDepth = gather (m, &W::splicePitchDepth);
    pitchSetting = Lane::bitAnd (laneMask (m[0]->splicePitch, m[1]->splicePitch, m[2]->splicePitch, m[3]->splicePitch),
                                 FloatLanes::broadcast (1.0f));
    ampSetting = Lane::bitAnd (laneMask (m[0]->spliceAmp, m[1]->spliceAmp, m[2]->spliceAmp, m[3]->spliceAmp), FloatLanes::broadcast (1.0f));
    pitchShare = gather (m, &W::pitchShare);
    ampShare = gather (m, &W::ampShare);
    shareStep = gather (m, &W::shareStep);
    spliceState = gatherInts (m, &W::spliceState);
    rateCounter = gatherInts (m, &W::rateCounter);
    lastOfRateInterval = Lane::sub (gatherInts (m, &W::wowRateInterval), IntLanes::broadcast (1));
    linePosition = gatherInts (m, &W::linePosition);
    lineSize = gatherInts (m, &W::lineSize);

    bool allowed[4];
    alignas (16) int waits[4];
    for (size_t i = 0; i < 4; ++i)
    {
        auto& t = *m[i];
        allowed[i] = t.spliceRate > 1.0e-4f && t.sampleRate > 0.0;
        // A new splice rate gives a new chance, and with it a new wait, as a lone modulator
        // finds at its next sample.
        const bool newChance = allowed[i] && t.spliceRate != t.chanceRate;
        splicePerSample[i] = newChance ? static_cast<float> (t.spliceRate / t.sampleRate) : t.splicePerSample;
        waits[i] = newChance ? -1 : t.spliceWait;
        chanceRate[i] = allowed[i] ? t.spliceRate : t.chanceRate;
        spliceDepth[i] = t.spliceDepth;
        seeds[i] = t.random.getSeed();
        lines[i] = t.line.data();
    }
    chanceAllowed = laneMask (allowed[0], allowed[1], allowed[2], allowed[3]);
    spliceWait = Lane::loadInts (waits);
    ranLanes = 0;
}

void TransportLanes::give (const std::array<WowFlutterModulator*, 4>& m) const noexcept
{
    using W = WowFlutterModulator;
    scatter (wowPhase, m, &W::wowPhase);
    scatter (flutterPhase, m, &W::flutterPhase);
    scatter (wowSine, m, &W::wowSine);
    scatter (wowCosine, m, &W::wowCosine);
    scatter (flutterSine, m, &W::flutterSine);
    scatter (flutterCosine, m, &W::flutterCosine);
    scatter (wowSineRest, m, &W::wowSineRest);
    scatter (wowCosineRest, m, &W::wowCosineRest);
    scatter (flutterSineRest, m, &W::flutterSineRest);
    scatter (flutterCosineRest, m, &W::flutterCosineRest);
    scatter (wowTurnSine, m, &W::wowTurnSine);
    scatter (wowTurnCosineLessOne, m, &W::wowTurnCosineLessOne);
    scatter (randomWalk, m, &W::randomWalk);
    scatter (wowRateMultiplier, m, &W::wowRateMultiplier);
    scatter (spliceGain, m, &W::spliceGain);
    scatter (pitchShare, m, &W::pitchShare);
    scatter (ampShare, m, &W::ampShare);
    scatter (spliceTarget, m, &W::spliceTarget);
    scatterInts (spliceState, m, &W::spliceState);
    scatterInts (rateCounter, m, &W::rateCounter);
    scatterInts (linePosition, m, &W::linePosition);
    alignas (16) int waits[4];
    Lane::storeInts (waits, spliceWait);
    for (size_t i = 0; i < 4; ++i)
    {
        m[i]->random.setSeed (RandomLanes::seed48 (seeds[i]));
        // A lane that never ran has not yet met a new splice rate.
        if ((ranLanes >> i) & 1)
        {
            m[i]->spliceWait = waits[i];
            m[i]->chanceRate = chanceRate[i];
            m[i]->splicePerSample = splicePerSample[i];
        }
    }
}

__attribute__ ((noinline)) void TransportLanes::takeSpliceEvents (int lanes) noexcept
{
    alignas (16) int waits[4], states[4];
    alignas (16) float targets[4];
    Lane::storeInts (waits, spliceWait);
    Lane::storeInts (states, spliceState);
    Lane::store (targets, spliceTarget);
    for (int i = 0; i < 4; ++i)
        if ((lanes >> i) & 1)
        {
            int left = waits[i];
            if (left < 0)
                left = TransportEvents::spliceWait (splicePerSample[i], TransportKernel::nextFloat (seeds[i]));
            if (left == 0)
            {
                states[i] = 1;
                targets[i] = TransportEvents::spliceTarget (spliceDepth[i], TransportKernel::nextFloat (seeds[i]));
                left = -1;
            }
            else
            {
                --left;
            }
            waits[i] = left;
        }
    spliceWait = Lane::loadInts (waits);
    spliceState = Lane::loadInts (states);
    spliceTarget = Lane::load (targets);
}

__attribute__ ((noinline)) void TransportLanes::takeNewWowRates (int lanes, FloatLanes w, FloatLanes wowPhaseBefore) noexcept
{
    using Step = TransportStep<FloatLanes>;
    const auto& k = transportConstants<FloatLanes>;
    alignas (16) float multipliers[4], depths[4];
    Lane::store (multipliers, wowRateMultiplier);
    Lane::store (depths, w);
    for (int i = 0; i < 4; ++i)
        if ((lanes >> i) & 1)
            multipliers[i] = TransportEvents::wowRate (depths[i], TransportKernel::nextFloat (seeds[i]));
    wowRateMultiplier = Lane::load (multipliers);

    const FloatLanes mask = LaneMath::maskOfBits (lanes);
    rateCounter = Lane::andNot (Lane::asInts (mask), rateCounter);

    wowStep = Step::onGrid (wowIncrement * wowRateMultiplier, k);
    const FloatLanes wowAt = Step::wrapped (Step::onGrid (Step::wrapped (wowPhaseBefore + wowStep, k), k), k);
    const FloatLanes flutterAt = Step::wrapped (Step::onGrid (flutterPhase, k), k);
    wowPhase = select (mask, wowAt, wowPhase);
    flutterPhase = select (mask, flutterAt, flutterPhase);
    wowSine = select (mask, Step::sineOf (wowAt), wowSine);
    wowCosine = select (mask, Step::cosineOf (wowAt), wowCosine);
    flutterSine = select (mask, Step::sineOf (flutterAt), flutterSine);
    flutterCosine = select (mask, Step::cosineOf (flutterAt), flutterCosine);
    wowSineRest = Lane::andNot (mask, wowSineRest);
    wowCosineRest = Lane::andNot (mask, wowCosineRest);
    flutterSineRest = Lane::andNot (mask, flutterSineRest);
    flutterCosineRest = Lane::andNot (mask, flutterCosineRest);

    alignas (16) float steps[4], turnSines[4], turnCosines[4];
    Lane::store (steps, wowStep);
    Lane::store (turnSines, wowTurnSine);
    Lane::store (turnCosines, wowTurnCosineLessOne);
    for (int i = 0; i < 4; ++i)
        if ((lanes >> i) & 1)
        {
            const auto turn = TransportEvents::turnOf (steps[i]);
            turnSines[i] = turn.sine;
            turnCosines[i] = turn.cosineLessOne;
        }
    wowTurnSine = Lane::load (turnSines);
    wowTurnCosineLessOne = Lane::load (turnCosines);
}

FloatLanes TransportLanes::process (FloatLanes x, FloatLanes wowDepth, int count) noexcept
{
    return runFor (x, wowDepth, count);
}
