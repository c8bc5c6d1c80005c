#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A small processor that exercises the CLAP wrapper in ways the product does not: a gain
    (so buffer handling can be checked sample by sample), a probe mode that writes the play
    head into the output, a latency that follows a parameter, and a tiny editor that makes one
    knob gesture of its own once it is shown.
*/
class TestProcessor final : public juce::AudioProcessor, private juce::AudioProcessorParameter::Listener
{
public:
    TestProcessor();
    ~TestProcessor() override;

    enum Mode { gainMode = 0, probeMode = 1 };

    const juce::String getName() const override { return "ClapTest"; }
    void prepareToPlay (double, int) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void updateTrackProperties (const TrackProperties& properties) override;

    juce::AudioParameterFloat* gain;
    juce::AudioParameterBool* invert;
    juce::AudioParameterChoice* mode;
    juce::AudioParameterInt* latency;
    juce::AudioParameterBool* suspend; // suspends processing while on, as state loads do

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestProcessor)
};
