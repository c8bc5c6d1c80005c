/*
 * Designs the half-band filters of both 2x stages once per process and, in prepare, spreads their
 * taps into each stage's pair arrays before clearing every history. It also keeps the lane
 * bookkeeping of the histories: clearing them, masking single lanes, and copying lanes between a
 * stage's live state and a held copy. holdUpperLanes saves lanes 2 and 3 of both stages and the
 * middle sample into the held copies, and resumeUpperLanes copies them back, so the two are called
 * in that order. The lane calls are instantiated only for four lanes.
 */
#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace
{
// One filter's even taps up to the centre's neighbour, then the centre tap.
struct HalfBand
{
    std::vector<float> pairs;
    float centre = 0.0f;
};

struct StageDesign
{
    HalfBand up, down;
};

HalfBand designHalfBand (float width, float levelDb, int expectedPairs)
{
    // n is the tap count, the order plus one; half is the centre's index. Example: firstUpPairs 30
    // means m = 29 and n = 119, so half = 59, and k = 0, 2 .. 58 gives 30 pairs.
    const auto c = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, levelDb);
    const int n = (int) c->getFilterOrder() + 1;
    const int half = n / 2;
    const float* raw = c->getRawCoefficients();

    // N = 4m + 3 taps: the even taps 0, 2 .. 2m pair with their mirrors, the centre is tap 2m + 1.
    HalfBand result;
    for (int k = 0; k < half; k += 2)
        result.pairs.push_back (raw[k]);
    result.centre = raw[half];
    // The assertion checks that the design has the 4m + 3 shape and the pair count the header
    // declares, since the stages size their arrays from those constants.
    jassertquiet (n % 4 == 3 && (int) result.pairs.size() == expectedPairs);
    (void) expectedPairs;
    return result;
}

// The widths and levels juce::dsp::Oversampling gives its half-band FIR stages at maximum
// quality; the design is the same for every instance, so it is made once.
const std::array<StageDesign, 2>& designs()
{
    using Self = HalfBandOversampler<float>;
    // A function-local static is built on its first call, and its initialisation is thread-safe,
    // so the designs allocate once and every instance shares them.
    static const std::array<StageDesign, 2> made {
        StageDesign { designHalfBand (0.10f * 0.5f, -90.0f, Self::firstUpPairs), designHalfBand (0.12f * 0.5f, -75.0f, Self::firstDownPairs) },
        StageDesign { designHalfBand (0.10f, -80.0f, Self::secondUpPairs), designHalfBand (0.12f, -65.0f, Self::secondDownPairs) }
    };
    return made;
}

// Each tap in every element of a pair; and taps 2i and 2i + 1 in the two halves of pair i.
template <typename Pair, int count, int halves>
void takePairs (const HalfBand& design, Pair (&taps)[count], Pair (&tapHalves)[halves], Pair& centre)
{
    // width is the number of floats in one Pair. Taps past the design's count read as zero, so
    // arrays longer than the design are padded.
    constexpr int width = (int) (sizeof (Pair) / sizeof (float));
    const auto tap = [&design] (int t) { return t < (int) design.pairs.size() ? design.pairs[(size_t) t] : 0.0f; };
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < width; ++i)
            taps[t][i] = tap (t);
    // With width 2, tapHalves[t] is {tap 2t, tap 2t + 1}; with a wider Pair, the lower half of the
    // floats holds tap 2t and the upper half tap 2t + 1.
    for (int t = 0; t < halves; ++t)
        for (int i = 0; i < width; ++i)
            tapHalves[t][i] = tap (2 * t + (i < width / 2 ? 0 : 1));
    for (int i = 0; i < width; ++i)
        centre[i] = design.centre;
}
} // namespace

//==============================================================================
template <typename Sample>
template <int length>
void HalfBandOversampler<Sample>::History<length>::clear() noexcept
{
    // Both written copies are zeroed, and the write point returns to the start, where the next
    // push wraps it to the top.
    for (auto& value : values)
        value = Lane::constant<Sample> (0.0f);
    write = values;
}

template <typename Sample>
template <int length>
void HalfBandOversampler<Sample>::History<length>::clearLanes (FloatLanes keep) noexcept
{
    // The AND keeps the lanes whose mask bits are set and zeroes the rest. The write point is
    // shared by all lanes, so it stays as it is.
    for (auto& value : values)
        value = value & keep;
}

template <typename Sample>
template <int length>
void HalfBandOversampler<Sample>::History<length>::copyLanesFrom (const History& other, FloatLanes take) noexcept
{
    // The same age lands at the same age, wherever either history's write point is.
    const int start = position();
    // values[start + j] is the value j writes ago, as other.recent()[j] is in the other history.
    // Example: length 5, start 3, j = 3 writes index 6 and its duplicate at 1.
    for (int j = 0; j < length; ++j)
    {
        auto& mine = values[start + j];
        mine = select (take, other.recent()[j], mine);
        const int mirror = start + j < length ? start + j + length : start + j - length;
        values[mirror] = mine;
    }
}

template <typename Sample>
template <int length>
void HalfBandOversampler<Sample>::MirrorHistory<length>::clear() noexcept
{
    for (auto& value : values)
        value = Lane::constant<Sample> (0.0f);
    write = values;
}

template <typename Sample>
template <int length>
void HalfBandOversampler<Sample>::MirrorHistory<length>::clearLanes (FloatLanes keep) noexcept
{
    for (auto& value : values)
        value = value & keep;
}

template <typename Sample>
template <int length>
void HalfBandOversampler<Sample>::MirrorHistory<length>::copyLanesFrom (const MirrorHistory& other, FloatLanes take) noexcept
{
    const int start = position();
    for (int j = 0; j < length; ++j)
    {
        // Here the newest value sits at position + length, and the one j writes ago at position +
        // length - j. Example: length 4, position 1, j = 2 gives index 3, mirrored at 7.
        const int at = start + length - j;
        auto& mine = values[at];
        mine = select (take, other.newest()[-j], mine);
        values[at >= length ? at - length : at + length] = mine;
    }
}

template <typename Sample>
template <int upPairs, int downPairs, bool mirrored>
void HalfBandOversampler<Sample>::Histories<upPairs, downPairs, mirrored>::clear() noexcept
{
    up.clear();
    down.clear();
    oddDown.clear();
    upMirror.clear();
    downMirror.clear();
}

template <typename Sample>
template <int upPairs, int downPairs, bool mirrored>
void HalfBandOversampler<Sample>::Histories<upPairs, downPairs, mirrored>::clearLanes (FloatLanes keep) noexcept
{
    up.clearLanes (keep);
    down.clearLanes (keep);
    oddDown.clearLanes (keep);
    upMirror.clearLanes (keep);
    downMirror.clearLanes (keep);
}

template <typename Sample>
template <int upPairs, int downPairs, bool mirrored>
void HalfBandOversampler<Sample>::Histories<upPairs, downPairs, mirrored>::copyLanesFrom (const Histories& other, FloatLanes take) noexcept
{
    up.copyLanesFrom (other.up, take);
    down.copyLanesFrom (other.down, take);
    oddDown.copyLanesFrom (other.oddDown, take);
    upMirror.copyLanesFrom (other.upMirror, take);
    downMirror.copyLanesFrom (other.downMirror, take);
}

//==============================================================================
template <typename Sample>
void HalfBandOversampler<Sample>::prepare (int newFactor, bool wholeSampleLatency)
{
    // Any factor other than 2 or 4 becomes 1.
    factor = newFactor == 2 || newFactor == 4 ? newFactor : 1;
    lateMiddle = wholeSampleLatency;

    const auto& made = designs();
    takePairs (made[0].up, first.tapsUp, first.tapHalvesUp, first.centreUp);
    takePairs (made[0].down, first.tapsDown, first.tapHalvesDown, first.centreDown);
    takePairs (made[1].up, second.tapsUp, second.tapHalvesUp, second.centreUp);
    takePairs (made[1].down, second.tapsDown, second.tapHalvesDown, second.centreDown);
    // Clearing comes after the taps are taken, so no history from an earlier factor or lane state
    // survives.
    reset();
}

template <typename Sample>
float HalfBandOversampler<Sample>::latencyInSamplesAt (int factor) noexcept
{
    // Each stage delays by half its two filter orders at its input rate; summed in host samples
    // as JUCE sums them.
    const auto stageLatency = [] (int upPairs, int downPairs) {
        // A filter of p pairs has 4p - 1 taps and order 4p - 2. The first stage gives (118 + 78) /
        // 2 = 98 samples at 2x, so 49 host samples; the second gives 42 at 4x, so 10.5; together
        // 59.5.
        return (float) ((4 * upPairs - 2) + (4 * downPairs - 2)) * 0.5f;
    };
    float latency = 0.0f;
    if (factor >= 2)
        latency += stageLatency (firstUpPairs, firstDownPairs) / 2.0f;
    if (factor == 4)
        latency += stageLatency (secondUpPairs, secondDownPairs) / 4.0f;
    return latency;
}

template <typename Sample>
void HalfBandOversampler<Sample>::reset() noexcept
{
    first.state.clear();
    second.state.clear();
    firstHeld.clear();
    secondHeld.clear();
    middleHeld = middleHeldUpper = Lane::constant<Sample> (0.0f);
}

template <typename Sample>
void HalfBandOversampler<Sample>::resetLanes (int laneMask) noexcept
{
    // keep is the complement within four bits. Example: laneMask 5 (lanes 0 and 2) keeps bits 10,
    // that is lanes 1 and 3.
    const FloatLanes keep = FloatLanes::maskOfBits (~laneMask & 15);
    first.state.clearLanes (keep);
    second.state.clearLanes (keep);
    firstHeld.clearLanes (keep);
    secondHeld.clearLanes (keep);
    middleHeld = middleHeld & keep;
    middleHeldUpper = middleHeldUpper & keep;
}

template <typename Sample>
void HalfBandOversampler<Sample>::holdUpperLanes() noexcept
{
    // Mask 12 is bits 2 and 3, the upper two lanes.
    const FloatLanes upper = FloatLanes::maskOfBits (12);
    firstHeld.copyLanesFrom (first.state, upper);
    secondHeld.copyLanesFrom (second.state, upper);
    middleHeldUpper = select (upper, middleHeld, middleHeldUpper);
}

template <typename Sample>
void HalfBandOversampler<Sample>::resumeUpperLanes() noexcept
{
    const FloatLanes upper = FloatLanes::maskOfBits (12);
    // Held histories are never pushed, so their write points differ from the live ones.
    // copyLanesFrom matches values by age, so the resumed lanes continue where they stopped.
    first.state.copyLanesFrom (firstHeld, upper);
    second.state.copyLanesFrom (secondHeld, upper);
    middleHeld = select (upper, middleHeldUpper, middleHeld);
}

// The single-channel build instantiates only prepare, the latency and reset.
template void HalfBandOversampler<float>::prepare (int, bool);
template float HalfBandOversampler<float>::latencyInSamplesAt (int) noexcept;
template void HalfBandOversampler<float>::reset() noexcept;

template void HalfBandOversampler<FloatLanes>::prepare (int, bool);
template float HalfBandOversampler<FloatLanes>::latencyInSamplesAt (int) noexcept;
template void HalfBandOversampler<FloatLanes>::reset() noexcept;
template void HalfBandOversampler<FloatLanes>::resetLanes (int) noexcept;
template void HalfBandOversampler<FloatLanes>::holdUpperLanes() noexcept;
template void HalfBandOversampler<FloatLanes>::resumeUpperLanes() noexcept;
