// Paste of text from strangers into the real processor: whatever arrives, the parameters stay
// finite and inside their ranges, and a round trip through the clipboard keeps the state.
#include "common/TempHome.h"
#include "plugin/VellomarAudioProcessor.h"
#include "presets/JobSteps.h"
#include "presets/qv_PresetManager.h"

#include <gtest/gtest.h>

namespace
{
// This builds a settings document with the given name and Drive value, a fixed Tone of -20, and
// any extra markup inside Parameters. Each case can then vary one thing.
juce::String stateWith (const juce::String& name, const juce::String& driveValue, const juce::String& extra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VellomarSettings PresetName=\"" + name + "\" Version=\"65536\"><Parameters>"
           "<PARAM id=\"Drive\" value=\"" + driveValue + "\"/><PARAM id=\"Tone\" value=\"-20.0\"/>" + extra
           + "</Parameters></VellomarSettings>";
}

// Every parameter's normalised value must be finite and lie within 0 to 1, whatever was pasted.
void expectParametersSane (VellomarAudioProcessor& processor, const char* label)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto v = parameter->getValue();
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << label << " " << parameter->getName (32) << " " << v;
    }
}
} // namespace

TEST (PresetClipboard, roundTripAndHostileTextWithTheRealProcessor)
{
    TempHome home;
    VellomarAudioProcessor processor;
    qv_PresetManager browser (processor, processor.getPresetRoot());
    EXPECT_TRUE (JobSteps::scanned (browser));
    juce::String board;
    // The clipboard hooks are redirected to a local string, so copy and paste run without the
    // system clipboard. The request answers at once with whatever the string holds.
    browser.clipboard.copyText = [&board] (const juce::String& text) { board = text; };
    browser.clipboard.requestText = [&board] (auto done) { done (board); };
    // The button with the action's ID is clicked directly. Action 0 copies and action 1 pastes, as
    // the round trip below shows.
    auto click = [&browser] (int action) { browser.buttonClicked (dynamic_cast<juce::Button*> (browser.findChildWithID (juce::String (action)))); };
    auto* drive = processor.getParameterState().getParameter ("Drive");

    drive->setValueNotifyingHost (drive->convertTo0to1 (62.0f));
    processor.setCurrentPresetName ("Round Trip");
    click (0);
    drive->setValueNotifyingHost (drive->convertTo0to1 (10.0f));
    processor.setCurrentPresetName ("Elsewhere");
    click (1);
    EXPECT_NEAR (drive->convertFrom0to1 (drive->getValue()), 62.0f, 1.0e-3f);
    EXPECT_EQ (processor.getCurrentPresetName(), "Round Trip");

    // Each entity level expands to ten copies of the level below it.
    const juce::String bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                              "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">]><VellomarSettings PresetName=\"&lol2;\"/>";
    // A drive of -1 means only finiteness is checked, and a null name means only that the name
    // stays at most 256 characters. Out-of-range values clamp: 1e30 gives 100 and -5 gives 0.
    // Rejected texts leave the previous drive and name in place, so the foreign-root case expects
    // the values set by the case before it, and the order matters.
    const struct { const char* label; juce::String text; float drive; const char* name; } cases[] = {
        { "entity bomb", bomb, 62.0f, "Round Trip" },
        { "2 MB of text", stateWith ("Big", "20.0", "<!--" + juce::String::repeatedString ("x", 2 * 1024 * 1024) + "-->"), 62.0f, "Round Trip" },
        { "nan", stateWith ("Nan", "nan"), -1.0f, "Nan" },
        { "infinity", stateWith ("Inf", "inf"), -1.0f, "Inf" },
        { "far out of range", stateWith ("Far", "1e30"), 100.0f, "Far" },
        { "below range", stateWith ("Below", "-5"), 0.0f, "Below" },
        { "foreign elements", stateWith ("Foreign", "40.0", "<Evil/><PARAM id=\"Bogus\" value=\"3\"/><PARAM value=\"9\"/>"), 40.0f, "Foreign" },
        { "foreign root", "<Other PresetName=\"x\"><Parameters><PARAM id=\"Drive\" value=\"1\"/></Parameters></Other>", 40.0f, "Foreign" },
        { "long name", stateWith (juce::String::repeatedString ("n", 10000), "30.0"), 30.0f, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto driveBefore = drive->convertFrom0to1 (drive->getValue());
        board = c.text;
        // The browser is made visible before each paste because the test expects every paste to
        // hide it, including pastes that are rejected.
        browser.setVisible (true);
        click (1);
        EXPECT_FALSE (browser.isVisible()) << c.label;
        expectParametersSane (processor, c.label);
        const auto driveAfter = drive->convertFrom0to1 (drive->getValue());
        if (c.drive >= 0.0f)
            EXPECT_NEAR (driveAfter, c.drive, 1.0e-3f) << c.label;
        else
            EXPECT_TRUE (std::isfinite (driveAfter)) << c.label << " (was " << driveBefore << ")";
        if (c.name != nullptr)
            EXPECT_EQ (processor.getCurrentPresetName(), c.name) << c.label;
        else
            EXPECT_LE (processor.getCurrentPresetName().length(), 256) << c.label;
    }
}
