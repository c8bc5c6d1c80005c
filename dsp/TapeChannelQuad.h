#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/HysteresisModel.h"
#include "dsp/QuadOversampler.h"
#include "dsp/TapeFilterLanes.h"
#include "dsp/TransportLanes.h"
#include "dsp/WowFlutterModulator.h"
#include "dsp/qvsp_tape_hysteresis.h"

#include <array>

// Four tape channels run side by side. Within one host sample the channels are independent, so
// their hysteresis models and oversampling filters run in the four lanes of one SSE register;
// so do their emphasis, DC and tone filters (the library filters' own sections, in lanes) and
// their transports. Every channel's settings stay in its qvsp_tape_hysteresis, which gives the
// same sound alone. The hysteresis state stays there too: the lanes take it at a block's start and
// give it back at its end. The filters' and the transports' state lives in the lanes
// (TapeFilterLanes, TransportLanes) from the first block on, and the block's start takes only
// their settings.
class TapeChannelQuad
{
public:
    // For the tapes' present oversampling factor; allocates, so call while processing is stopped.
    void prepare (int oversamplingFactor);

    // Clears the oversampling histories of the lanes in the mask (bit 0 is the first tape).
    void resetLanes (int laneMask) noexcept;

    // Takes the tapes' settings and running state into the lanes; call once per block, after
    // the owner has written the block's settings and before the first process.
    void beginBlock (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept;

    // One host sample through the first `count` tapes (4, or 2 for the first two alone: the
    // other two then keep their state until they run again).
    void process (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int count) noexcept;

    // A run of host samples through all four tapes, four values per sample (first tape first),
    // with the wow depths the owner set before the run; the same samples as one process per sample.
    void processRun (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int numSamples) noexcept;

    // The same with one drive 0..1 per sample for all four tapes and its field gain
    // (qvsp_tape_hysteresis::driveGainFor), as takeDrive before each sample would give them;
    // the lanes' own drive is left as it was.
    void processRun (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int numSamples,
                     const float* drives, const float* driveGains) noexcept;

    // Gives the running state back to the tapes; call once after the block's last process.
    void endBlock (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept;

    // Whether the AVX build of the kernels may run where the processor has it (see SimdPath);
    // tests and the cost probe turn it off to measure the plain SSE2 build.
    void allowAvx (bool allowed) noexcept { avxAllowed = allowed; }

    // The hysteresis step of qvsp_tape_hysteresis::process for four lanes at once, with the
    // same operations in the same order, so each lane's result is bit-identical to it.
    struct Lanes
    {
        FloatLanes saturation, shape, meanField, reversibility, coercivity, driveGain;
        FloatLanes magnetisation, previousField, direction;
        HysteresisModel<FloatLanes> model {};         // the settings above, fixed per block
        FloatLanes limit, negativeLimit;                 // the magnetisation's bounds, 1.05 Ms
        bool fourthOrder = true;
        FloatLanes subStepsPerUnitField;                 // as the tapes' integrator asks
        FloatLanes exponentialStepsPerUnitField;         // and their exponential step

        // Derives the per-block quotients from the settings above.
        void takeSettings() noexcept;

        // One sub-sample of the model; with subSteps, by the step and in as many sub-steps as
        // each lane's field change needs (without, every lane's change must suit one explicit step).
        template <bool subSteps>
        inline FloatLanes step (FloatLanes x) noexcept;

        // The same from the sub-sample's field h and its change from the previous one.
        template <bool subSteps>
        inline FloatLanes stepTo (FloatLanes h, FloatLanes dH, FloatLanes absDH) noexcept;

        // Whether any lane's field moves far enough across these sub-samples to need sub-steps.
        inline bool needsSubSteps (const FloatLanes* sub, int count) const noexcept;
        inline FloatLanes integrate (FloatLanes coercivityTerm, FloatLanes h0, FloatLanes m0, FloatLanes dH) const noexcept;
        inline FloatLanes integrateInSubSteps (FloatLanes coercivityTerm, FloatLanes h0, FloatLanes m0, FloatLanes dH,
                                               FloatLanes absDH) const noexcept;
    };

    // One drive 0..1 for all four tapes from the next sample on (their share of the model and
    // its field gain, as qvsp_tape_hysteresis takes them), so a moving drive is followed sample
    // by sample. The tapes' own settings are the owner's to bring up to date.
    void takeDrive (float drive) noexcept;

    // Takes the tapes' new tone coefficients; call within a block after any tape's tilt changed.
    void takeToneSettings (const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept;

private:
    bool avxAllowed = true;
    // process, built for plain SSE2 and for AVX2 (see SimdPath).
    void processAvx (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int count) noexcept;
    void processBaseline (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int count) noexcept;
    void processRunAvx (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int numSamples) noexcept;
    void processRunBaseline (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int numSamples) noexcept;
    void processRampedRunAvx (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int numSamples,
                              const float* drives, const float* driveGains) noexcept;
    void processRampedRunBaseline (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int numSamples,
                                   const float* drives, const float* driveGains) noexcept;
    inline void processLanes (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input, float* output, int count) noexcept;
    template <bool rampedDrive>
    inline __attribute__ ((always_inline)) void processRunLanes (const std::array<qvsp_tape_hysteresis*, 4>& tapes, const float* input,
                                                                 float* output, int numSamples, const float* drives,
                                                                 const float* driveGains) noexcept;
    template <int factor, bool rampedDrive>
    inline __attribute__ ((always_inline)) void runTapes (const float* input, FloatLanes* shaped, int numSamples, const float* drives,
                                                          const float* driveGains) noexcept;
    template <bool rampedDrive>
    inline __attribute__ ((always_inline)) void runTapesAtFactor (const float* input, FloatLanes* shaped, int numSamples, const float* drives,
                                                                  const float* driveGains) noexcept;
    template <int factor>
    inline __attribute__ ((always_inline)) void runModel (Lanes& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub) noexcept;
    __attribute__ ((noinline)) void runSubSteppedModel (Lanes& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept;
    static void runSubSteppedModelAvx (Lanes& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept;
    static void runSubSteppedModelBaseline (Lanes& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept;
    static inline __attribute__ ((always_inline)) void runSubStepsIn (Lanes& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub,
                                                                      int factor) noexcept;

    QuadOversampler oversampler;
    int runningCount = 4;
    Lanes hysteresis {};
    TapeFilterLanes filters;
    TransportLanes transport {};
    FloatLanes wetShare {}, dryShare {};
};
