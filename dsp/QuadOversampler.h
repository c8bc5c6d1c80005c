#pragma once

#include "dsp/simd/Lanes.h"

#include <array>
#include <vector>

// Up- and down-sampling by 2 or 4 for four independent channels at once, one channel per SSE
// lane. Each 2x stage is the linear-phase half-band FIR that juce::dsp::Oversampling designs at
// maximum quality (juce::dsp::FilterDesign, the same widths and stop-band levels), run with the
// same arithmetic in the same order, so every lane matches a JUCE oversampler sample for sample
// and has its latency. The histories are circular instead of shifted, which is the saving.
class QuadOversampler
{
public:
    // Designs the stages and sizes the histories for 1, 2 or 4 (anything else is 1); clears.
    // Allocates: call while processing is stopped.
    void prepare (int newFactor);

    int getFactor() const noexcept { return factor; }

    // Clears every lane's history.
    void reset() noexcept;

    // Clears the histories of the lanes whose mask bits are set (bit 0 is lane 0), and their
    // held copies.
    void resetLanes (int laneMask) noexcept;

    // Lanes 2 and 3 stop: their histories are held as they are until resumeUpperLanes, while
    // the lower lanes go on. Nothing is allocated.
    void holdUpperLanes() noexcept;
    void resumeUpperLanes() noexcept;

    // One host sample of four lanes in, factor sub-samples out (sub must hold factor values).
    void processUp (FloatLanes x, FloatLanes* sub) noexcept;

    // factor sub-samples in, one host sample of four lanes out. sub is used as scratch.
    FloatLanes processDown (FloatLanes* sub) noexcept;

private:
    // A history of the last `length` values, readable as one run of memory: each value is
    // written twice, at p and p + length, so history[p + j] is the value j samples ago.
    struct Value
    {
        FloatLanes v;
    };

    struct History
    {
        void prepare (int newLength);
        void clear() noexcept;
        void push (FloatLanes v) noexcept
        {
            position = position == 0 ? length - 1 : position - 1;
            values[(size_t) position].v = v;
            values[(size_t) (position + length)].v = v;
        }
        const Value* recent() const noexcept { return values.data() + position; }
        void clearLanes (FloatLanes keep) noexcept;
        void copyLanesFrom (const History& other, FloatLanes take) noexcept;

        std::vector<Value> values;
        int length = 1;
        int position = 0;
    };

    // One 2x stage: the even-indexed taps (the odd ones are zero but the centre) and histories.
    struct Stage
    {
        void design (float widthUp, float levelUpDb, float widthDown, float levelDownDb);
        void clear() noexcept;
        void up (FloatLanes x, FloatLanes& even, FloatLanes& odd) noexcept;
        FloatLanes down (FloatLanes even, FloatLanes odd) noexcept;

        std::vector<Value> tapsUp, tapsDown;    // taps 0, 2, 4 ... up to the centre's neighbour, in every lane
        float centreUp = 0.0f, centreDown = 0.0f;
        int centreDelayUp = 0;                  // the odd output's input delay, in stage input samples
        History historyUp, historyDown, oddDown;
    };

    int factor = 1;
    int numStages = 0;
    std::array<Stage, 2> stages;
    std::array<Stage, 2> held;                  // upper lanes kept while they are stopped
};
