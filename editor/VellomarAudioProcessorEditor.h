#pragma once

#include "editor/AboutView.h"
#include "editor/Knob.h"
#include "editor/NoisePicker.h"
#include "editor/PresetBar.h"
#include "editor/SettingsView.h"
#include "editor/SharedInterface.h"
#include "editor/TapePanel.h"
#include "editor/VellomarEyeCandy.h"
#include "plugin/ParameterSet.h"

#include <array>
#include <memory>

class qv_PresetManager;

// The plug-in's window: seven knobs, ten transparent buttons whose looks it paints itself, the
// noise picker, the level display behind everything, the hidden tape panel, the resize corner
// and, on demand, the settings and about views. It keeps 3:1 between 600 × 200 and 1800 × 600,
// and every layout is a multiple of u = width / 100.
class VellomarAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::AudioProcessorValueTreeState::Listener,
                                     public juce::Button::Listener,
                                     public juce::Timer
{
public:
    VellomarAudioProcessorEditor (ProcessorFace& processor, juce::AudioProcessorValueTreeState& apvts);
    ~VellomarAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void parameterChanged (const juce::String&, float) override {}
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    // Knobs in the order Drive, Tone, Time, Feedback, Width, Mix, NoiseAmount.
    static constexpr std::array<int, 7> knobParameters { ParameterIndex::drive, ParameterIndex::tone, ParameterIndex::time,
                                                         ParameterIndex::feedback, ParameterIndex::width, ParameterIndex::mix,
                                                         ParameterIndex::noiseAmount };

    qv::Knob* getKnob (int index) const { return knobs[(size_t) index].get(); }
    juce::TextButton* getButton (const juce::String& id) const;
    NoisePicker* getNoisePicker() const { return noisePicker.get(); }
    VellomarEyeCandy* getLevelDisplay() const { return levelDisplay.get(); }
    TapePanel* getTapePanel() const { return tapePanel.get(); }
    AboutView* getAboutView() const { return aboutView.get(); }
    SettingsView* getSettingsView() const { return settingsView.get(); }
    juce::ResizableCornerComponent* getResizer() const { return resizer.get(); }
    SharedInterface& getShared() const { return *shared; }
    qv_PresetManager* getPresetBrowser() const { return presetBrowser.get(); }
    PresetBar* getPresetBar() const { return presetBar.get(); }
    float getUnit() const noexcept { return unit; }

    static constexpr int minimumWidth = 600, minimumHeight = 200;
    static constexpr int maximumWidth = 1800, maximumHeight = 600;
    static constexpr int timerIntervalMs = 33;

private:
    juce::TextButton& makeButton (std::unique_ptr<juce::TextButton>& button, const char* id, bool toggles, const char* tooltip);
    // The face and the controls' fixed looks beneath the level display. The display keeps them
    // in its own layer (painted again when backgroundKey changes) and draws the field's area
    // itself; paint draws the rest.
    void paintBackground (juce::Graphics&);
    LayerKey backgroundKey() const;
    void drawButtonPanel (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, size_t cacheIndex);
    void drawCaptionPanel (juce::Graphics& g, juce::Button& button, juce::Colour fill, const char* caption);
    void showTapePanel (bool show);
    void coverUnderTapePanel();
    void endOpenGestures();
    void saveSizeIfChanged();

    ProcessorFace& processor;
    juce::AudioProcessorValueTreeState& apvts;
    // Declared in the order they may be destroyed in reverse: the shared context outlives every
    // view, the views outlive the attachments that drive them.
    std::unique_ptr<SharedInterface> shared;
    float unit = 9.0f;
    bool sizeUnsaved = false; // the size changed since the settings file was last written
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    std::unique_ptr<qv_PresetManager> presetBrowser; // hidden until the preset name is clicked
    std::unique_ptr<PresetBar> presetBar;
    std::unique_ptr<AboutView> aboutView;
    std::unique_ptr<SettingsView> settingsView;
    std::unique_ptr<TapePanel> tapePanel;
    std::unique_ptr<juce::TextButton> aboutButton;
    std::unique_ptr<juce::TextButton> settingsButton;
    std::unique_ptr<juce::TextButton> bypassButton;
    std::unique_ptr<juce::TextButton> syncButton;
    std::unique_ptr<juce::TextButton> gatedButton;
    std::unique_ptr<juce::TextButton> postButton;
    std::unique_ptr<juce::TextButton> delayButton;
    std::unique_ptr<juce::TextButton> mixLockButton;
    std::unique_ptr<juce::TextButton> tapeButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> gatedAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> postAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> delayAttachment;
    std::array<std::unique_ptr<qv::Knob>, 7> knobs;
    std::unique_ptr<NoisePicker> noisePicker;
    std::unique_ptr<VellomarEyeCandy> levelDisplay;
    juce::Path logoPath;
    std::unique_ptr<juce::Drawable> makerLogo;
    juce::Rectangle<float> presetNameArea; // the preset bar's name box, which the maker logo lines up with

    // What only changes with the layout: the panels' shadows and glows (DELAY, SYNC) and the
    // two logos with the product logo's shadow.
    std::array<CachedMask, 6> panelMasks;
    CachedLayer logoLayer, makerLogoLayer;

    JUCE_DECLARE_NON_COPYABLE (VellomarAudioProcessorEditor)
};
