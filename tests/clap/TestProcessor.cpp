/*
 * Implements a small stereo effect for testing the CLAP wrapper: its parameters drive either a
 * gain stage or a probe mode that writes the host's tempo and beat position into the audio. State
 * is saved as XML holding each parameter's normalised value. Listeners on Latency and Suspend turn
 * changes into latency reports and suspended processing. The editor changes Gain by itself once
 * after a few timer ticks. An exported C entry point hands a descriptor, a processor factory and a
 * state check to the wrapper's entry functions.
 */
#include "TestProcessor.h"

#include "clap/ClapEntry.h"

#include <cstdio>

namespace
{
class TestEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit TestEditor (TestProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
    {
        label.setText ("CLAP test editor", juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
        setResizable (true, false);
        setResizeLimits (200, 100, 1200, 800);
        setSize (320, 160);
        // Ticks every 30 ms until timerCallback stops the timer.
        startTimer (30);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1798b5));
        g.setColour (juce::Colour (0xffff7e50));
        g.fillEllipse (getLocalBounds().reduced (40, 30).toFloat());
    }

    void resized() override { label.setBounds (getLocalBounds().removeFromTop (30)); }

private:
    // After a few ticks (so timers demonstrably run), turn the gain knob once, as a user would.
    void timerCallback() override
    {
        // The first two ticks only count. On the third the timer stops, so the gain change happens
        // exactly once, about 90 ms after the editor opens.
        if (++ticks < 3)
            return;

        stopTimer();
        // Begin, set and end bracket the change as one gesture. convertTo0to1 maps -6 dB onto the
        // linear -60..12 range: (-6 + 60) / 72 = 0.75.
        processor.gain->beginChangeGesture();
        processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (-6.0f));
        processor.gain->endChangeGesture();
        repaint();
    }

    // The editor holds a reference, so it must not outlive the processor that created it.
    TestProcessor& processor;
    juce::Label label;
    int ticks = 0;
};
} // namespace

TestProcessor::TestProcessor()
    : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                             .withOutput ("Output", juce::AudioChannelSet::stereo()))
{
    // Gain runs from -60 to +12 dB, with a default of 0 dB, which is unity.
    addParameter (gain = new juce::AudioParameterFloat ({ "Gain", 1 }, "Gain", { -60.0f, 12.0f }, 0.0f,
                                                        juce::AudioParameterFloatAttributes().withLabel ("dB")));
    addParameter (invert = new juce::AudioParameterBool ({ "Invert", 1 }, "Invert", false));
    addParameter (mode = new juce::AudioParameterChoice ({ "Mode", 1 }, "Mode", { "Gain", "Probe" }, 0));
    addParameter (latency = new juce::AudioParameterInt ({ "Latency", 1 }, "Latency", 0, 1024, 0));
    addParameter (suspend = new juce::AudioParameterBool ({ "Suspend", 1 }, "Suspend", false));
    // Only Latency and Suspend get this listener, and parameterValueChanged depends on that.
    latency->addListener (this);
    suspend->addListener (this);
}

TestProcessor::~TestProcessor()
{
    suspend->removeListener (this);
    latency->removeListener (this);
}

void TestProcessor::parameterValueChanged (int index, float)
{
    // Any index other than Suspend's is taken to be Latency, which holds only because no other
    // parameter has this listener.
    if (index == suspend->getParameterIndex())
        suspendProcessing (suspend->get());
    else
        setLatencySamples (latency->get());
}

void TestProcessor::prepareToPlay (double, int)
{
    // Reports the current Latency value again when playback is prepared.
    setLatencySamples (latency->get());
}

bool TestProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The input must be stereo; the output may be stereo or mono.
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && (layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            || layouts.getMainOutputChannelSet() == juce::AudioChannelSet::mono());
}

void TestProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (mode->getIndex() == probeMode)
    {
        // Channel 0: the tempo, channel 1: the beat position while playing, else -1.
        const auto position = getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
        // With no play head, position or tempo, bpm is 0. For example, playing at 120 bpm on beat
        // 4 fills channel 0 with 120.0 and channel 1 with 4.0.
        const auto bpm = position.hasValue() && position->getBpm().hasValue() ? *position->getBpm() : 0.0;
        const auto beats = position.hasValue() && position->getIsPlaying() && position->getPpqPosition().hasValue()
                               ? *position->getPpqPosition() : -1.0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, (float) bpm);
            buffer.setSample (1, i, (float) beats);
        }

        return;
    }

    // decibelsToGain with a -60 dB floor turns the bottom of the range into silence: -60 dB gives
    // 0, 0 dB gives 1 and -6 dB gives about 0.501. Invert then flips the sign.
    const auto factor = juce::Decibels::decibelsToGain (gain->get(), -60.0f) * (invert->get() ? -1.0f : 1.0f);
    buffer.applyGain (factor);
}

void TestProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("ClapTestState");

    // Stores normalised 0..1 values from getValue, keyed by parameter id, so the attributes are
    // named Gain, Invert, Mode, Latency and Suspend.
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            state.setAttribute (withId->paramID, p->getValue());

    // copyXmlToBinary adds the binary header that getXmlFromBinary, and so isReadableState,
    // expect.
    copyXmlToBinary (state, destData);
}

void TestProcessor::setStateInformation (const void* data, int size)
{
    const auto state = getXmlFromBinary (data, size);

    // Data that fails to parse or has a different root tag leaves every parameter unchanged.
    if (state == nullptr || ! state->hasTagName ("ClapTestState"))
        return;

    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (state->hasAttribute (withId->paramID))
                p->setValueNotifyingHost ((float) state->getDoubleAttribute (withId->paramID));

    updateHostDisplay();
}

void TestProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // The test host reads this back from stderr.
    std::fprintf (stderr, "track name: %s\n", properties.name.toRawUTF8());
}

juce::AudioProcessorEditor* TestProcessor::createEditor()
{
    return new TestEditor (*this);
}

//==============================================================================
namespace
{
// The feature list is terminated by nullptr.
const char* const features[] = { clapabi::featureAudioEffect, nullptr };

// Fields in order: CLAP version, id, name, vendor, three URLs, version string, description and
// features.
const clapabi::clap_plugin_descriptor descriptor {
    clapabi::clapVersion, "org.example.clap-test", "ClapTest", "Example", "https://www.example.org",
    "https://www.example.org/manual", "https://www.example.org/support", "0.1.0", "Wrapper test fixture", features
};

juce::AudioProcessor* createTestProcessor() { return new TestProcessor(); }

// Accepts a blob only if it parses as binary XML with the ClapTestState root, the same test
// setStateInformation applies.
bool isReadableState (const void* data, size_t numBytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) numBytes);
    return xml != nullptr && xml->hasTagName ("ClapTestState");
}

// Its state is a few hundred bytes; the bound is the product's, so the host checks one limit.
constexpr std::uint64_t maximumStateBytes = 8 + 1024 * 1024 + 1;

// Bundles the descriptor, the processor factory, the state check and the state size bound for the
// wrapper's entry functions.
const clapwrapper::PluginDefinition definition { &descriptor, createTestProcessor, isReadableState, nullptr, nullptr,
                                                 maximumStateBytes };

bool init (const char* path) { return clapwrapper::entryInit (definition, path); }
void deinit() { clapwrapper::entryDeinit(); }
const void* getFactory (const char* id) { return clapwrapper::entryGetFactory (definition, id); }
} // namespace

// C linkage and default visibility export clap_entry under that exact name, so a loader can look
// the object up by symbol. It is a struct of the version and three callbacks, not a function.
extern "C" __attribute__ ((visibility ("default"))) const clapabi::clap_plugin_entry clap_entry {
    clapabi::clapVersion, init, deinit, getFactory
};
