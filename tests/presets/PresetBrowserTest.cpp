// The preset browser component: layout, keys, stepping, the reveal and the snapshot.
#include "presets/BrowserFixture.h"

#include "plugin/Platform.h"
#include "presets/JobSteps.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

namespace
{
struct PresetBrowserTest : BrowserFixture
{
    PresetBrowserTest()
    {
        folder.preset ("Factory/00 - Zero.qvpreset", "00 - Zero", 0.0);
        folder.preset ("Factory/01 - One.qvpreset", "01 - One", 1.0);
        folder.preset ("User/Deep/Deeper/two down.qvpreset", "two down", 2.0);
        openBrowser (false, false);
    }

    void finishFade() { juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true); }

    juce::Rectangle<int> buttonBounds (int action) const
    {
        return browser->findChildWithID (juce::String (action))->getBounds();
    }
};
} // namespace

// At 800 pixels wide the unit is 8, and at 900 it is 9 (see the row height below), so in both
// cases the unit is one hundredth of the width; every expected rectangle in this test is in pixels
// at u = 8.
TEST_F (PresetBrowserTest, layoutAtEightHundredPixels)
{
    browser->setBounds (0, 0, 800, 300);
    EXPECT_FLOAT_EQ (browser->unit, 8.0f);

    // Buttons are looked up by their component ID, which is the action number as text. Download
    // (6) is laid out with zero size while factory content is present.
    const struct { int action; juce::Rectangle<int> bounds; } buttons[] = {
        { 7, { 16, 16, 54, 22 } },  // Cancel
        { 8, { 74, 16, 54, 22 } },  // Close
        { 5, { 16, 78, 112, 22 } }, // Save
        { 0, { 16, 130, 54, 22 } }, // Copy
        { 3, { 16, 182, 112, 22 } }, // Export
        { 6, { 0, 0, 0, 0 } },      // Download: only while factory content is missing
    };
    for (const auto& b : buttons)
        EXPECT_EQ (buttonBounds (b.action), b.bounds) << b.action;

    // Setting the flag and calling resized() lays the buttons out again, putting Download below
    // Export. The flag is reset so the rest of the test sees the normal layout.
    processor.factoryContentMissing = true;
    browser->resized();
    EXPECT_EQ (buttonBounds (6), juce::Rectangle<int> (16, 208, 112, 22));
    processor.factoryContentMissing = false;

    // Open a second column: both at the Part's places, 164 wide apart.
    browser->getColumn (0)->selectRowAndOpen (0);
    ASSERT_EQ (browser->getNumColumns(), 2);
    // The two columns start 316 - 152 = 164 pixels apart, which leaves a 16-pixel gap between
    // columns that are each 148 wide.
    EXPECT_EQ (browser->getColumn (0)->getBounds(), juce::Rectangle<int> (152, 8, 148, 284));
    EXPECT_EQ (browser->getColumn (1)->getBounds(), juce::Rectangle<int> (316, 8, 148, 284));

    // Rows 2.5u high, truncated (u = 9: 22 pixels).
    browser->setBounds (0, 0, 900, 300);
    EXPECT_EQ (browser->getColumn (0)->listBox->getRowHeight(), 22);

    // Close has no tooltip, while Cancel explains that it restores the earlier state. The cast
    // assumes both IDs belong to text buttons.
    EXPECT_EQ (dynamic_cast<juce::TextButton*> (browser->findChildWithID ("8"))->getTooltip(), "");
    EXPECT_EQ (dynamic_cast<juce::TextButton*> (browser->findChildWithID ("7"))->getTooltip(), "Restore the plugin to its state before the browser was opened and close.");
}

TEST_F (PresetBrowserTest, steppingWrapsAroundAndDoesNothingWhenEmpty)
{
    ASSERT_EQ (browser->flatPresetList.size(), 3);
    // From -1 (no current preset), forward gives the first entry and back gives the last. From 5,
    // past the end of the three-entry list, the result is the same. Stepping forward from 2 and
    // back from 0 wrap around the ends.
    const struct { int from; bool forward; int to; } cases[] = {
        { -1, true, 0 }, { 0, true, 1 }, { 2, true, 0 }, { 5, true, 0 },
        { -1, false, 2 }, { 0, false, 2 }, { 2, false, 1 }, { 5, false, 2 },
    };
    for (const auto& c : cases)
    {
        processor.currentProgram = c.from;
        // Each step must cost exactly one load and one notification, and must leave the drive
        // equal to the target index. The drive works as a check because the fixture gave each
        // preset a drive matching its position.
        const int loadsBefore = processor.loads, notificationsBefore = notifications.count;
        browser->stepPreset (c.forward);
        EXPECT_EQ (processor.currentProgram, c.to) << c.from << (c.forward ? " forward" : " back");
        EXPECT_EQ (processor.drive, (double) c.to) << c.from;
        EXPECT_EQ (processor.loads, loadsBefore + 1);
        EXPECT_EQ (notifications.count, notificationsBefore + 1);
        EXPECT_EQ (browser->getCurrentPresetPath(), browser->flatPresetList[c.to]);
    }

    // A file that cannot be read: the index still moves, the name tells, the state stays.
    folder.text ("Factory/00 - Zero.qvpreset", "<VellomarSettings PresetName=");
    processor.currentProgram = 1;
    processor.drive = 5.0;
    browser->stepPreset (false);
    // The index still moves to 0, but the drive keeps the 5.0 set just before. Only the name shows
    // the failure.
    EXPECT_EQ (processor.currentProgram, 0);
    EXPECT_EQ (processor.getCurrentPresetName(), "Error Loading Preset");
    EXPECT_EQ (processor.drive, 5.0);

    TempFolder empty;
    // This is a manager on an empty folder. Stepping in either direction must not load anything,
    // must not move the program and must report no current path.
    qv_PresetManager emptyBrowser (processor, empty.root);
    EXPECT_TRUE (JobSteps::scanned (emptyBrowser));
    processor.currentProgram = 0;
    const int loadsBefore = processor.loads;
    emptyBrowser.stepPreset (true);
    emptyBrowser.stepPreset (false);
    EXPECT_EQ (processor.currentProgram, 0);
    EXPECT_EQ (processor.loads, loadsBefore);
    EXPECT_EQ (emptyBrowser.getCurrentPresetPath(), "");
}

TEST_F (PresetBrowserTest, showingRevealsTheCurrentPresetWithoutLoadingIt)
{
    browser->setBounds (host.getLocalBounds());
    processor.currentProgram = 2; // User/Deep/Deeper/two down
    const int loadsBefore = processor.loads, notificationsBefore = notifications.count;

    // Starting from alpha 0 with the component visible is what showBrowser(true) fades in from.
    // finishFade() then jumps the fade to its end so the result can be checked at once.
    browser->setAlpha (0.0f);
    browser->setVisible (true);
    browser->showBrowser (true);
    finishFade();
    EXPECT_TRUE (browser->isVisible());
    EXPECT_FLOAT_EQ (browser->getAlpha(), 1.0f);

    // Only three columns exist, so the walk stops at Deeper, three parts down of four.
    ASSERT_EQ (browser->getNumColumns(), 4);
    // These are the expected selected rows, one per column, following the parts of
    // User/Deep/Deeper/two down in order.
    const char* expected[] = { "User", "Deep", "Deeper", "two down" };
    for (int k = 0; k < 4; ++k)
    {
        auto* column = browser->getColumn (k);
        const auto row = column->listBox->getSelectedRow();
        EXPECT_EQ (column->getRowNode (row).getProperty ("name").toString(), expected[k]) << k;
    }
    // Revealing only selects rows. The load and notification counts must be the same as before the
    // browser was shown, and the reveal flag must be clear once it is done.
    EXPECT_EQ (processor.loads, loadsBefore);
    EXPECT_EQ (notifications.count, notificationsBefore);
    EXPECT_FALSE (browser->isRevealing);

    // An index outside the list reveals nothing and gives no path.
    processor.currentProgram = 9;
    // Index 9 is outside the three-entry list, so the reveal finds nothing and the current path is
    // empty.
    browser->revealCurrentPreset();
    EXPECT_EQ (browser->getCurrentPresetPath(), "");
}

TEST_F (PresetBrowserTest, escapeRestoresTheSnapshotAndReturnFadesOut)
{
    browser->setBounds (host.getLocalBounds());
    // A known name, program and drive are set so the restore on Escape can be checked against
    // them.
    processor.currentProgram = 0;
    processor.setCurrentPresetName ("00 - Zero");
    processor.drive = 0.0;

    // Escape before the browser ever opened changes nothing but the visibility.
    browser->setVisible (true);
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    finishFade();
    EXPECT_FALSE (browser->isVisible());
    // No load happened, so Escape before any show had no snapshot to restore.
    EXPECT_EQ (processor.loads, 0);

    browser->setAlpha (0.0f);
    browser->setVisible (true);
    // The state restored by Escape below is the one in place here, when the browser is shown.
    browser->showBrowser (true);
    finishFade();

    // Choosing a preset row loads it.
    browser->stepPreset (true);
    EXPECT_EQ (processor.getCurrentPresetName(), "01 - One");
    EXPECT_EQ (processor.currentProgram, 1);

    // Escape with Shift is not consumed. The browser stays open and keeps the stepped preset.
    EXPECT_FALSE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (processor.getCurrentPresetName(), "01 - One");

    // Plain Escape is consumed. It hides the browser and brings back the name, drive and program
    // from when the browser was shown.
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    finishFade();
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (processor.getCurrentPresetName(), "00 - Zero");
    EXPECT_EQ (processor.drive, 0.0);
    EXPECT_EQ (processor.currentProgram, 0);

    // Return closes and keeps what was chosen.
    browser->setAlpha (0.0f);
    browser->setVisible (true);
    browser->showBrowser (true);
    finishFade();
    browser->stepPreset (true);
    // An ordinary letter is not consumed. Return is consumed and closes without restoring, so the
    // stepped preset stays.
    EXPECT_FALSE (browser->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    finishFade();
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (processor.getCurrentPresetName(), "01 - One");
}

TEST_F (PresetBrowserTest, rowChoiceOpensFoldersLoadsPresetsAndRenamesActions)
{
    browser->setBounds (host.getLocalBounds());
    auto* column = browser->getColumn (0);
    ASSERT_EQ (column->getNumRows(), 2); // Factory, User
    column->selectRowAndOpen (0);
    ASSERT_EQ (browser->getNumColumns(), 2);
    // Action 3 is renamed to fit what is chosen: with a folder chosen it exports a zip, and once a
    // preset row is chosen it exports one preset while action 4 deletes that preset.
    EXPECT_EQ (browser->findChildWithID ("3")->getName(), "Export Folder As Zip");
    EXPECT_EQ (column->getSelectedRowName(), "Factory");

    const int notificationsBefore = notifications.count;
    // Opening a preset row loads it. This sends one notification, sets the program to its index in
    // the flat list and records its full path as the selected path.
    browser->getColumn (1)->selectRowAndOpen (1);
    EXPECT_EQ (processor.getCurrentPresetName(), "01 - One");
    EXPECT_EQ (processor.currentProgram, 1);
    EXPECT_EQ (notifications.count, notificationsBefore + 1);
    EXPECT_EQ (browser->selectedPath, folder.root.getChildFile ("Factory/01 - One.qvpreset").getFullPathName());
    EXPECT_EQ (browser->findChildWithID ("3")->getName(), "Export Single Preset");
    EXPECT_EQ (browser->findChildWithID ("4")->getName(), "Delete Preset");

    // Choosing another folder in column 0 replaces the columns right of it.
    browser->getColumn (0)->selectRowAndOpen (1);
    ASSERT_EQ (browser->getNumColumns(), 2);
    // Column 1 now lists User's contents, with Deep as its first row.
    EXPECT_EQ (browser->getColumn (1)->getRowNode (0).getProperty ("name").toString(), "Deep");

    // A column type plugs in through the factory.
    struct CountingColumn : qv_PresetManagerColumn
    {
        using qv_PresetManagerColumn::qv_PresetManagerColumn;
    };
    // The factory is called once for each column made. Scanning this folder builds only the root
    // column, so the count is 1 and that column has the custom type.
    int made = 0;
    qv_PresetManager custom (processor, folder.root, [&made] (qv_PresetManager& owner, const juce::ValueTree& node, int index)
    {
        ++made;
        return std::make_unique<CountingColumn> (owner, node, index);
    });
    EXPECT_TRUE (JobSteps::scanned (custom));
    EXPECT_EQ (made, 1);
    EXPECT_NE (dynamic_cast<CountingColumn*> (custom.getColumn (0)), nullptr);
}

TEST_F (PresetBrowserTest, captionHeightFollowsTheLanguage)
{
    // Captions are 1.25u high in English and u otherwise: the caption's ink rises with it.
    browser->setBounds (0, 0, 900, 300);
    // The browser is rendered into a transparent image. The lambda then counts the pixel rows
    // inside the Save button that hold at least one pixel brighter than 0.4, so taller caption
    // text gives a larger count.
    auto inkRows = [this]
    {
        juce::Image image (juce::Image::ARGB, 900, 300, true);
        juce::Graphics g (image);
        browser->paint (g);
        const auto b = buttonBounds (5); // Save
        int rows = 0;
        for (int y = b.getY(); y < b.getBottom(); ++y)
        {
            bool ink = false;
            for (int x = b.getX(); x < b.getRight() && ! ink; ++x)
                ink = image.getPixelAt (x, y).getBrightness() > 0.4f;
            rows += ink ? 1 : 0;
        }
        return rows;
    };

    // Only the language changes between the two renders. The second check makes sure the German
    // caption is drawn at all.
    browser->language = "en";
    const int english = inkRows();
    browser->language = "de";
    const int german = inkRows();
    EXPECT_GT (english, german);
    EXPECT_GT (german, 3);
}

TEST_F (PresetBrowserTest, heldFacesLightUp)
{
    browser->setBounds (0, 0, 900, 300);
    // The whole browser is painted each time, and the colour is read at an offset from the chosen
    // button's top-left corner.
    auto pixelIn = [this] (int action, int dx, int dy)
    {
        juce::Image image (juce::Image::ARGB, 900, 300, true);
        juce::Graphics g (image);
        browser->paint (g);
        const auto b = buttonBounds (action);
        return image.getPixelAt (b.getX() + dx, b.getY() + dy).getARGB();
    };

    const struct { int action; juce::uint32 held; } cases[] = { { 5, 0xff0094d8 }, { 0, 0xff50d2d7 } };
    for (const auto& c : cases)
    {
        auto& button = *dynamic_cast<juce::Button*> (browser->findChildWithID (juce::String (c.action)));
        const auto centre = button.getLocalBounds().getCentre().toFloat();
        // This is a synthetic left-button press at the button's centre, with the button as both
        // the event and the origin component.
        const juce::MouseEvent e { juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                   0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, juce::Time(), centre, juce::Time(), 1, false };
        // At (12, 3) inside the face, both buttons share the same colour at rest. When held, each
        // takes its own colour from the table, and on release it returns to the resting colour.
        EXPECT_EQ (pixelIn (c.action, 12, 3), 0xff111111u) << c.action;
        // The cast to Component& lets the test call mouseDown through the base class. Virtual
        // dispatch still reaches the button's own handler.
        static_cast<juce::Component&> (button).mouseDown (e);
        EXPECT_EQ (pixelIn (c.action, 12, 3), c.held) << c.action;
        static_cast<juce::Component&> (button).mouseUp (e);
        EXPECT_EQ (pixelIn (c.action, 12, 3), 0xff111111u) << c.action;
    }
}
