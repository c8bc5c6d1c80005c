#pragma once

#include "dsp/HalfBandOversampler.h"
#include "dsp/HysteresisLanes.h"
#include "dsp/TapeFilterLanes.h"
#include "dsp/WowFlutterModulator.h"
#include "dsp/qvsp_block.h"
#include "dsp/qvsp_filter_rbj_high_shelf.h"
#include "dsp/qvsp_tilting_eq.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <memory>

// One tape channel: pre-emphasis, a Jiles-Atherton hysteresis model run at 1x, 2x or 4x the host
// rate, de-emphasis, the tone tilt and the transport's wow, flutter and splices.
// The block part's sample-rate fields hold the rate the hysteresis model runs at.
// The owner writes drive, saturationMix, the tone tilt and the modulator's settings directly.
class qvsp_tape_hysteresis : public qvsp_block
{
public:
    qvsp_tape_hysteresis() = default;

    // Sizes everything for the host rate and block: oversampler, emphasis, tone, modulator.
    void prepare (double newSampleRate, int maximumBlock);

    // Builds the oversampler for the present oversamplingFactor (write the factor first).
    void rebuildOversampler();

    // Takes a factor (2 and 4 pass, anything else becomes 1) and rebuilds the oversampler when
    // it differs from the present one. Returns true when it rebuilt.
    bool setOversamplingFactor (int factor);

    // The oversampler's latency in host samples, rounded up; 0 at factor 1.
    int getOversamplerLatencySamples() const;

    // The whole channel's latency in host samples: the oversampler plus the nominal wow delay.
    // The transport pads a smaller factor's oversampler to the largest one's, so this is the same
    // at every factor: a factor change never changes the latency a host compensates.
    int getLatencySamples() const;

    // The oversampler's latency at the largest factor, rounded up.
    static int longestOversamplerLatency();

    // Clears the running state: hysteresis, oversampler, tone tilt back to flat, modulator.
    // The emphasis and tone filters keep their histories.
    void resetState();

    // Input-to-field gain from the drive 0..1.
    void setDrive (float d);
    static float driveGainFor (float d) noexcept { return std::clamp (d, 0.0f, 1.0f) * 2.0f + 0.001f; }

    // The output trim that offsets the loudness of the present drive, or of a given drive 0..1.
    float driveCompensation() const;
    static float compensationFor (float drive) noexcept
    {
        // Over drive 0..1, at steps of 1/8.
        static constexpr float table[] = { 1.0f, 1.0f, 0.95f, 0.85f, 0.7f, 0.55f, 0.45f, 0.38f, 0.32f };
        const float v = drive * 8.0f;
        const int i = std::clamp (static_cast<int> (v), 0, 7);
        const float t = v - static_cast<float> (i);
        return (1.0f - t) * table[i] + t * table[i + 1];
    }

    // One host sample through the whole channel: processInput, processOversampled, processOutput.
    float processSample (float x);

    // The stages before the hysteresis: a non-finite sample becomes silence, then pre-emphasis.
    float processInput (float x);

    // The stages after it: the DC blocker, de-emphasis, the tone tilt and the transport.
    float processOutput (float y);

    // The high-pass after the model that keeps remanence and any offset off the output.
    float blockDc (float y);

    // Whether the emphasis, DC and tone filters' state is finite, and their histories cleared
    // (the DC blocker's is cleared by resetState).
    bool filtersAreFinite() const noexcept;
    void clearFilterHistories() noexcept;

    // The hysteresis stage alone, with up- and down-sampling around it.
    float processOversampled (float x);

    // One hysteresis sub-sample at the model rate: the step of four channels side by side, in the
    // first lane of this channel's own set.
    float process (float x) override;

    // Also chooses the integrator: fourth order below a model rate of 96 kHz, midpoint above.
    void setSampleRate (float newSampleRate) override;

    // Clears the hysteresis state only.
    void reset() override;

    // The hysteresis state: the magnetisation M, the field H of the previous sub-sample and the
    // sign of the last field change.
    float magnetisation() const noexcept { return hysteresis.valueOf (&HysteresisLaneValues::magnetisation); }
    float previousField() const noexcept { return hysteresis.valueOf (&HysteresisLaneValues::previousField); }
    float direction() const noexcept { return hysteresis.valueOf (&HysteresisLaneValues::direction); }

    // Four channels' model settings into the lanes, a channel a lane.
    static void giveModelSettings (HysteresisStep& lanes, const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept;

    float saturation = 1.0f;           // Ms
    float anhystereticShape = 0.16f;   // a
    float meanField = 0.0016f;         // alpha
    float reversibility = 0.17f;       // c
    float coercivity = 0.12f;          // k
    float driveGain = 1.0f;
    int useFourthOrder = 1;
    double hostSampleRate = 44100.0;
    int maximumBlockSize = 256;
    int oversamplingFactor = 1;        // 1, 2 or 4
    float saturationMix = 0.0f;        // share of the hysteresis output, 0..1
    std::unique_ptr<HalfBandOversampler<float>> oversampler;
    qvsp_filter_rbj_high_shelf preEmphasis; // the emphasis and tone designs: their coefficients
    qvsp_filter_rbj_high_shelf deEmphasis;  // run in `filters`
    qvsp_tilting_eq tone;
    WowFlutterModulator modulator;
    float drive = 0.0f;
    float dcBlockPole = 0.0f;          // the DC blocker's coefficients, set by prepare
    float dcBlockGain = 1.0f;
    TapeFilterLane filters;            // those filters' coefficients as last taken, and their state
    LaneHome<HysteresisLanes> hysteresis; // the model's settings as last taken, and its state

    // L(q) = coth q - 1/q and dL/dq, accurate in single precision over the whole range.
    static void langevinFunction (float q, float& langevin, float& langevinSlope) noexcept;

    // Whether a sub-sample whose field moves by dH takes the exponential step (HysteresisModel::
    // exponentialStep) rather than one step of the present integrator: when the change is more
    // than 1 / subStepsPerUnitField.
    bool takesExponentialSteps (float dH) const noexcept;
    float subStepsPerUnitField() const noexcept;

    // How many equal steps such a sub-sample is integrated in: one explicit step, or exponential
    // steps of at most 1 / exponentialStepsPerUnitField each.
    int subStepsFor (float dH) const noexcept;
    float exponentialStepsPerUnitField() const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (qvsp_tape_hysteresis)
};
