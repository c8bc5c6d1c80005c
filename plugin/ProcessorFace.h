#pragma once

#include "plugin/ParameterSet.h"
#include "plugin/qv_AudioProcessor.h"

#include <array>
#include <cstdint>

// The processor as its editor and the preset browser see it: the parameters, the levels the
// display shows, the interface settings and, from the base, the preset library. Nothing of the
// DSP shows here, so what is built against this compiles without it.
class ProcessorFace : public qv_AudioProcessor
{
public:
    using qv_AudioProcessor::qv_AudioProcessor;

    // The settings the interface shows and the settings file keeps (with the oversampling); the
    // host state keeps the size too.
    struct InterfaceSettings
    {
        bool openGLmode = true;
        bool toolTips = true;
        bool animationPlayer = true;
        bool glowRenderer = true;
        bool mixLock = false; // Mix keeps its value when a state is loaded
        int uiWidth = 900;
        int uiHeight = 300;
    };

    static constexpr int numBands = 24;
    using Bands = std::array<float, numBands>;

    //==============================================================================
    virtual juce::AudioProcessorValueTreeState& getParameterState() noexcept = 0;
    virtual juce::UndoManager& getUndoManager() noexcept = 0;

    // A parameter's value in its own units, by ParameterIndex; any thread.
    virtual float parameterValue (int index) const noexcept = 0;

    // The level display's source: the input's band levels in dB, as last published. Returns how
    // many frames have been published so far (0: none yet). Any thread.
    virtual std::uint64_t copyBandLevels (Bands& destination) const noexcept = 0;

    virtual InterfaceSettings& interfaceSettings() noexcept = 0;

    // Writes the settings file from the interface settings and the oversampling factor.
    virtual void saveGlobals() = 0;

    // The tape's oversampling: 1, 2 or 4. Setting any other factor sets 1; a switch clears the
    // delay and the feedback memories.
    virtual int getOversamplingFactor() const noexcept = 0;
    virtual void setOversamplingFactor (int factor) = 0;

    // The preset library's root folder.
    virtual juce::File getPresetRoot() const = 0;
};
