/*
 * Keeps the state of four tape transports as 4-wide vectors, one transport per lane. It does the
 * work on that state that is not the per-sample step: deriving rate-dependent figures, seeding,
 * resetting, padding, moving a lane between sets and taking a modulator's settings. prepareLane
 * sizes a lane's line and derives its per-sample figures from the sample rate. take binds four
 * modulators and copies their settings before a block. The step calls takeNewChances,
 * takeSpliceEvents and takeNewWowRates with one bit per lane, bit i for lane i.
 */
#include "dsp/TransportLanes.h"

#include "dsp/TransportLanesKernel.h"
#include "dsp/simd/RandomLanes.h"
#include "dsp/WowFlutterModulator.h"

#include <algorithm>
#include <cmath>

namespace
{
// Reads or writes one lane through an aligned four-float array. A write reloads the whole vector,
// leaving the other three lanes as they were.
float laneOf (FloatLanes v, int lane) noexcept
{
    alignas (16) float values[4];
    Lane::store (values, v);
    return values[lane];
}

int laneOf (IntLanes v, int lane) noexcept
{
    alignas (16) int values[4];
    Lane::storeInts (values, v);
    return values[lane];
}

void setLane (FloatLanes& v, int lane, float value) noexcept
{
    alignas (16) float values[4];
    Lane::store (values, v);
    values[lane] = value;
    v = Lane::load (values);
}

void setLane (IntLanes& v, int lane, int value) noexcept
{
    alignas (16) int values[4];
    Lane::storeInts (values, v);
    values[lane] = value;
    v = Lane::loadInts (values);
}
} // namespace

// TransportLaneValues {} zeroes every field first, so phases, sines, walks, positions and states
// start at 0; the lines below set the fields that start elsewhere.
TransportLanes::TransportLanes() : TransportLaneValues {}
{
    const auto one = FloatLanes::broadcast (1.0f);
    wowCosine = flutterCosine = walkScale = wowRateMultiplier = spliceGain = one;
    pitchSetting = ampSetting = pitchShare = ampShare = shareStep = one;
    flutterScale = FloatLanes::broadcast (0.35f * 0.05f);
    lineSize = IntLanes::broadcast (1);
    // A wait of -1 means the next splice wait is still to be drawn (see takeSpliceEvents).
    spliceWait = IntLanes::broadcast (-1);
    lastOfRateInterval = IntLanes::broadcast (440);
    for (int i = 0; i < 4; ++i)
    {
        spliceDepth[i] = 1.0f;
        // -1 matches no allowed splice rate, so takeSettings treats the first rate it sees as new.
        chanceRate[i] = -1.0f;
        seeds[i] = 1;
        sampleRate[i] = 44100.0;
        // Four zeros: lineSize 1 plus its three mirrored places, so a read works before
        // prepareLane.
        lineStore[(size_t) i].assign (4, 0.0f);
        lines[i] = lineStore[(size_t) i].data();
    }
}

TransportLanes::~TransportLanes()
{
    LaneHome<TransportLanes>::giveBack (*this);
}

float TransportLanes::valueOf (FloatLanes TransportLaneValues::*field, int lane) const noexcept { return laneOf (this->*field, lane); }
int TransportLanes::valueOf (IntLanes TransportLaneValues::*field, int lane) const noexcept { return laneOf (this->*field, lane); }
void TransportLanes::setValue (FloatLanes TransportLaneValues::*field, int lane, float value) noexcept { setLane (this->*field, lane, value); }
void TransportLanes::setValue (IntLanes TransportLaneValues::*field, int lane, int value) noexcept { setLane (this->*field, lane, value); }

void TransportLanes::moveLane (TransportLanes& from, int fromLane, TransportLanes& to, int toLane) noexcept
{
    static_assert (sizeof (FloatLanes) == 16 && sizeof (IntLanes) == 16);
    moveLaneBytes<TransportLaneValues> (from, fromLane, to, toLane);
    to.seeds[toLane] = from.seeds[fromLane];
    to.sampleRate[toLane] = from.sampleRate[fromLane];
    // Copies the lane's pending-chance bit. With fromLane 0's bit set and toLane 2, bit 2 of
    // to.newChances is set and its other bits are untouched.
    to.newChances = (to.newChances & ~(1 << toLane)) | (((from.newChances >> fromLane) & 1) << toLane);
    // Swapping moves the line without allocating. The source lane gets the destination's old line,
    // and both pointers are refreshed afterwards.
    std::swap (to.lineStore[(size_t) toLane], from.lineStore[(size_t) fromLane]);
    to.lines[toLane] = to.lineStore[(size_t) toLane].data();
    from.lines[fromLane] = from.lineStore[(size_t) fromLane].data();
}

void TransportLanes::seedLane (int lane, juce::int64 seed) noexcept
{
    InlineRandom random;
    random.setSeed (seed);
    // Two draws give the start phases, scaled by 2 pi. The seed is kept after them, so later draws
    // continue the same sequence.
    setLane (wowPhase, lane, random.nextFloat() * TransportKernel::twoPi);
    setLane (flutterPhase, lane, random.nextFloat() * TransportKernel::twoPi);
    seeds[lane] = random.getSeed();
    resyncLane (lane);
}

void TransportLanes::resyncLane (int lane) noexcept
{
    using Step = TransportStep<float>;
    const auto& k = transportConstants<float>;
    // Each phase is put on the grid, then wrapped. The sines are set straight from the phases and
    // the rest terms cleared, since nothing has built up yet.
    const float wow = Step::wrapped (Step::onGrid (laneOf (wowPhase, lane), k), k);
    const float flutter = Step::wrapped (Step::onGrid (laneOf (flutterPhase, lane), k), k);
    setLane (wowPhase, lane, wow);
    setLane (flutterPhase, lane, flutter);
    setLane (wowSine, lane, Step::sineOf (wow));
    setLane (wowCosine, lane, Step::cosineOf (wow));
    setLane (flutterSine, lane, Step::sineOf (flutter));
    setLane (flutterCosine, lane, Step::cosineOf (flutter));
    for (auto* rest : { &wowSineRest, &wowCosineRest, &flutterSineRest, &flutterCosineRest })
        setLane (*rest, lane, 0.0f);
    // The wow step follows the present rate multiplier; the flutter step stays as prepareLane set
    // it.
    const float step = Step::onGrid (laneOf (wowIncrement, lane) * laneOf (wowRateMultiplier, lane), k);
    const auto wowTurn = TransportEvents::turnOf (step);
    setLane (wowStep, lane, step);
    setLane (wowTurnSine, lane, wowTurn.sine);
    setLane (wowTurnCosineLessOne, lane, wowTurn.cosineLessOne);
}

void TransportLanes::prepareLane (int lane, double rate, bool splicePitch, bool spliceAmp)
{
    using Step = TransportStep<float>;
    const auto& k = transportConstants<float>;
    const auto pad = (float) laneOf (latencyPad, lane);
    sampleRate[lane] = rate;
    setLane (wowIncrement, lane, static_cast<float> (3.769911527633667 / rate));     // 2 pi 0.6 Hz
    const auto flutter = static_cast<float> (56.548667907714844 / rate);             // 2 pi 9 Hz
    const float flutterGridStep = Step::onGrid (flutter, k);
    const auto flutterTurn = TransportEvents::turnOf (flutterGridStep);
    setLane (flutterIncrement, lane, flutter);
    setLane (flutterStep, lane, flutterGridStep);
    setLane (flutterTurnSine, lane, flutterTurn.sine);
    setLane (flutterTurnCosineLessOne, lane, flutterTurn.cosineLessOne);
    setLane (randomWalkCoefficient, lane, static_cast<float> (1.0 - std::exp (-219.9114857512855 / rate))); // 35 Hz
    setLane (walkScale, lane, static_cast<float> (std::sqrt (rate / 44100.0)));
    // Samples per 10 ms, less one, and never below 0. At 48 kHz this is 479, so a counter passing
    // it brings a new wow rate every 480 samples.
    setLane (lastOfRateInterval, lane, std::max (1, (int) std::lround (0.01 * rate)) - 1);
    // A whole number of samples, so the wow-free read lands on a sample and the dry path's
    // whole-sample latency lines up with it exactly.
    setLane (nominalDelay, lane, static_cast<float> (std::round (0.015 * rate)) + pad);
    const float maximum = static_cast<float> (0.04 * rate) + pad;
    setLane (maximumDelay, lane, maximum);
    setLane (longestDelay, lane, maximum - 2.0f);
    setLane (excursionScale, lane, static_cast<float> (0.015 * rate) * 0.05f * 12.0f);
    setLane (splicePitchDepth, lane, static_cast<float> (500.0 * rate / 44100.0));
    // A new sample rate changes the per-sample chance, so the next takeSettings stages it afresh
    // and any staged or running wait is dropped.
    chanceRate[lane] = -1.0f;
    newChances &= ~(1 << lane);
    setLane (spliceWait, lane, -1);

    // Room for the longest pad, so a new pad needs no new line.
    const int size = static_cast<int> (std::ceil (0.04 * rate)) + longestLatencyPad + 4;
    auto& line = lineStore[(size_t) lane];
    line.assign ((size_t) size + 3, 0.0f);
    lines[lane] = line.data();
    setLane (lineSize, lane, size);
    setLane (linePosition, lane, 0);

    setLane (spliceAttack, lane, 1.0f - std::exp (-1.0f / static_cast<float> (0.05 * rate)));
    setLane (spliceRelease, lane, 1.0f - std::exp (-1.0f / static_cast<float> (0.4 * rate)));
    setLane (spliceState, lane, 0);
    setLane (spliceGain, lane, 1.0f);
    // Shares move 1 / (0.05 rate) per sample, so a switch takes 50 ms to come fully in or out
    // (2205 samples at 44.1 kHz).
    setLane (shareStep, lane, static_cast<float> (1.0 / (0.05 * rate)));
    setLane (pitchShare, lane, splicePitch ? 1.0f : 0.0f);
    setLane (ampShare, lane, spliceAmp ? 1.0f : 0.0f);
    resyncLane (lane);
}

void TransportLanes::padLane (int lane, int samples) noexcept
{
    // The pad is applied as a change from the present pad, so calls don't add up. A pad of 10
    // followed by 30 adds 20 samples; a request of 100 gives 64.
    const int pad = std::clamp (samples, 0, longestLatencyPad);
    const auto change = (float) (pad - laneOf (latencyPad, lane));
    setLane (nominalDelay, lane, laneOf (nominalDelay, lane) + change);
    const float maximum = laneOf (maximumDelay, lane) + change;
    setLane (maximumDelay, lane, maximum);
    setLane (longestDelay, lane, maximum - 2.0f);
    setLane (latencyPad, lane, pad);
}

void TransportLanes::resetLane (int lane, bool splicePitch, bool spliceAmp) noexcept
{
    auto& line = lineStore[(size_t) lane];
    // Only the contents are cleared, so nothing is allocated. Phases are kept, and resyncLane puts
    // them back on the grid.
    std::fill (line.begin(), line.end(), 0.0f);
    setLane (linePosition, lane, 0);
    setLane (spliceGain, lane, 1.0f);
    setLane (spliceState, lane, 0);
    setLane (spliceWait, lane, -1);
    setLane (pitchShare, lane, splicePitch ? 1.0f : 0.0f);
    setLane (ampShare, lane, spliceAmp ? 1.0f : 0.0f);
    setLane (randomWalk, lane, 0.0f);
    setLane (wowRateMultiplier, lane, 1.0f);
    setLane (rateCounter, lane, 0);
    resyncLane (lane);
}

void TransportLanes::take (const std::array<WowFlutterModulator*, 4>& modulators) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        modulators[(size_t) i]->runIn (*this, i);
        takeSettings (i, *modulators[(size_t) i]);
    }
}

void TransportLanes::takeSettings (int lane, const WowFlutterModulator& m) noexcept
{
    const int bit = 1 << lane;
    // A splice may start only with a rate above 1e-4 and a positive sample rate. chanceAllowed
    // holds the answer as an all-ones or zero mask.
    const bool allowed = m.spliceRate > 1.0e-4f && sampleRate[lane] > 0.0;
    IntLanes allowedMask = Lane::asInts (chanceAllowed);
    setLane (allowedMask, lane, allowed ? -1 : 0);
    chanceAllowed = Lane::asFloats (allowedMask);
    // Only a changed rate stages a new chance, so rewriting the same settings each block leaves a
    // running wait alone. At 48 kHz, a rate of 0.5 gives 0.5 / 48000, about 1.04e-5 per sample.
    if (allowed && m.spliceRate != chanceRate[lane])
    {
        newChancePerSample[lane] = static_cast<float> (m.spliceRate / sampleRate[lane]);
        newChanceRate[lane] = m.spliceRate;
        newChances |= bit;
    }
    else
    {
        newChances &= ~bit;
    }
    spliceDepth[lane] = m.spliceDepth;
    setLane (flutterScale, lane, 0.35f * m.flutterDepth);
    setLane (pitchSetting, lane, m.splicePitch ? 1.0f : 0.0f);
    setLane (ampSetting, lane, m.spliceAmp ? 1.0f : 0.0f);
    setLane (wowStep, lane, TransportStep<float>::onGrid (laneOf (wowIncrement, lane) * laneOf (wowRateMultiplier, lane),
                                                          transportConstants<float>));
}

__attribute__ ((noinline)) void TransportLanes::takeNewChances (int lanes) noexcept
{
    for (int i = 0; i < 4; ++i)
        if ((lanes >> i) & 1)
        {
            // The staged chance takes over, and the wait is redrawn from it on the lane's next
            // idle sample.
            splicePerSample[i] = newChancePerSample[i];
            chanceRate[i] = newChanceRate[i];
            setLane (spliceWait, i, -1);
        }
    newChances &= ~lanes;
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
            // The step sends a lane here when its wait is 0 or still to be drawn (-1). A drawn
            // wait of 5 is stored as 4 and counted down to 0 over the next four samples. The
            // splice then starts on the sample after, five samples after the draw.
            int left = waits[i];
            if (left < 0)
                left = TransportEvents::spliceWait (splicePerSample[i], TransportKernel::nextFloat (seeds[i]));
            if (left == 0)
            {
                // A splice starts by dipping towards a drawn target. The wait returns to -1, so
                // the next wait is drawn once the lane is idle again.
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
    // The new step is taken from the wow phase before this sample's advance, so the sample that
    // brings the new rate already moves at it.
    const FloatLanes wowAt = Step::wrapped (Step::onGrid (Step::wrapped (wowPhaseBefore + wowStep, k), k), k);
    const FloatLanes flutterAt = Step::wrapped (Step::onGrid (flutterPhase, k), k);
    // Only masked lanes take the fresh phases and sines. Their rest terms are cleared because the
    // sines are exact again.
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
    // Counts 1 to 4 pick a fixed-width step; any other count steps nothing and returns zero.
    return runFor (x, wowDepth, count);
}
