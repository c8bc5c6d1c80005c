#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/DryDelay.h"
#include "dsp/LinearSmoother.h"
#include "dsp/NoisePair.h"
#include "dsp/SpectrumAnalyser.h"
#include "dsp/TapeChannelQuad.h"
#include "dsp/TapeDelay.h"
#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_saturator_adjustableLimit.h"
#include "dsp/qvsp_tape_hysteresis.h"
#include "plugin/ParameterSet.h"
#include "plugin/ProcessorFace.h"

#include <juce_dsp/juce_dsp.h>
#include <array>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

// The plug-in's one processor per instance. Its editor and the preset browser see it through
// ProcessorFace; the rest is its own: the parameters' smoothers and flags, the tape chain, the
// dry path, the analyser and the settings file. Its sources go by stage:
//   VellomarAudioProcessor.cpp  making it, the parameters' listener and smoothers, the face
//   ProcessorPreparation.cpp    prepare, oversampling and latency, clearing the echoes
//   ProcessorBlock.cpp          the block: its sub-blocks, the noise and gate, the paths' choice
//   ProcessorKernels.h          the per-sample routing, loop and mix both paths inline
//   ProcessorRuns.cpp           the runs at rest and with ramps, stage after stage
//   ProcessorRecovery.cpp       clearing state that is no longer finite
//   ProcessorState.cpp          the state element: host state, presets, loads in silence
//   GlobalSettings.cpp          the settings file
class VellomarAudioProcessor : public ProcessorFace,
                               private juce::AudioProcessorValueTreeState::Listener
{
public:
    // Makes this processor's editor. The plug-in's entry hands in the editor library's, so the
    // processor's own library knows nothing of the editor; without one there is no editor.
    using EditorFactory = std::function<juce::AudioProcessorEditor* (ProcessorFace&)>;

    explicit VellomarAudioProcessor (EditorFactory editorFactory = {});
    ~VellomarAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Vellomar"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override { audioRunsUntil.store (-std::numeric_limits<double>::infinity()); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The echoes' decay to -60 dB from Time and Feedback, plus the tape's own delay.
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return static_cast<bool> (editorFactory); }
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void applyStateXml (const juce::XmlElement& element, const juce::var& context = {}) override;
    void writeStateXml (juce::XmlElement& element, const juce::var& context = {}) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameterState() noexcept override { return apvts; }
    juce::UndoManager& getUndoManager() noexcept override { return undoManager; }
    float parameterValue (int index) const noexcept override;
    std::uint64_t copyBandLevels (Bands& destination) const noexcept override;
    InterfaceSettings& interfaceSettings() noexcept override { return uiSettings; }
    void saveGlobals() override;
    int getOversamplingFactor() const noexcept override { return oversamplingFactor; }
    // Switches with processing suspended, then clears the delay and feedback memories.
    void setOversamplingFactor (int factor) override;
    juce::File getPresetRoot() const override { return presetRoot; }

    //==============================================================================
    // Makes every random source repeatable: the four transports are seeded now (seed + 1 to
    // seed + 4, main left, main right, feedback left, feedback right) and the noise takes the
    // seed at each later prepare instead of a fresh one. For hosts and tests that compare runs.
    void setRandomSeeds (std::uint32_t seed);

    // Whether this instance's kernels may run their AVX build where the processor has it (see
    // SimdPath); tests and the cost probe turn it off to measure the plain SSE2 build.
    void allowAvx (bool allowed) noexcept;

private:
    // The tests' one way in (tests/common/ProcessorInsides.h).
    friend struct ProcessorInsides;

    static_assert (numBands == SpectrumAnalyser::numBands);

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    EditorFactory editorFactory;
    bool avxAllowed = true;

    juce::File presetRoot;
    InterfaceSettings uiSettings;
    int oversamplingFactor = 1;

    // Why the settings file was last left unread or unwritten (something other than a plain
    // file at its name, or a failed write); empty when all went well.
    juce::String settingsFileProblem;

    // The state reader's clock and wait, in milliseconds (the clock is also read once per block
    // on the audio thread). Tests give their own.
    std::function<double()> stateClock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    std::function<void (int)> stateSleep = [] (int milliseconds) { juce::Thread::sleep (milliseconds); };

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Smoother targets set on any thread land here and reach the smoothers at block start, so
    // the audio thread is the only one that touches a smoother while processing.
    void applySmootherTargets() noexcept;

    // The smoother a parameter index drives, or nullptr.
    LinearSmoother* smootherFor (int parameterIndex) noexcept;

    // Clears the delay lines, the feedback tapes and the dry path; the main tapes keep their state.
    void resetDsp();

    // Fades the echoes out over 10 ms, then clears the delay lines, the feedback tapes and the
    // loop and fades the delay's input back in over 10 ms; the dry path and the main tapes run
    // on. A transport stop does this.
    void clearEchoesSmoothly() noexcept;

    juce::File globalsFile() const;
    void readGlobals();

    // Whether audio is running: a block ended, or is due to end, less than an output fade ago.
    // Before the first block, and once blocks stop coming, a state is applied at once: the fade
    // and the waits around the replacement would only wait for audio that does not come.
    bool audioRuns() const noexcept;

    //==============================================================================
    std::array<std::atomic<float>*, numParameters> rawParameterValues {};

    LinearSmoother driveSmoother, flutterSmoother, wowSmoother, toneSmoother, timeSmoother,
                   feedbackSmoother, widthSmoother, mixSmoother, noiseAmountSmoother, delayOnSmoother;

    qvsp_tape_hysteresis mainTapeL, mainTapeR;         // the main path's tapes
    qvsp_tape_hysteresis feedbackTapeL, feedbackTapeR; // the tapes inside the delay's feedback loop
    TapeChannelQuad tapeQuad;                          // runs the four above side by side

    int cachedLatency = 0;
    TapeDelay tapeDelay;
    double hostBpm = 120.0;
    std::atomic<double> tailBpm { 120.0 }; // hostBpm for readers of the tail on other threads
    bool wasPlaying = false;

    LinearSmoother bypassSmoother;
    std::atomic<float> bypassTarget { 0.0f };

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> noiseBuffer; // the block's gated noise: added sound, then Dust's dropout
    juce::AudioBuffer<float> alignedDry;  // the block's dry sound out of the dry path, for the bypass

    // The per-block settings are taken up this often within a block, so the sound does not
    // depend on the host's block size.
    static constexpr int subBlockLength = 32;

    // The longest run: a sub-block, which the dry delay's lines allow for.
    static constexpr int longestRun = subBlockLength;
    static_assert (longestRun <= DryDelay::runGuard);

    // Shorter runs go sample by sample: the stages' set-up would cost more than they spare.
    static constexpr int shortestRun = 4;

    // The dry signal, the tape's latency late. It holds 8192 samples, or the tape's latency
    // where that is longer (from about 540 kHz up).
    DryDelay dryDelay;

    std::atomic<int> noiseType { 0 };
    std::atomic<bool> gated { false };
    std::atomic<bool> postDelay { false };
    std::atomic<bool> delayOn { true };

    LinearSmoother outputFade;
    std::atomic<float> outputFadeTarget { 1.0f };

    // 0 with the tape before the delay, 1 with it after; in between both routings are mixed,
    // so a PostDelay change crossfades over 30 ms.
    LinearSmoother postDelayFade;

    // The echoes' level (the delay's output and input) while a transport stop fades them out
    // before they are cleared, and the delay's input back in after.
    LinearSmoother echoClearFade;
    bool clearingEchoes = false;

    // The loop's tilt is normalised to its largest gain, so no frequency comes round louder
    // than the feedback amount sends it.
    float loopTrim = 1.0f;

    float timeTaken = 0.0f; // the Time value the delay last worked its time out for

    float gateEnvelope = 0.0f;
    float gateGain = 1.0f;
    float gateAttack = 0.0f, gateRelease = 0.0f, gateSmoothing = 0.0f;

    float feedbackL = 0.0f, feedbackR = 0.0f;

    // The equal-power mix gains of the smoothed mix value they were computed for.
    float gainsMix = -1.0f, wetGain = 0.0f, dryGain = 1.0f;
    std::array<qvsp_filter_rbj_high_pass, 2> feedbackHighPass; // the loop's high-pass designs, whose
    BiquadLanes loopFilters;                                   // coefficients and state run here, side by side
    std::array<qvsp_saturator_adjustableLimit, 2> feedbackSaturator;
    NoisePair noise;
    SpectrumAnalyser analyser;

    //==============================================================================
    // The block's processing, built for plain SSE2 and for AVX (see SimdPath).
    void renderBlockAvx (juce::AudioBuffer<float>& buffer);
    void renderBlockBaseline (juce::AudioBuffer<float>& buffer);
    inline void renderBlock (juce::AudioBuffer<float>& buffer);

    void clearEchoes() noexcept;

    // Audio thread, at the start of every block: when the block's audio ends on the state clock.
    void noteBlockStart (int numSamples) noexcept;

    // Applies the parameter tree (when valid), resets the DSP and, with the mix lock on, puts
    // Mix back, all at once with every ramp and fade at its end, if and only if audio is not
    // running; the callback lock keeps a block from starting between the check and the change.
    bool applyStateWhileSilent (const juce::ValueTree& tree, float rememberedMix);

    // The tapes' settings that change only between sub-blocks, as last given to the lanes.
    struct TapeSettings
    {
        float drive = -1.0f, flutterDepth = 0.0f, spliceRate = 0.0f, spliceDepth = 0.0f;
        bool splicePitch = false, spliceAmp = false;

        bool operator== (const TapeSettings& o) const noexcept
        {
            return drive == o.drive && flutterDepth == o.flutterDepth && spliceRate == o.spliceRate
                   && spliceDepth == o.spliceDepth && splicePitch == o.splicePitch && spliceAmp == o.spliceAmp;
        }
    };
    TapeSettings tapeSettingsNow() const noexcept;

    // The block's stages, in the order renderBlock runs them; each inlines into both builds.
    // The tapes' pointers are made once for the block and passed by reference to the lanes.
    using TapeSet = std::array<qvsp_tape_hysteresis*, 4>;

    struct BlockSignals
    {
        const float* dryL;
        const float* dryR;
        float* outL;
        float* outR;
        float* noiseAdded;
        float* noiseDropout;
        float* alignedL;
        float* alignedR;
        int numChannels;
    };

    // The smoothed values one sample of the delay loop uses.
    struct LoopValues
    {
        float feedback, width, mix, fade, delayOn, postDelay, echo, drive;
    };

    // The values that may move within a run, one per sample of a sub-block, and what the
    // delay's input, the loop and the mix take from them.
    static constexpr int rampRoom = subBlockLength + 4;
    struct LoopRamps
    {
        float drive[rampRoom], driveGain[rampRoom], feedback[rampRoom], mix[rampRoom];
        float compensation[rampRoom], echoScale[rampRoom], negativeLoopGain[rampRoom];
        float wetGain[rampRoom], dryGain[rampRoom];
    };

    struct SampleNoise
    {
        float added, dropout;
    };

    // The main tapes' outputs, and the echo tapes' with the loop's gain.
    struct TapeOutputs
    {
        float mainL, mainR, echoL, echoR;
    };

    // What a sample's routing sends on to the loop and to the mix.
    struct LoopOutputs
    {
        float feedbackInL, feedbackInR, wetL, wetR;
    };

    inline bool takeBlockInput (juce::AudioBuffer<float>& buffer);
    inline void followHostAndSwitches();
    inline void followTone (const TapeSet& tapes, float tone);
    inline void followWow (const TapeSet& tapes, float wow);
    inline void clearEchoesOnceFadedOut (bool& lanesTaken);
    inline void takeSlowSettings (const TapeSet& tapes, bool& lanesTaken, TapeSettings& lanesHold);
    inline void renderNoise (const BlockSignals& signals, int start, int end);
    inline bool smoothersAtRest() const noexcept;
    inline bool onlyRampsMove() const noexcept;
    inline LoopValues restingLoopValues (const TapeSet& tapes);
    inline LoopValues nextLoopValues (const TapeSet& tapes);

    // The delay loop, two ways with the same samples. Sample by sample, every routing and every
    // moving value; and, while every value rests and the tape comes before the delay, in runs
    // shorter than the delay, stage after stage: the run's echoes read, the loop over them,
    // the tapes' inputs, the tapes, then the delay's input and the mix.
    // Forced inline in the declaration: for a member template GCC takes the attribute from here.
    template <bool steadyValues>
    inline __attribute__ ((always_inline)) void renderSampleBySample (const BlockSignals& signals, const TapeSet& tapes, int start, int end,
                                                                      float driveCompensation, BiquadLanes& feedbackFilters,
                                                                      LoopValues values);
    inline void renderSteadily (const BlockSignals& signals, const TapeSet& tapes, int start, int end, float driveCompensation,
                                BiquadLanes& feedbackFilters);
    // The same while only the drive, the feedback, the mix and the slow settings move: the runs
    // take each sample's drive, feedback and mix gains from the sub-block's ramps.
    inline void renderRamped (const BlockSignals& signals, const TapeSet& tapes, int start, int end, BiquadLanes& feedbackFilters);
    inline void fillRamps (LoopRamps& ramps, int count);
    // A run's stages, built for plain SSE2 and for AVX (out of line: a function of their own
    // keeps the stages' state in registers).
    void renderRunAvx (const BlockSignals& signals, const TapeSet& tapes, int start, int length, const LoopValues& values,
                       float driveCompensation, BiquadLanes& feedbackFilters);
    void renderRunBaseline (const BlockSignals& signals, const TapeSet& tapes, int start, int length, const LoopValues& values,
                            float driveCompensation, BiquadLanes& feedbackFilters);
    void renderRampedRunAvx (const BlockSignals& signals, const TapeSet& tapes, int start, int length, const LoopValues& values,
                             BiquadLanes& feedbackFilters, const LoopRamps& ramps, int offset);
    void renderRampedRunBaseline (const BlockSignals& signals, const TapeSet& tapes, int start, int length, const LoopValues& values,
                                  BiquadLanes& feedbackFilters, const LoopRamps& ramps, int offset);
    // With ramps, the run's samples from `offset` on in them.
    template <bool ramped>
    inline __attribute__ ((always_inline)) void renderRun (const BlockSignals& signals, const TapeSet& tapes, int start, int length,
                                                           const LoopValues& values, float driveCompensation, BiquadLanes& feedbackFilters,
                                                           const LoopRamps* ramps, int offset);
    template <bool ramped>
    inline __attribute__ ((always_inline)) void runLoop (const FloatLanes* echoes, float* feedL, float* feedR, int length,
                                                         const LoopValues& values, float echoScale, BiquadLanes& feedbackFilters,
                                                         const LoopRamps* ramps, int offset);
    inline void makeTapeInputs (const BlockSignals& signals, int start, const float* feedL, const float* feedR, float* tapeInputs,
                                int length, float delayOnGain);
    template <bool ramped>
    inline __attribute__ ((always_inline)) void writeDelayAndMix (const BlockSignals& signals, int start, const FloatLanes* echoes,
                                                                  const float* tapeOutputs, int length, const LoopValues& values,
                                                                  float driveCompensation, const LoopRamps* ramps, int offset);

    inline TapeOutputs runAllTapes (const TapeSet& tapes, float mainInL, float mainInR, const SampleNoise& sampleNoise, float delayOnGain, float loopGain);
    static inline void tapeFirstDelayInput (const TapeOutputs& tapes, const LoopValues& values, float compensation, float& delayInL,
                                            float& delayInR) noexcept;
    inline LoopOutputs routeSample (const TapeSet& tapes, float inL, float inR, int numChannels, const SampleNoise& sampleNoise, const LoopValues& values,
                                    float driveCompensation);
    // One step of the loop: the feedback's filters, saturators and width from the loop's input
    // (left and right in lanes 0 and 1), giving what the echo tapes take next.
    inline FloatLanes loopStep (FloatLanes feedbackIn, const LoopValues& values, BiquadLanes& feedbackFilters);
    inline FloatLanes loopOutput (FloatLanes passed, FloatLanes width);
    static inline bool beyondTheKnee (FloatLanes passed) noexcept;
    // Out of line: rare, and their calls would otherwise take the loop's registers.
    __attribute__ ((noinline, cold)) FloatLanes saturated (FloatLanes passed) noexcept;
    __attribute__ ((noinline, cold)) void saturateEach (FloatLanes& left, FloatLanes& right) noexcept;
    static inline FloatLanes flushedTiny (FloatLanes x) noexcept;
    static inline FloatLanes crossFed (FloatLanes own, FloatLanes other, FloatLanes width) noexcept;
    inline void feedLoop (float feedbackInL, float feedbackInR, const LoopValues& values, BiquadLanes& feedbackFilters);
    inline void followMix (float mix) noexcept;
    inline void mixToOutput (const BlockSignals& signals, int i, float inL, float inR, float wetL, float wetR, const LoopValues& values);
    inline void applyBypass (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels);

    // Once per block: any feedback path, filter or model state that is no longer finite is
    // cleared, and so is a non-finite output sample, so one bad value cannot stay in a loop.
    // A few additions per block and per output sample while everything is finite.
    void clearNonFiniteState (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels) noexcept;

    void updateLatency();
    void applyTapeLatencyToDelays();
    std::array<qvsp_tape_hysteresis*, 4> tapeChannels() noexcept { return { &mainTapeL, &mainTapeR, &feedbackTapeL, &feedbackTapeR }; }

    std::array<std::atomic<float>, numParameters> smootherTargets {};
    std::atomic<double> audioRunsUntil { -std::numeric_limits<double>::infinity() };
    // Until the first block after a prepare step or a state applied in silence, nothing has been
    // heard: that block takes every value at once instead of gliding from what came before.
    std::atomic<bool> settleAtNextBlock { true };
    void settleRamps() noexcept;
    double currentSampleRate = 44100.0;
    bool fixedNoiseSeed = false;
    std::uint32_t noiseSeed = 0;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellomarAudioProcessor)
};
