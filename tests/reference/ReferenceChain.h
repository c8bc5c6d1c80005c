#pragma once

// The whole block loop written plainly on the library's one-channel classes: every stage sample
// by sample, each tape channel on its own, coefficients, the loop's tilt trim and the mix gains
// worked out on every sample, the slow settings taken every 32 samples. Tests run it beside the
// processor on the same input, settings and random seeds (without a play head: no transport).

#include "dsp/LinearSmoother.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/TapeDelay.h"
#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_saturator_adjustableLimit.h"
#include "dsp/qvsp_tape_hysteresis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

class VellomarAudioProcessor;

// Two noise generators crossfaded over 5 ms on a type change, the heard one run every sample and
// the other only during the fade, one sample at a time.
class ReferenceNoise
{
public:
    void prepare (double sampleRate, int seed);
    void setType (int type) noexcept;
    // Before anything is heard: both generators take the type, no fade.
    void setTypeAtOnce (int type) noexcept;
    void setAmount (float v) noexcept;
    NoiseGenerator::Sample nextSample() noexcept;

    int getActive() const noexcept { return active; }
    bool isCrossfading() const noexcept { return crossfadePending; }

private:
    NoiseGenerator& heardGenerator() noexcept { return active == 0 ? generatorA : generatorB; }
    NoiseGenerator& otherGenerator() noexcept { return active == 0 ? generatorB : generatorA; }

    NoiseGenerator generatorA, generatorB;
    int active = 0;
    LinearSmoother crossfade;
    bool crossfadePending = false;
};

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
    void takeSettings (const VellomarAudioProcessor& settings);
    float delayDry (std::vector<float>& line, int& position, float x) const noexcept;

    std::uint32_t seed;
    LinearSmoother driveSmoother, flutterSmoother, wowSmoother, toneSmoother, timeSmoother,
                   feedbackSmoother, widthSmoother, mixSmoother, noiseAmountSmoother, delayOnSmoother;
    LinearSmoother bypassSmoother, outputFade, postDelayFade;
    qvsp_tape_hysteresis mainTapeL, mainTapeR, feedbackTapeL, feedbackTapeR;
    TapeDelay tapeDelay;
    ReferenceNoise noise;
    std::array<qvsp_filter_rbj_high_pass, 2> feedbackHighPass;
    std::array<qvsp_saturator_adjustableLimit, 2> feedbackSaturator;

    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryLineL, dryLineR;
    int dryPositionL = 0, dryPositionR = 0, dryDelay = 0;

    float bypassTarget = 0.0f;
    int noiseType = 0;
    bool firstBlock = true; // nothing heard yet: the first block takes every value at once
    bool gated = false, postDelay = false, delayOn = true, synced = false;
    float spliceFreq = 1.0f, spliceDepth = 0.0f;
    bool splicePitch = false, spliceAmp = false;
    float gateEnvelope = 0.0f, gateGain = 1.0f, gateAttack = 0.0f, gateRelease = 0.0f, gateSmoothing = 0.0f;
    float feedbackL = 0.0f, feedbackR = 0.0f;
};
