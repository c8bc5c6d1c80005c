/*
 * Binds a reference to each listed private member of one VellomarAudioProcessor when constructed,
 * and forwards a few private calls to it, so every read or write goes straight to that processor's
 * live state. Nothing is copied or cached, so a value read here is always the processor's current
 * one. The struct must not outlive the processor it was made from.
 */
#pragma once

// What the processor tests check beyond the processor's face: its smoothers and flags, the
// loop's and the gate's state, the tapes, and the hooks that make state loads testable. The
// processor lets this one struct in; made from a processor, it names that processor's parts.

#include "plugin/VellomarAudioProcessor.h"

struct ProcessorInsides
{
    // Each reference is bound once here and cannot be reseated, so looking at another processor
    // takes another ProcessorInsides.
    explicit ProcessorInsides (VellomarAudioProcessor& p)
        : processor (p),
          driveSmoother (p.driveSmoother), flutterSmoother (p.flutterSmoother), wowSmoother (p.wowSmoother),
          toneSmoother (p.toneSmoother), timeSmoother (p.timeSmoother), feedbackSmoother (p.feedbackSmoother),
          widthSmoother (p.widthSmoother), mixSmoother (p.mixSmoother), noiseAmountSmoother (p.noiseAmountSmoother),
          delayOnSmoother (p.delayOnSmoother), bypassSmoother (p.bypassSmoother), outputFade (p.outputFade),
          postDelayFade (p.postDelayFade),
          noiseType (p.noiseType), gated (p.gated), postDelay (p.postDelay), delayOn (p.delayOn),
          bypassTarget (p.bypassTarget), outputFadeTarget (p.outputFadeTarget),
          rawParameterValues (p.rawParameterValues), dryBuffer (p.dryBuffer),
          gateAttack (p.gateAttack), gateRelease (p.gateRelease), gateSmoothing (p.gateSmoothing),
          gateEnvelope (p.gateEnvelope), gateGain (p.gateGain), feedbackL (p.feedbackL), feedbackR (p.feedbackR),
          loopFilters (p.loopFilters), mainTapeL (p.mainTapeL), mainTapeR (p.mainTapeR),
          feedbackTapeL (p.feedbackTapeL), feedbackTapeR (p.feedbackTapeR), tapeDelay (p.tapeDelay),
          hostBpm (p.hostBpm), noise (p.noise), stateClock (p.stateClock), stateSleep (p.stateSleep)
    {
    }

    // Calls the processor's private parameterChanged directly with the given id and value, without
    // going through a parameter object.
    void parameterChanged (const juce::String& parameterID, float value) { processor.parameterChanged (parameterID, value); }
    void applySmootherTargets() noexcept { processor.applySmootherTargets(); }
    bool audioRuns() const noexcept { return processor.audioRuns(); }
    juce::File globalsFile() const { return processor.globalsFile(); }
    // Returned by reference: the string belongs to the processor and follows its changes.
    const juce::String& settingsFileProblem() const noexcept { return processor.settingsFileProblem; }

    VellomarAudioProcessor& processor;

    LinearSmoother &driveSmoother, &flutterSmoother, &wowSmoother, &toneSmoother, &timeSmoother, &feedbackSmoother,
        &widthSmoother, &mixSmoother, &noiseAmountSmoother, &delayOnSmoother, &bypassSmoother, &outputFade, &postDelayFade;

    std::atomic<int>& noiseType;
    std::atomic<bool> &gated, &postDelay, &delayOn;
    std::atomic<float> &bypassTarget, &outputFadeTarget;
    // The array is read-only here, but its elements point to non-const atomics, so stored values
    // can still be changed through them.
    const std::array<std::atomic<float>*, numParameters>& rawParameterValues;
    const juce::AudioBuffer<float>& dryBuffer;

    // Const references: tests can read these gate settings but cannot set them through this
    // struct.
    const float &gateAttack, &gateRelease, &gateSmoothing;
    float &gateEnvelope, &gateGain, &feedbackL, &feedbackR;
    BiquadLanes& loopFilters;
    qvsp_tape_hysteresis &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR;
    const TapeDelay& tapeDelay;
    const double& hostBpm;
    const NoisePair& noise;

    // The state reader's clock and wait (milliseconds).
    std::function<double()>& stateClock;
    // Non-const references, so a test can assign its own clock and sleep in place of the
    // processor's.
    std::function<void (int)>& stateSleep;
};
