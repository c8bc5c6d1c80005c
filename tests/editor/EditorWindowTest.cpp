// The editor window: layout, initial size, the timer's DELAY rule, clicks and bound buttons.
#include "EditorWindowFixture.h"
#include "common/ProcessorInsides.h"

#include <thread>

namespace
{
using EditorWindowTest = EditorWindowFixture;
using R = juce::Rectangle<int>;

// ASSERT_NE in a void helper leaves only the helper, so a null component is reported by name, its
// bounds check is skipped, and the test goes on with the next row.
void expectBounds (juce::Component* c, R expected, const char* what)
{
    ASSERT_NE (c, nullptr) << what;
    EXPECT_EQ (c->getBounds(), expected) << what;
}
} // namespace

TEST_F (EditorWindowTest, defaultSizeLaysOutEveryControlOnTheGrid)
{
    // openEditor replaces any editor already open and points its animation clock at the fixture's
    // clockMs.
    auto& e = openEditor();
    ASSERT_EQ (e.getWidth(), 900);
    ASSERT_EQ (e.getHeight(), 300);
    // The unit is a hundredth of the width, and the table's pixels follow from it: ABOUT's x of 18
    // is two units of 9 and its height of 27 is three.
    EXPECT_FLOAT_EQ (e.getUnit(), 9.0f);

    const struct { const char* id; R bounds; } table[] = {
        { "ABOUT", { 18, 13, 216, 27 } },      { "BYPASS", { 712, 13, 47, 18 } },   { "SETTINGS", { 660, 13, 47, 18 } },
        { "TAPE", { 204, 179, 48, 18 } },      { "DELAY", { 368, 154, 27, 27 } },   { "SYNC", { 368, 195, 27, 27 } },
        { "GATED", { 688, 204, 48, 18 } },     { "POST", { 53, 179, 63, 18 } },     { "MIXLOCK", { 853, 173, 27, 27 } },
    };
    for (const auto& row : table)
        expectBounds (e.getButton (row.id), row.bounds, row.id);

    const struct { const char* id; R bounds; } knobs[] = {
        { "Drive", { 125, 154, 68, 124 } },    { "Tone", { 284, 154, 68, 124 } },   { "Time", { 410, 154, 68, 124 } },
        { "Feedback", { 495, 154, 68, 124 } }, { "NoiseAmount", { 583, 116, 58, 115 } },
        { "Width", { 583, 200, 58, 115 } },    { "Mix", { 783, 154, 68, 124 } },
    };
    for (const auto& row : knobs)
        expectBounds (e.findChildWithID (row.id), row.bounds, row.id);

    expectBounds (e.getNoisePicker(), { 651, 177, 122, 22 }, "noise picker");
    expectBounds (e.getTapePanel(), { 270, 60, 360, 180 }, "tape panel");
    expectBounds (e.getResizer(), { 882, 282, 18, 18 }, "resizer");
    // The level display spans the whole window, and index 0 below puts it first among the
    // children, so it is painted beneath every control.
    expectBounds (e.getLevelDisplay(), { 0, 0, 900, 300 }, "level display");

    // Width lies above NoiseAmount where they overlap; the level display lies behind everything.
    EXPECT_GT (e.getIndexOfChildComponent (e.findChildWithID ("Width")), e.getIndexOfChildComponent (e.findChildWithID ("NoiseAmount")));
    EXPECT_EQ (e.getIndexOfChildComponent (e.getLevelDisplay()), 0);
    EXPECT_FALSE (e.getTapePanel()->isVisible());
}

TEST_F (EditorWindowTest, smallestAndLargestSizesKeepTheGrid)
{
    auto& e = openEditor();
    e.setSize (600, 200);
    // At 600 wide the unit is 6: Drive's 68 x 124 from the 900 layout becomes 45 x 82 here, two
    // thirds of each, and the resizer's two units shrink from 18 to 12.
    expectBounds (e.findChildWithID ("Drive"), { 83, 102, 45, 82 }, "Drive 600");
    expectBounds (e.getNoisePicker(), { 434, 117, 81, 15 }, "noise picker 600");
    expectBounds (e.getResizer(), { 588, 188, 12, 12 }, "resizer 600");

    // Float halves of the knobs' integer sizes: MIXLOCK's y uses Mix.h / 2 = 124.
    e.setSize (1800, 600);
    // Each size is checked on its own rather than scaled from 900: Drive is 68 wide there but 135
    // here, not 136.
    expectBounds (e.findChildWithID ("Drive"), { 250, 308, 135, 248 }, "Drive 1800");
    expectBounds (e.findChildWithID ("Mix"), { 1566, 308, 135, 248 }, "Mix 1800");
    expectBounds (e.getButton ("MIXLOCK"), { 1706, 346, 54, 54 }, "MIXLOCK 1800");
    expectBounds (e.getButton ("TAPE"), { 408, 358, 96, 36 }, "TAPE 1800");
}

TEST_F (EditorWindowTest, tapePanelLaysOutItsKnobsAndSwitches)
{
    auto& e = openEditor();
    auto& panel = *e.getTapePanel();
    // Knob and switch bounds are in the panel's own coordinates, not the editor's.
    const R knobs[] = { { 32, 45, 61, 72 }, { 110, 45, 61, 72 }, { 189, 45, 61, 72 }, { 268, 45, 61, 72 } };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (panel.getKnob (k)->getBounds(), knobs[k]) << k;
    EXPECT_EQ (panel.getPitchButton()->getBounds(), R (208, 130, 22, 11));
    EXPECT_EQ (panel.getAmpButton()->getBounds(), R (287, 130, 22, 11));
    EXPECT_EQ (panel.getKnob (2)->label, "length");
    EXPECT_EQ (panel.getKnob (3)->label, "depth");

    // Shown after a resize, the panel stands where the last layout put it.
    e.setSize (1200, 400);
    click (*e.getButton ("TAPE"));
    EXPECT_TRUE (panel.isVisible());
    // At 1200 x 400 the unit is 12, so the 40 x 20 unit card is 480 x 240, centred at ((1200 -
    // 480) / 2, (400 - 240) / 2) = (360, 80).
    EXPECT_EQ (panel.getBounds(), R (360, 80, 480, 240));
}

TEST_F (EditorWindowTest, initialSizeComesFromTheStoredWidthWithinTheLimits)
{
    const struct { int stored, width, height; } cases[] = {
        { 900, 900, 300 }, { 0, 600, 200 }, { -5, 600, 200 }, { 100000, 1800, 600 }, { 1234, 1234, 411 }, { 1000, 1000, 333 },
    };
    for (const auto& c : cases)
    {
        processor->interfaceSettings().uiWidth = c.stored;
        processor->interfaceSettings().uiHeight = 7; // never used for the initial size
        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), c.width) << c.stored;
        EXPECT_EQ (e.getHeight(), c.height) << c.stored;
        // The size actually chosen is also written back to the settings, so later reads see 600
        // rather than the 0 that was stored.
        EXPECT_EQ (processor->interfaceSettings().uiWidth, c.width) << c.stored;
        EXPECT_EQ (processor->interfaceSettings().uiHeight, c.height) << c.stored;
        closeEditor();
    }
}

TEST_F (EditorWindowTest, everyResizeReachesTheProcessorAndTheSettingsFileWhenItEnds)
{
    auto& e = openEditor();
    // The file is in the fixture's temporary home; deleting it before each step lets its existence
    // show exactly when the editor wrote it.
    const auto file = ProcessorInsides (*processor).globalsFile();
    auto& corner = *e.getResizer();
    for (const auto& size : { std::pair<int, int> { 1200, 400 }, { 750, 250 }, { 1800, 600 } })
    {
        file.deleteFile();
        e.setSize (size.first, size.second); // one step of a corner drag
        EXPECT_EQ (processor->interfaceSettings().uiWidth, size.first);
        EXPECT_EQ (processor->interfaceSettings().uiHeight, size.second);
        EXPECT_FALSE (file.exists()) << "written during the drag";

        e.mouseUp (mouseAt (corner, { 2.0f, 2.0f })); // the corner's release, as its listener hears it
        ASSERT_TRUE (file.existsAsFile());
        // A fresh processor loads the settings from the same home, so its values prove what
        // reached the file rather than what is only in memory.
        VellomarAudioProcessor reader; // reads the shared file
        EXPECT_EQ (reader.interfaceSettings().uiWidth, size.first);
        EXPECT_EQ (reader.interfaceSettings().uiHeight, size.second);
    }

    // A release without a change writes nothing; a resize the host makes is written at closing.
    file.deleteFile();
    // No size changed since the last write, so this release must leave the deleted file absent.
    e.mouseUp (mouseAt (corner, { 2.0f, 2.0f }));
    EXPECT_FALSE (file.exists());
    e.setSize (900, 300);
    // A host resize goes only through setSize; closing the editor is what writes it, as the reader
    // below checks.
    closeEditor();
    VellomarAudioProcessor reader;
    EXPECT_EQ (reader.interfaceSettings().uiWidth, 900);
    EXPECT_EQ (reader.interfaceSettings().uiHeight, 300);
}

TEST_F (EditorWindowTest, theConstrainerKeepsThreeToOneWithinTheLimits)
{
    auto& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (e.isResizable());
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 3.0);
    // Too small gives the 600 x 200 minimum, 5000 x 5000 is cut to the 1800 x 600 maximum at 3:1,
    // and 1500 x 500 already fits and is kept.
    const struct { int w, h, ew, eh; } cases[] = { { 300, 100, 600, 200 }, { 5000, 5000, 1800, 600 }, { 1500, 500, 1500, 500 } };
    for (const auto& c : cases)
    {
        R bounds (0, 0, c.w, c.h);
        // The four flags say the bottom and right edges are being dragged, so width and height may
        // move while the top-left corner stays; the 32768 square keeps the screen limit out of the
        // way.
        constrainer->checkBounds (bounds, e.getBounds(), { 0, 0, 1 << 15, 1 << 15 }, false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), c.ew) << c.w;
        EXPECT_EQ (bounds.getHeight(), c.eh) << c.w;
    }
}

TEST_F (EditorWindowTest, openViewsFollowAResize)
{
    auto& e = openEditor();
    click (*e.getButton ("SETTINGS"));
    click (*e.getButton ("ABOUT"));
    e.setSize (1500, 500);
    EXPECT_EQ (e.getSettingsView()->getBounds(), R (0, 0, 1500, 500));
    EXPECT_EQ (e.getAboutView()->getBounds(), R (0, 0, 1500, 500));
    // The settings panel is laid out anew for the unit of 15.
    EXPECT_EQ (e.getSettingsView()->getPanelBounds(), juce::Rectangle<float> (375.0f, 115.0f, 750.0f, 270.0f));
}

TEST_F (EditorWindowTest, delayDisappearsWhilePostIsOnWithinOneTick)
{
    // Set before the editor exists, so the hidden DELAY below can only come from reading the
    // processor during construction.
    parameter ("PostDelay").setValueNotifyingHost (1.0f);
    auto& e = openEditor();
    EXPECT_FALSE (e.getButton ("DELAY")->isVisible()); // from the processor at construction

    parameter ("PostDelay").setValueNotifyingHost (0.0f);
    // Changing the parameter alone does not show the button; the editor applies the rule on its
    // timer tick.
    EXPECT_FALSE (e.getButton ("DELAY")->isVisible());
    e.timerCallback();
    EXPECT_TRUE (e.getButton ("DELAY")->isVisible());

    // Host automation arrives on another thread.
    std::thread automation ([this] { parameter ("PostDelay").setValueNotifyingHost (1.0f); });
    automation.join();
    // Joining the thread and then pumping runs whatever the automation posted to the message
    // thread before the tick reads it.
    pumpMessages();
    e.timerCallback();
    EXPECT_FALSE (e.getButton ("DELAY")->isVisible());
}

TEST_F (EditorWindowTest, boundButtonsFollowTheirParametersBothWays)
{
    auto& e = openEditor();
    const struct { const char* button; const char* parameter; } pairs[] = {
        { "BYPASS", "Bypass" }, { "SYNC", "Sync" }, { "GATED", "Gated" }, { "POST", "PostDelay" }, { "DELAY", "DelayOn" },
    };
    for (const auto& pair : pairs)
    {
        auto& button = *e.getButton (pair.button);
        auto& p = parameter (pair.parameter);
        // Comparing against 0.5 turns the normalised value into the on/off state the button shows.
        const bool before = p.getValue() >= 0.5f;
        EXPECT_EQ (button.getToggleState(), before) << pair.button;

        click (button);
        EXPECT_EQ (p.getValue() >= 0.5f, ! before) << pair.button;

        // The parameter is set back to its first value on another thread, as host automation
        // would, and the button must follow once the posted messages run.
        std::thread automation ([&p, before] { p.setValueNotifyingHost (before ? 1.0f : 0.0f); });
        automation.join();
        pumpMessages();
        EXPECT_EQ (button.getToggleState(), before) << pair.button;
    }
}

TEST_F (EditorWindowTest, mixLockWritesTheProcessorAndStartsFromIt)
{
    // mixLock is an interface setting of the processor rather than a parameter, so the button must
    // read it when the editor opens.
    processor->interfaceSettings().mixLock = true;
    auto& e = openEditor();
    auto& lock = *e.getButton ("MIXLOCK");
    EXPECT_TRUE (lock.getToggleState());
    click (lock);
    EXPECT_FALSE (processor->interfaceSettings().mixLock);
    click (lock);
    EXPECT_TRUE (processor->interfaceSettings().mixLock);
}

TEST_F (EditorWindowTest, backgroundClickHidesTheTapePanel)
{
    auto& e = openEditor();
    auto& tape = *e.getButton ("TAPE");
    click (tape);
    ASSERT_TRUE (e.getTapePanel()->isVisible());
    EXPECT_TRUE (tape.getToggleState());

    // The point lies on the background below the panel, which at the default size ends at y = 240.
    e.mouseDown (mouseAt (e, { 450.0f, 280.0f }));
    EXPECT_FALSE (e.getTapePanel()->isVisible());
    EXPECT_FALSE (tape.getToggleState());

    // Closed already: a background click changes nothing.
    e.mouseDown (mouseAt (e, { 450.0f, 280.0f }));
    EXPECT_FALSE (e.getTapePanel()->isVisible());
    EXPECT_FALSE (tape.getToggleState());
}

TEST_F (EditorWindowTest, aboutAndSettingsClickedTwiceLeaveOneNewView)
{
    auto& e = openEditor();
    for (const juce::String id : { "ABOUT", "SETTINGS" })
    {
        const bool about = id == "ABOUT";
        const auto view = [&]() -> juce::Component* { return about ? (juce::Component*) e.getAboutView() : e.getSettingsView(); };
        click (*e.getButton (id));
        // SafePointer turns null when its component is deleted, so the check after the second
        // click shows that the first view was destroyed, not just hidden.
        juce::Component::SafePointer<juce::Component> first (view());
        click (*e.getButton (id));
        EXPECT_EQ (first.getComponent(), nullptr) << id;
        int views = 0;
        for (auto* c : e.getChildren())
            views += (about ? dynamic_cast<AboutView*> (c) != nullptr : dynamic_cast<SettingsView*> (c) != nullptr) ? 1 : 0;
        EXPECT_EQ (views, 1) << id;
        // The new view has to sit above the noise picker in the child order so it paints over it.
        EXPECT_GT (e.getIndexOfChildComponent (view()), e.getIndexOfChildComponent (e.getNoisePicker())) << id;
    }
}

TEST_F (EditorWindowTest, knobsCarryTheirTooltipsColoursAndModes)
{
    processor->interfaceSettings().toolTips = false;
    auto& e = openEditor();
    // With tooltips off no tooltip window is created, yet each knob below still carries its
    // tooltip text.
    EXPECT_EQ (e.getShared().tooltipWindow, nullptr);
    EXPECT_EQ (e.getKnob (0)->getTooltip(), "Drive: cassette saturation amount");
    // Knob 1 is Tone, drawn in mode 2 like the bipolar knobs in the picture tests.
    EXPECT_EQ (e.getKnob (1)->mode, 2);
    // Seven knobs, matching the seven laid out in the default size test.
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_EQ (e.getKnob (k)->colour, uiPalette::accent) << k;
        EXPECT_FALSE (e.getKnob (k)->getTooltip().isEmpty()) << k;
        EXPECT_LE (e.getKnob (k)->label.length(), 12) << k;
    }
}

TEST_F (EditorWindowTest, closingWithEverythingOpenLeavesNothingRunning)
{
    // A knob held, the tape panel and both views open, the level display animating: the
    // editor ends the held knob's gesture and nothing outlives it (ASan and the leak detector
    // watch the rest).
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        // Counts open gestures: one after the knob is pressed, back to zero only if closing ends
        // that gesture.
        void parameterGestureChanged (int, bool starting) override { depth += starting ? 1 : -1; }
        int depth = 0;
    } gestures;
    auto& drive = parameter ("Drive");
    drive.addListener (&gestures);

    auto& e = openEditor();
    click (*e.getButton ("TAPE"));
    click (*e.getButton ("SETTINGS"));
    click (*e.getButton ("ABOUT"));
    for (int i = 0; i < 3; ++i)
        e.timerCallback();

    auto& knob = *e.getKnob (0);
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // Pressing the knob opens a gesture on Drive that is never released, so only closing the
    // editor can end it.
    knob.mouseDown (mouseAt (knob, centre));
    EXPECT_EQ (gestures.depth, 1);

    closeEditor();
    EXPECT_EQ (gestures.depth, 0);
    // gestures is a local, so it is removed before the test body ends while the parameter lives on
    // with the processor.
    drive.removeListener (&gestures);
}

TEST_F (EditorWindowTest, tapePanelSwitchesAreBoundToTheSpliceParameters)
{
    auto& e = openEditor();
    auto& panel = *e.getTapePanel();
    const struct { juce::TextButton* button; const char* parameter; } switches[] = {
        { panel.getPitchButton(), "SplicePitch" }, { panel.getAmpButton(), "SpliceAmp" },
    };
    for (const auto& s : switches)
    {
        auto& p = parameter (s.parameter);
        const bool before = p.getValue() >= 0.5f;
        EXPECT_EQ (s.button->getToggleState(), before) << s.parameter;
        // The switches are fully transparent while the panel is hidden, yet still take the click
        // below.
        EXPECT_EQ (s.button->getAlpha(), 0.0f);
        click (*s.button); // works while the panel is hidden too
        EXPECT_EQ (p.getValue() >= 0.5f, ! before) << s.parameter;
        std::thread automation ([&p, before] { p.setValueNotifyingHost (before ? 1.0f : 0.0f); });
        automation.join();
        pumpMessages();
        EXPECT_EQ (s.button->getToggleState(), before) << s.parameter;
    }
}
