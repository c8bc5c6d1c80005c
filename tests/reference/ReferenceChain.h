#pragma once

// The whole tape chain written plainly: every stage sample by sample, coefficients, the loop's
// tilt trim and mix gains recomputed on every sample, the oversampler fed one sample at a time,
// the slow settings taken every 32 samples. Tests run it beside the plug-in's processor on the
// same input, settings and random seeds (without a play head: no transport).

#include "dsp/LinearSmoother.h"
#include "reference/ReferenceNoisePair.h"
#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_saturator_adjustableLimit.h"
#include "reference/ReferenceTapeChannel.h"
#include "reference/ReferenceTapeDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

class VellomarAudioProcessor;

class ReferenceChain
{
public:
    // The same seed as given to the processor's setRandomSeeds.
    explicit ReferenceChain (std::uint32_t seed);

    // Takes the processor's parameter values first, as its prepare does.
    void prepare (const VellomarAudioProcessor& settings, double sampleRate, int maximumBlock, int oversamplingFactor);

    // Takes the processor's present parameter values (as its listener would) and runs one block.
    void processBlock (const VellomarAudioProcessor& settings, juce::AudioBuffer<float>& buffer);

private:
    void takeTargets (const VellomarAudioProcessor& settings);

    std::uint32_t seed;
    LinearSmoother driveSmoother, flutterSmoother, wowSmoother, toneSmoother, timeSmoother,
                   feedbackSmoother, widthSmoother, mixSmoother, noiseAmountSmoother, delayOnSmoother;
    ReferenceTapeChannel mainTapeL, mainTapeR, feedbackTapeL, feedbackTapeR;
    ReferenceTapeDelay tapeDelay;
    LinearSmoother bypassSmoother, outputFade, postDelayFade;
    float bypassTarget = 0.0f;
    juce::AudioBuffer<float> dryBuffer;
    using DryDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;
    DryDelay dryDelayL { 8192 }, dryDelayR { 8192 };
    int noiseType = 0;
    bool gated = false, postDelay = false, delayOn = true;
    float spliceFreq = 1.0f, spliceDepth = 0.0f;
    bool splicePitch = false, spliceAmp = false;
    float gateEnvelope = 0.0f, gateGain = 1.0f, gateAttack = 0.0f, gateRelease = 0.0f, gateSmoothing = 0.0f;
    float feedbackL = 0.0f, feedbackR = 0.0f;
    std::array<qvsp_filter_rbj_high_pass, 2> feedbackHighPass;
    std::array<qvsp_saturator_adjustableLimit, 2> feedbackSaturator;
    ReferenceNoisePair noise;
};
