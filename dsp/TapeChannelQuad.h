#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/HysteresisLanes.h"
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
// same sound alone. The running state lives in the lanes (HysteresisLanes, TapeFilterLanes,
// TransportLanes) from the first block on, and the block's start takes only the settings.
class TapeChannelQuad
{
public:
    // For the tapes' present oversampling factor; allocates, so call while processing is stopped.
    void prepare (int oversamplingFactor);

    // Clears the oversampling histories of the lanes in the mask (bit 0 is the first tape).
    void resetLanes (int laneMask) noexcept;

    // Takes the tapes' settings into the lanes (their running state moves in the first time);
    // call after the owner has written the block's settings and before the first process.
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

    // Whether the AVX build of the kernels may run where the processor has it (see SimdPath);
    // tests and the cost probe turn it off to measure the plain SSE2 build.
    void allowAvx (bool allowed) noexcept { avxAllowed = allowed; }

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
    inline __attribute__ ((always_inline)) void runModel (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub) noexcept;
    __attribute__ ((noinline)) void runSubSteppedModel (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept;
    static void runSubSteppedModelAvx (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept;
    static void runSubSteppedModelBaseline (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub, int factor) noexcept;
    static inline __attribute__ ((always_inline)) void runSubStepsIn (HysteresisStep& model, FloatLanes dry, FloatLanes wet, FloatLanes* sub,
                                                                      int factor) noexcept;

    QuadOversampler oversampler;
    int runningCount = 4;
    HysteresisLanes hysteresis;
    TapeFilterLanes filters;
    TransportLanes transport {};
    FloatLanes wetShare {}, dryShare {};
};
