/*
 * Oversamples four independent lanes at once by 2x or 4x, using one half-band FIR stage per
 * doubling. processUp turns each input into one, two or four sub-samples, and processDown filters
 * them and folds them back by running the stages in reverse, so each processUp pairs with one
 * processDown. A History is a doubled delay line whose recent() window reads contiguously. Each
 * live stage has an identically designed twin in held: holdUpperLanes parks the state of lanes 2
 * and 3 there and resumeUpperLanes restores it, while resetLanes clears chosen lanes in both sets.
 */
#include "dsp/QuadOversampler.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
FloatLanes laneMask (int bits) noexcept
{
    // Bit i of bits sets lane i to all ones (-1), so a bitwise and keeps that lane; bits 5 keeps
    // lanes 0 and 2.
    const auto lane = [bits] (int i) { return (bits >> i) & 1 ? -1 : 0; };
    return Lane::asFloats (IntLanes::of (lane (0), lane (1), lane (2), lane (3)));
}
} // namespace

//==============================================================================
void QuadOversampler::History::prepare (int newLength)
{
    // A history holds at least one value, and twice its length is stored so the window starting at
    // position never wraps.
    length = newLength < 1 ? 1 : newLength;
    values.assign ((size_t) (2 * length), Value { FloatLanes::zero() });
    position = 0;
}

void QuadOversampler::History::clear() noexcept
{
    for (auto& value : values)
        value.v = FloatLanes::zero();
    position = 0;
}

void QuadOversampler::History::clearLanes (FloatLanes keep) noexcept
{
    for (auto& value : values)
        value.v = Lane::bitAnd (value.v, keep);
}

void QuadOversampler::History::copyLanesFrom (const History& other, FloatLanes take) noexcept
{
    // The same age lands at the same age, wherever either history's write point is.
    for (int j = 0; j < length; ++j)
    {
        const FloatLanes theirs = other.recent()[j].v;
        auto& mine = values[(size_t) (position + j)];
        mine.v = Lane::bitOr (Lane::bitAnd (take, theirs), Lane::andNot (take, mine.v));
        // The slot one length away mirrors this one, and writing both keeps the two halves equal.
        const int mirror = position + j < length ? position + j + length : position + j - length;
        values[(size_t) mirror] = mine;
    }
}

//==============================================================================
void QuadOversampler::Stage::design (float widthUp, float levelUpDb, float widthDown, float levelDownDb)
{
    using Design = juce::dsp::FilterDesign<float>;
    const auto up = Design::designFIRLowpassHalfBandEquirippleMethod (widthUp, levelUpDb);
    const auto down = Design::designFIRLowpassHalfBandEquirippleMethod (widthDown, levelDownDb);

    // N = 4m + 3 taps: the even taps 0, 2 .. 2m pair with their mirrors, the centre is tap 2m + 1.
    const auto takeEven = [] (const juce::dsp::FIR::Coefficients<float>& c, std::vector<Value>& taps, float& centre) {
        const int n = (int) c.getFilterOrder() + 1;
        const int half = n / 2;
        const float* raw = c.getRawCoefficients();
        taps.clear();
        // Only the even taps before the middle are kept, since the second half mirrors the first;
        // for N = 11 (m = 2), half is 5, taps 0, 2 and 4 are kept, and the centre is tap 5.
        for (int k = 0; k < half; k += 2)
            taps.push_back (Value { FloatLanes::broadcast (raw[k]) });
        centre = raw[half];
        return n;
    };

    const int nUp = takeEven (*up, tapsUp, centreUp);
    const int nDown = takeEven (*down, tapsDown, centreDown);

    // Each history holds the stage's even-indexed inputs back to the first tap.
    historyUp.prepare ((nUp + 1) / 2);
    historyDown.prepare ((nDown + 1) / 2);
    // With m + 1 kept taps, the centre sits m values into the up history of 2m + 2.
    centreDelayUp = (int) tapsUp.size() - 1;
    oddDown.prepare ((nDown / 2) / 2 + 1);
}

void QuadOversampler::Stage::clear() noexcept
{
    historyUp.clear();
    historyDown.clear();
    oddDown.clear();
}

void QuadOversampler::Stage::up (FloatLanes x, FloatLanes& even, FloatLanes& odd) noexcept
{
    // The input is doubled to make up the level that the zero-stuffed half of the doubled-rate
    // signal lacks.
    historyUp.push (Lane::add (x, x));
    const Value* h = historyUp.recent();
    const int last = historyUp.length - 1;
    const int count = (int) tapsUp.size();

    // Mirrored taps share one multiply: the newest and oldest values go with tap 0, the next pair
    // in with tap 1, and so on.
    FloatLanes sum = Lane::mul (Lane::add (h[last].v, h[0].v), tapsUp[0].v);
#pragma GCC unroll 4
    for (int t = 1; t < count; ++t)
        sum = Lane::add (sum, Lane::mul (Lane::add (h[last - t].v, h[t].v), tapsUp[(size_t) t].v));

    even = sum;
    // The odd output phase is the held input at the centre's delay times the centre tap alone.
    odd = Lane::mul (h[centreDelayUp].v, FloatLanes::broadcast (centreUp));
}

FloatLanes QuadOversampler::Stage::down (FloatLanes even, FloatLanes odd) noexcept
{
    historyDown.push (even);
    const Value* h = historyDown.recent();
    const int last = historyDown.length - 1;
    const int count = (int) tapsDown.size();

    FloatLanes sum = Lane::mul (Lane::add (h[last].v, h[0].v), tapsDown[0].v);
#pragma GCC unroll 4
    for (int t = 1; t < count; ++t)
        sum = Lane::add (sum, Lane::mul (Lane::add (h[last - t].v, h[t].v), tapsDown[(size_t) t].v));

    // The odd inputs meet only the centre tap, the oldest held one now.
    const FloatLanes due = oddDown.recent()[oddDown.length - 1].v;
    sum = Lane::add (sum, Lane::mul (due, FloatLanes::broadcast (centreDown)));
    // The odd value is pushed only after the due one is read, so it waits the whole oddDown length
    // before meeting the centre tap.
    oddDown.push (odd);
    return sum;
}

//==============================================================================
void QuadOversampler::prepare (int newFactor)
{
    // Any factor other than 2 or 4 becomes 1, with no stages, and the lanes pass straight through.
    factor = newFactor == 2 || newFactor == 4 ? newFactor : 1;
    numStages = factor == 4 ? 2 : (factor == 2 ? 1 : 0);

    // The widths and levels juce::dsp::Oversampling gives its half-band FIR stages at maximum quality.
    for (int n = 0; n < numStages; ++n)
    {
        // The first stage is given half the transition width and 10 dB more depth; at factor 4,
        // stage 0 is 0.05 wide at -90 dB up, and stage 1 is 0.10 wide at -80 dB.
        const float widthUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float widthDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        stages[(size_t) n].design (widthUp, -90.0f + 10.0f * (float) n, widthDown, -75.0f + 10.0f * (float) n);
        held[(size_t) n].design (widthUp, -90.0f + 10.0f * (float) n, widthDown, -75.0f + 10.0f * (float) n);
    }
}

void QuadOversampler::reset() noexcept
{
    for (int n = 0; n < numStages; ++n)
    {
        stages[(size_t) n].clear();
        held[(size_t) n].clear();
    }
}

void QuadOversampler::resetLanes (int mask) noexcept
{
    // mask names the lanes to clear, and keep is its complement within four lanes: mask 3 clears
    // lanes 0 and 1.
    const FloatLanes keep = laneMask (~mask & 15);
    for (int n = 0; n < numStages; ++n)
        for (auto* stage : { &stages[(size_t) n], &held[(size_t) n] })
            for (auto* h : { &stage->historyUp, &stage->historyDown, &stage->oddDown })
                h->clearLanes (keep);
}

void QuadOversampler::holdUpperLanes() noexcept
{
    // Mask 12 selects lanes 2 and 3; lanes 0 and 1 of held are left as they were.
    const FloatLanes upper = laneMask (12);
    for (int n = 0; n < numStages; ++n)
    {
        auto& s = stages[(size_t) n];
        auto& k = held[(size_t) n];
        k.historyUp.copyLanesFrom (s.historyUp, upper);
        k.historyDown.copyLanesFrom (s.historyDown, upper);
        k.oddDown.copyLanesFrom (s.oddDown, upper);
    }
}

void QuadOversampler::resumeUpperLanes() noexcept
{
    const FloatLanes upper = laneMask (12);
    for (int n = 0; n < numStages; ++n)
    {
        auto& s = stages[(size_t) n];
        auto& k = held[(size_t) n];
        s.historyUp.copyLanesFrom (k.historyUp, upper);
        s.historyDown.copyLanesFrom (k.historyDown, upper);
        s.oddDown.copyLanesFrom (k.oddDown, upper);
    }
}

void QuadOversampler::processUp (FloatLanes x, FloatLanes* sub) noexcept
{
    if (numStages == 0)
    {
        sub[0] = x;
        return;
    }

    stages[0].up (x, sub[0], sub[1]);

    if (numStages == 2)
    {
        // The first stage's outputs are copied before stage 1 writes over them; stage 1 then runs
        // twice per input, giving four sub-samples in time order.
        const FloatLanes a = sub[0], b = sub[1];
        stages[1].up (a, sub[0], sub[1]);
        stages[1].up (b, sub[2], sub[3]);
    }
}

FloatLanes QuadOversampler::processDown (FloatLanes* sub) noexcept
{
    if (numStages == 0)
        return sub[0];

    if (numStages == 2)
    {
        // Stage 1 reduces four sub-samples to two, taking them as even and odd pairs, and stage 0
        // then reduces those to one; sub is overwritten along the way.
        sub[0] = stages[1].down (sub[0], sub[1]);
        sub[1] = stages[1].down (sub[2], sub[3]);
    }

    return stages[0].down (sub[0], sub[1]);
}
