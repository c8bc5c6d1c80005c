// The settings view: layout, each switch writing the processor at once, the oversampling radios
// and the reported latency, SAVE writing the file and closing, a click outside closing only.
#include "EditorWindowFixture.h"
#include "common/ProcessorInsides.h"

namespace
{
using SettingsViewTest = EditorWindowFixture;
using R = juce::Rectangle<int>;

// Searches only direct children by component name. When no child matches it records a failure and
// throws, since there is no button to return a reference to.
juce::TextButton& buttonNamed (juce::Component& view, const juce::String& name)
{
    for (auto* c : view.getChildren())
        if (c->getName() == name)
            return *dynamic_cast<juce::TextButton*> (c);
    ADD_FAILURE() << name;
    throw std::runtime_error ("missing");
}
} // namespace

TEST_F (SettingsViewTest, laysOutThePanelAndItsSwitches)
{
    auto& e = openEditor();
    click (*e.getButton ("SETTINGS"));
    auto& view = *e.getSettingsView();
    // The 450-wide panel is centred in the 900-wide editor: (900 − 450) / 2 = 225.
    EXPECT_EQ (view.getPanelBounds(), juce::Rectangle<float> (225.0f, 69.0f, 450.0f, 162.0f));
    // The switches share a column 18 apart; the three radios sit side by side, 27 wide each.
    const struct { const char* name; R bounds; } table[] = {
        { "TOOLTIPS", { 634, 117, 22, 11 } }, { "ANIMATION", { 634, 135, 22, 11 } }, { "GLOW", { 634, 153, 22, 11 } },
        { "OS1", { 576, 171, 27, 11 } },      { "OS2", { 603, 171, 27, 11 } },       { "OS4", { 630, 171, 27, 11 } },
        { "SAVE", { 405, 199, 90, 18 } },
    };
    for (const auto& row : table)
        EXPECT_EQ (buttonNamed (view, row.name).getBounds(), row.bounds) << row.name;
}

TEST_F (SettingsViewTest, eachSwitchWritesTheProcessorAtOnce)
{
    auto& e = openEditor();
    click (*e.getButton ("SETTINGS"));
    auto& view = *e.getSettingsView();
    using Settings = ProcessorFace::InterfaceSettings;
    // Member pointers let one loop check each switch against its own field in the settings.
    const struct { const char* name; bool Settings::*flag; } switches[] = {
        { "TOOLTIPS", &Settings::toolTips },
        { "ANIMATION", &Settings::animationPlayer },
        { "GLOW", &Settings::glowRenderer },
    };
    auto& settings = processor->interfaceSettings();
    for (const auto& s : switches)
    {
        auto& button = buttonNamed (view, s.name);
        EXPECT_EQ (button.getToggleState(), settings.*(s.flag)) << s.name;
        // The first click turns a switch off and the second turns it on again, so this expects
        // every switch to start on.
        for (bool expected : { false, true })
        {
            click (button);
            EXPECT_EQ (settings.*(s.flag), expected) << s.name;
        }
    }
    // Tooltips off removes the window, on makes exactly one.
    click (buttonNamed (view, "TOOLTIPS"));
    EXPECT_EQ (e.getShared().tooltipWindow, nullptr);
    click (buttonNamed (view, "TOOLTIPS"));
    EXPECT_NE (e.getShared().tooltipWindow, nullptr);
}

TEST_F (SettingsViewTest, oversamplingRadiosSwitchTheFactorAndTheLatencyStays)
{
    // Preparing before the editor opens gives the processor a sample rate and block size, so its
    // latency is a real figure.
    processor->prepareToPlay (48000.0, 256);
    auto& e = openEditor();
    click (*e.getButton ("SETTINGS"));
    auto& view = *e.getSettingsView();
    EXPECT_TRUE (buttonNamed (view, "OS1").getToggleState());

    std::map<int, int> latency;
    // OS1 comes twice: clicking the radio that is already selected keeps factor 1 and keeps it
    // lit.
    for (const auto& [name, factor] : { std::pair<const char*, int> { "OS2", 2 }, { "OS4", 4 }, { "OS1", 1 }, { "OS1", 1 } })
    {
        click (buttonNamed (view, name));
        EXPECT_EQ (processor->getOversamplingFactor(), factor) << name;
        EXPECT_TRUE (buttonNamed (view, name).getToggleState()) << name;
        latency[factor] = processor->getLatencySamples();
    }
    // The whole tape delay, the same at every factor: a factor change asks the host for nothing.
    EXPECT_GE (latency[1], 720);
    EXPECT_EQ (latency[2], latency[1]);
    EXPECT_EQ (latency[4], latency[1]);
}

TEST_F (SettingsViewTest, saveWritesTheFileAndClosesAnOutsideClickOnlyCloses)
{
    auto& e = openEditor();
    // The globals file is the one a new processor reads its interface settings from.
    const auto file = ProcessorInsides (*processor).globalsFile();

    click (*e.getButton ("SETTINGS"));
    click (buttonNamed (*e.getSettingsView(), "GLOW")); // glow now off, not yet written
    // Deleted after the GLOW change, so the file existing later can only come from SAVE.
    file.deleteFile();
    e.getSettingsView()->mouseDown (mouseAt (*e.getSettingsView(), { 300.0f, 100.0f })); // inside the panel
    EXPECT_EQ (e.getSettingsView()->getParentComponent(), &e);
    e.getSettingsView()->mouseDown (mouseAt (*e.getSettingsView(), { 10.0f, 10.0f }));
    EXPECT_EQ (e.getSettingsView()->getParentComponent(), nullptr);
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (processor->interfaceSettings().glowRenderer); // the change stays in force

    click (*e.getButton ("SETTINGS"));
    click (buttonNamed (*e.getSettingsView(), "SAVE"));
    EXPECT_EQ (e.getSettingsView()->getParentComponent(), nullptr);
    ASSERT_TRUE (file.existsAsFile());
    // A new processor reads the saved file, so its settings show what SAVE wrote.
    VellomarAudioProcessor reader;
    EXPECT_FALSE (reader.interfaceSettings().glowRenderer);
    EXPECT_EQ (reader.interfaceSettings().uiWidth, 900);
}
