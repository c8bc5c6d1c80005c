// The one place the processor meets the editor library.
#include "plugin/VellomarAudioProcessor.h"

#include "editor/VellomarAudioProcessorEditor.h"

juce::AudioProcessorEditor* VellomarAudioProcessor::createEditor()
{
    return new VellomarAudioProcessorEditor (*this, apvts);
}
