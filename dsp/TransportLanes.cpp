#include "dsp/TransportLanes.h"

#include "dsp/TransportLanesKernel.h"

using LaneMath::gather;
using LaneMath::laneMask;
using LaneMath::scatter;

void TransportLanes::take (const std::array<WowFlutterModulator*, 4>& m) noexcept
{
    using W = WowFlutterModulator;
    wowPhase = gather (m, &W::wowPhase);
    wowIncrement = gather (m, &W::wowIncrement);
    flutterPhase = gather (m, &W::flutterPhase);
    flutterIncrement = gather (m, &W::flutterIncrement);
    randomWalk = gather (m, &W::randomWalk);
    randomWalkCoefficient = gather (m, &W::randomWalkCoefficient);
    walkScale = gather (m, &W::walkScale);
    wowRateMultiplier = gather (m, &W::wowRateMultiplier);
    flutterScale = Lane::mul (FloatLanes::broadcast (0.35f), gather (m, &W::flutterDepth));
    nominalDelay = gather (m, &W::nominalDelay);
    excursionScale = gather (m, &W::excursionScale);
    longestDelay = Lane::sub (gather (m, &W::maximumDelay), FloatLanes::broadcast (2.0f));
    spliceGain = gather (m, &W::spliceGain);
    spliceTarget = gather (m, &W::spliceTarget);
    spliceAttack = gather (m, &W::spliceAttack);
    spliceRelease = gather (m, &W::spliceRelease);
    splicePitchDepth = gather (m, &W::splicePitchDepth);
    pitchMask = laneMask (m[0]->splicePitch, m[1]->splicePitch, m[2]->splicePitch, m[3]->splicePitch);
    ampMask = laneMask (m[0]->spliceAmp, m[1]->spliceAmp, m[2]->spliceAmp, m[3]->spliceAmp);
    spliceState = IntLanes::of (m[0]->spliceState, m[1]->spliceState, m[2]->spliceState, m[3]->spliceState);
    rateCounter = IntLanes::of (m[0]->rateCounter, m[1]->rateCounter, m[2]->rateCounter, m[3]->rateCounter);
    lastOfRateInterval = Lane::sub (IntLanes::of (m[0]->wowRateInterval, m[1]->wowRateInterval,
                                                        m[2]->wowRateInterval, m[3]->wowRateInterval),
                                        IntLanes::broadcast (1));
    linePosition = IntLanes::of (m[0]->linePosition, m[1]->linePosition, m[2]->linePosition, m[3]->linePosition);
    lineLast = Lane::sub (IntLanes::of ((int) m[0]->line.size(), (int) m[1]->line.size(),
                                              (int) m[2]->line.size(), (int) m[3]->line.size()),
                              IntLanes::broadcast (1));

    bool allowed[4];
    alignas (16) float chance[4];
    for (size_t i = 0; i < 4; ++i)
    {
        auto& t = *m[i];
        allowed[i] = t.spliceRate > 1.0e-4f && t.sampleRate > 0.0;
        // The chance a lone modulator would take: its cached one while the rate is unchanged.
        chance[i] = t.spliceRate == t.chanceRate ? t.splicePerSample : static_cast<float> (t.spliceRate / t.sampleRate);
        spliceDepth[i] = t.spliceDepth;
        spliceRate[i] = t.spliceRate;
        seeds[i] = t.random.getSeed();
        lines[i] = t.line.data();
    }
    chanceAllowed = laneMask (allowed[0], allowed[1], allowed[2], allowed[3]);
    splicePerSample = Lane::load (chance);
    drewChance = 0;
}

void TransportLanes::give (const std::array<WowFlutterModulator*, 4>& m) const noexcept
{
    using W = WowFlutterModulator;
    scatter (wowPhase, m, &W::wowPhase);
    scatter (flutterPhase, m, &W::flutterPhase);
    scatter (randomWalk, m, &W::randomWalk);
    scatter (wowRateMultiplier, m, &W::wowRateMultiplier);
    scatter (spliceGain, m, &W::spliceGain);
    scatter (spliceTarget, m, &W::spliceTarget);

    alignas (16) int states[4], counters[4], positions[4];
    alignas (16) float chance[4];
    Lane::storeInts (states, spliceState);
    Lane::storeInts (counters, rateCounter);
    Lane::storeInts (positions, linePosition);
    Lane::store (chance, splicePerSample);
    for (size_t i = 0; i < 4; ++i)
    {
        auto& t = *m[i];
        t.spliceState = states[i];
        t.rateCounter = counters[i];
        t.linePosition = positions[i];
        t.random.setSeed (seeds[i]);
        if ((drewChance >> i) & 1)
        {
            t.chanceRate = spliceRate[i];
            t.splicePerSample = chance[i];
        }
    }
}

FloatLanes TransportLanes::process (FloatLanes x, FloatLanes wowDepth, int count) noexcept
{
    return runFor (x, wowDepth, count);
}
