#pragma once

#include "dsp/simd/Lanes.h"
#include "dsp/simd/SubSamplePairs.h"

#include <cstddef>

// Up- and down-sampling by 2 or 4, written once over the sample type: a tape channel alone runs
// it on floats, the tape lanes on four channels at once (one per lane). Each 2x stage is the
// linear-phase equiripple half-band FIR that juce::dsp::Oversampling designs at maximum quality
// (juce::dsp::FilterDesign, the same widths and stop-band levels), computed with the same
// operations in the same order, so every lane gives what a JUCE oversampler gives one channel,
// sample for sample, with the same latency.
//
// Where the work goes: half a half-band filter's taps are zero and the rest symmetric, so each
// output adds every mirrored pair of inputs first and multiplies once; the up stage computes only
// the phase with taps (the other is the centre tap alone) and the down stage only the output it
// keeps. Tap counts are fixed, so every loop unrolls. Each history is written twice, so it reads
// as one run of memory with no wrap per tap. The second stage of 4x runs its two sub-samples at
// once, side by side, which the AVX build holds in one register.
template <typename Sample>
class HalfBandOversampler
{
public:
    // Takes the taps (designed once per process) for 1, 2 or 4 (anything else is 1) and clears.
    // The first call in a process designs them, which allocates: call while processing is stopped.
    // With wholeSampleLatency, 4x runs its middle rate one sample late, so its latency of 59.5
    // host samples becomes 60: a path beside it then lines up with a whole-sample delay, without
    // the loss in the top octave any fractional delay of its own would bring.
    void prepare (int newFactor, bool wholeSampleLatency = false);

    int getFactor() const noexcept { return factor; }
    std::size_t getOversamplingFactor() const noexcept { return (std::size_t) factor; }

    // In host samples, as juce::dsp::Oversampling reports it; 0 at factor 1.
    float getLatencyInSamples() const noexcept { return latencyInSamplesAt (factor) + (factor == 4 && lateMiddle ? 0.5f : 0.0f); }
    static float latencyInSamplesAt (int factor) noexcept;

    // Clears every history.
    void reset() noexcept;

    // One host sample in, factor sub-samples out (sub must hold factor values).
    VELLOMAR_LANE_OP void processUp (Sample x, Sample* sub) noexcept
    {
        if (factor == 1)
            sub[0] = x;
        else if (factor == 2)
            first.up (x, sub[0], sub[1]);
        else
        {
            Sample even, odd;
            first.up (x, even, odd);
            if (lateMiddle)
            {
                second.upPair (middleHeld, even, sub);
                middleHeld = odd;
            }
            else
            {
                second.upPair (even, odd, sub);
            }
        }
    }

    // factor sub-samples in, one host sample out.
    VELLOMAR_LANE_OP Sample processDown (const Sample* sub) noexcept
    {
        if (factor == 1)
            return sub[0];
        if (factor == 2)
            return first.down (sub[0], sub[1]);

        Sample even, odd;
        second.downPair (sub, even, odd);
        return first.down (even, odd);
    }

    // For four lanes only. Clears the histories of the lanes whose mask bits are set (bit 0 is
    // lane 0), and their held copies.
    void resetLanes (int laneMask) noexcept;

    // For four lanes only. Lanes 2 and 3 stop: their histories are held as they are until
    // resumeUpperLanes, while the lower lanes go on. Nothing is allocated.
    void holdUpperLanes() noexcept;
    void resumeUpperLanes() noexcept;

    // Taps per stage: the mirrored pairs of the up and down filters (a filter of 4m + 3 taps has
    // m + 1 pairs and a centre tap). The design is checked against these when it is made.
    static constexpr int firstUpPairs = 30, firstDownPairs = 20;
    static constexpr int secondUpPairs = 13, secondDownPairs = 9;

private:
    using Pair = LanePair::Of<Sample>;

    // The last `length` values written, readable as one run of memory: each value is written
    // twice, at p and p + length, so recent()[j] is the value j writes ago. The write point is
    // held as a pointer, which spares the index arithmetic; so a history is never copied.
    template <int length>
    struct History
    {
        History() = default;
        History (const History&) = delete;
        History& operator= (const History&) = delete;

        VELLOMAR_LANE_OP void push (Sample v) noexcept
        {
            if (write == values)
                write = values + length;
            --write;
            write[0] = v;
            write[length] = v;
        }
        VELLOMAR_LANE_OP const Sample* recent() const noexcept { return write; }
        int position() const noexcept { return (int) (write - values); }
        void clear() noexcept;
        void clearLanes (FloatLanes keep) noexcept;
        void copyLanesFrom (const History& other, FloatLanes take) noexcept;

        Sample values[2 * length] {};
        Sample* write = values;
    };

    // The same, written the other way round: older values at higher addresses in History,
    // at lower ones here, so the far end of a filter reads in the order the near end does.
    template <int length>
    struct MirrorHistory
    {
        MirrorHistory() = default;
        MirrorHistory (const MirrorHistory&) = delete;
        MirrorHistory& operator= (const MirrorHistory&) = delete;

        VELLOMAR_LANE_OP void push (Sample v) noexcept
        {
            if (write == values + (length - 1))
                write = values;
            else
                ++write;
            write[0] = v;
            write[length] = v;
        }
        // The newest value; the one j writes ago is at newest()[-j].
        VELLOMAR_LANE_OP const Sample* newest() const noexcept { return write + length; }
        int position() const noexcept { return (int) (write - values); }
        void clear() noexcept;
        void clearLanes (FloatLanes keep) noexcept;
        void copyLanesFrom (const MirrorHistory& other, FloatLanes take) noexcept;

        Sample values[2 * length] {};
        Sample* write = values;
    };

    // One 2x stage's running state. The even inputs of each filter in one history, one longer
    // than the filter needs so that a pair of outputs reads one run, and, where single outputs
    // are summed in halves, once more mirrored; the down stage's odd inputs wait in their own,
    // since they meet only the centre tap.
    template <int upPairs, int downPairs, bool mirrored>
    struct Histories
    {
        History<2 * upPairs + 1> up;
        History<2 * downPairs + 1> down;
        History<downPairs> oddDown;
        MirrorHistory<mirrored ? 2 * upPairs : 1> upMirror;
        MirrorHistory<mirrored ? 2 * downPairs : 1> downMirror;

        void clear() noexcept;
        void clearLanes (FloatLanes keep) noexcept;
        void copyLanesFrom (const Histories& other, FloatLanes take) noexcept;
    };

    // A stage whose outputs come one at a time (the first; `single`), or two at a time (the
    // second stage of 4x).
    template <int upPairs, int downPairs, bool single>
    struct Stage
    {
        // The sum over the mirrored pairs (h[last - t] + h[t]) * taps[t] for one sub-sample: the
        // even t and the odd t summed apart, side by side, then added; each half ascending.
        template <int pairs>
        VELLOMAR_LANE_OP static Sample convolveInHalves (const Pair* tapHalves, const Sample* h, const Sample* mirror) noexcept
        {
            static_assert (pairs % 2 == 0, "pairs of pairs");
            constexpr int last = 2 * pairs - 1;
            Pair older, newer;
            LanePair::load (older, mirror - last);
            LanePair::load (newer, h);
            Pair sum = (older + newer) * tapHalves[0];
#pragma GCC unroll 32
            for (int i = 1; i < pairs / 2; ++i)
            {
                LanePair::load (older, mirror - (last - 2 * i));
                LanePair::load (newer, h + 2 * i);
                sum = sum + (older + newer) * tapHalves[i];
            }
            return LanePair::first<Sample> (sum) + LanePair::second<Sample> (sum);
        }

        // The same for two sub-samples at once, t ascending, each in its own half.
        template <int pairs>
        VELLOMAR_LANE_OP static void convolvePair (Pair& sum, const Pair* taps, const Sample* h) noexcept
        {
            constexpr int last = 2 * pairs - 1;
            Pair older, newer;
            LanePair::load (older, h + last);
            LanePair::load (newer, h);
            sum = (older + newer) * taps[0];
#pragma GCC unroll 32
            for (int t = 1; t < pairs; ++t)
            {
                LanePair::load (older, h + last - t);
                LanePair::load (newer, h + t);
                sum = sum + (older + newer) * taps[t];
            }
        }

        // One input, its two outputs.
        VELLOMAR_LANE_OP void up (Sample x, Sample& even, Sample& odd) noexcept
        {
            static_assert (single, "the second stage runs pairs");
            state.up.push (x + x);
            state.upMirror.push (x + x);
            const Sample* h = state.up.recent();
            even = convolveInHalves<upPairs> (tapHalvesUp, h, state.upMirror.newest());
            odd = h[upPairs - 1] * LanePair::first<Sample> (centreUp);
        }

        // Two inputs in a row, their four outputs in order. Read as pairs, the history gives
        // each value with the one written before it: the second input's terms, then the first's.
        VELLOMAR_LANE_OP void upPair (Sample a, Sample b, Sample* out) noexcept
        {
            static_assert (! single, "the first stage runs single sub-samples");
            state.up.push (a + a);
            state.up.push (b + b);
            const Sample* h = state.up.recent();
            Pair even, odd;
            convolvePair<upPairs> (even, tapsUp, h);
            LanePair::load (odd, h + upPairs - 1);
            odd = odd * centreUp;
            out[0] = LanePair::second<Sample> (even);
            out[1] = LanePair::second<Sample> (odd);
            out[2] = LanePair::first<Sample> (even);
            out[3] = LanePair::first<Sample> (odd);
        }

        // Two inputs, one output; the odd input meets only the centre tap, once it is the
        // oldest held.
        VELLOMAR_LANE_OP Sample down (Sample even, Sample odd) noexcept
        {
            static_assert (single, "the second stage runs pairs");
            state.down.push (even);
            state.downMirror.push (even);
            const Sample* h = state.down.recent();
            Sample sum = convolveInHalves<downPairs> (tapHalvesDown, h, state.downMirror.newest());
            sum = sum + state.oddDown.recent()[downPairs - 1] * LanePair::first<Sample> (centreDown);
            state.oddDown.push (odd);
            return sum;
        }

        // Four inputs in a row, their two outputs.
        VELLOMAR_LANE_OP void downPair (const Sample* in, Sample& out0, Sample& out1) noexcept
        {
            static_assert (! single, "the first stage runs single sub-samples");
            state.down.push (in[0]);
            state.down.push (in[2]);
            const Sample* h = state.down.recent();
            Pair sum, due;
            convolvePair<downPairs> (sum, tapsDown, h);
            LanePair::load (due, state.oddDown.recent() + downPairs - 2);
            sum = sum + due * centreDown;
            state.oddDown.push (in[1]);
            state.oddDown.push (in[3]);
            out0 = LanePair::second<Sample> (sum);
            out1 = LanePair::first<Sample> (sum);
        }

        Pair tapsUp[upPairs] {}, tapsDown[downPairs] {};
        // Taps 2i and 2i + 1 side by side, for the sums in halves.
        Pair tapHalvesUp[upPairs / 2] {}, tapHalvesDown[downPairs / 2] {};
        Pair centreUp {}, centreDown {};
        Histories<upPairs, downPairs, single> state;
    };

    int factor = 1;
    bool lateMiddle = false;
    Sample middleHeld {};     // the middle rate's last sample, when it runs one sample late
    Sample middleHeldUpper {}; // the upper lanes' while they are stopped (four lanes only)
    Stage<firstUpPairs, firstDownPairs, true> first;
    Stage<secondUpPairs, secondDownPairs, false> second;
    // The upper lanes' histories while they are stopped (four lanes only).
    Histories<firstUpPairs, firstDownPairs, true> firstHeld;
    Histories<secondUpPairs, secondDownPairs, false> secondHeld;
};
