// Renders the editor with its preset bar, and with the browser open, over a library of factory
// presets, nested user folders and favourites into PNG files in the build folder, to be looked at.
#include "common/PictureFile.h"
#include "presets/JobSteps.h"
#include "editor/PresetBar.h"
#include "editor/UiPalette.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

#include "editor/EditorWindowFixture.h"

namespace
{
struct PresetPicturesTest : EditorWindowFixture
{
    PresetPicturesTest()
    {
        const auto root = processor->getPresetRoot();
        auto preset = [&root] (const juce::String& relative, const juce::String& name, bool sample = false)
        {
            const auto file = root.getChildFile (relative);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<VellomarSettings PresetName=\"" + name + "\"" + (sample ? " Sample=\"1\"" : "") + "/>");
        };
        preset ("User/Drums/Kick Bus Warmth.qvpreset", "Kick Bus Warmth");
        preset ("User/Drums/Snare Tape Crush.qvpreset", "Snare Tape Crush");
        preset ("User/Drums/Loops/Broken Loop 90.qvpreset", "Broken Loop 90", true);
        preset ("User/Drums/Loops/Dusty Break.qvpreset", "Dusty Break");
        preset ("User/Vocals/Whisper Slap.qvpreset", "Whisper Slap");
        preset ("User/A very long preset name that will not fit its row at all.qvpreset",
                "A very long preset name that will not fit its row at all");
        root.getChildFile ("favorites.xml").replaceWithText (
            "<Favorites version=\"1.0\"><Favorite path=\"Factory/07 - Tonight In Mono.qvpreset\"/>"
            "<Favorite path=\"User/Drums/Loops/Dusty Break.qvpreset\"/></Favorites>");
        processor->setPresetFolder (root);
    }
};
} // namespace

TEST_F (PresetPicturesTest, browserOpenAtTwoEditorSizes)
{
    for (const int width : { 900, 1800 })
    {
        processor->interfaceSettings().glowRenderer = false; // the pictures are about the bar and the browser
        auto& window = openEditor();
        window.setSize (width, width / 3);
        auto& browser = *window.getPresetBrowser();
        auto& bar = *window.getPresetBar();
        EXPECT_EQ (bar.getBounds(), PresetBar::layoutFor ((float) width).bounds);
        EXPECT_EQ (browser.getBounds(), window.getLocalBounds());
        EXPECT_FALSE (browser.isVisible());

        // The current preset is two folders deep, and a favourite.
        processor->setCurrentPresetName ("Dusty Break");
        browser.rescanPresets();
        EXPECT_TRUE (JobSteps::finishRescans (browser));
        browser.resized();
        ASSERT_GE (processor->currentProgram, 0);

        savePicture (window.createComponentSnapshot (window.getLocalBounds()), "preset-bar-" + juce::String (width) + ".png");

        browser.setAlpha (0.0f);
        browser.setVisible (true);
        browser.showBrowser (true);
        juce::Desktop::getInstance().getAnimator().cancelAnimation (&browser, true);
        ASSERT_EQ (browser.getNumColumns(), 4);

        const auto image = window.createComponentSnapshot (window.getLocalBounds());
        savePicture (image, "preset-browser-" + juce::String (width) + ".png");

        // The browser covers the editor: its background, not the editor's face, below the strip.
        EXPECT_EQ (image.getPixelAt (width / 100, image.getHeight() - 2).getARGB(), 0xff171717u);

        // The selected preset row in the last column is filled with the selection colour.
        auto* column = browser.getColumn (3);
        const auto selected = column->listBox->getRowPosition (column->listBox->getSelectedRow(), true);
        const auto inRow = column->getBounds().getPosition() + selected.getPosition() + juce::Point<int> (2, selected.getHeight() / 2);
        const auto colour = image.getPixelAt (inRow.x, inRow.y);
        EXPECT_GT (colour.getBlue(), colour.getRed() + 40) << width;

        // Closed again, the preset no longer a favourite and a knob turned: outline and marker.
        browser.setVisible (false);
        browser.toggleFavourite (browser.getCurrentPresetPath());
        parameter ("Drive").setValueNotifyingHost (width == 900 ? 0.8f : 0.3f);
        juce::ignoreUnused (processor->getParameterState().copyState());
        bar.updateModifiedMarker();
        ASSERT_EQ (bar.getShownName(), "Dusty Break *");
        savePicture (window.createComponentSnapshot (window.getLocalBounds()), "preset-bar-modified-" + juce::String (width) + ".png");
        processor->getUndoManager().clearUndoHistory();
        browser.toggleFavourite (browser.getCurrentPresetPath());
        closeEditor();
    }
}

TEST_F (PresetPicturesTest, browserWithADragInProgressAndARefusedImport)
{
    processor->interfaceSettings().glowRenderer = false;
    auto& window = openEditor();
    window.setSize (900, 300);
    auto& browser = *window.getPresetBrowser();
    processor->setCurrentPresetName ("Dusty Break");
    browser.rescanPresets();
    EXPECT_TRUE (JobSteps::finishRescans (browser));
    browser.resized();
    browser.setAlpha (0.0f);
    browser.setVisible (true);
    browser.showBrowser (true);
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&browser, true);
    ASSERT_EQ (browser.getNumColumns(), 4);

    // "Dusty Break" dragged from the last column over the "Vocals" folder of column 1.
    auto* source = browser.getColumn (3);
    auto* target = browser.getColumn (1);
    int vocals = -1;
    for (int r = 0; r < target->getNumRows(); ++r)
        if (target->getRowNode (r).getProperty ("name").toString() == "Vocals")
            vocals = r;
    ASSERT_GE (vocals, 0);
    const int row = source->listBox->getSelectedRow();
    const auto over = juce::Point<int> (30, vocals * target->listBox->getRowHeight() + target->listBox->getRowHeight() / 2);
    const juce::DragAndDropTarget::SourceDetails details (source->getRowNode (row).getProperty ("path"), source, over);
    ASSERT_TRUE (target->isInterestedInDragSource (details));
    target->itemDragEnter (details);
    EXPECT_EQ (target->dropHoverRow, vocals);

    // The drag image is a window of its own on screen; it is drawn here where it would float.
    auto image = window.createComponentSnapshot (window.getLocalBounds());
    {
        juce::Graphics g (image);
        const auto dragImage = source->makeDragImage (row, 1.0f);
        const auto centre = target->getBounds().getPosition() + over;
        g.drawImageAt (dragImage, centre.x - dragImage.getWidth() / 2, centre.y - dragImage.getHeight() / 2);
    }
    savePicture (image, "preset-browser-drag.png");

    // The hovered folder row is outlined in teal.
    const auto rowBox = target->listBox->getRowPosition (vocals, true);
    const auto edge = target->getBounds().getPosition() + rowBox.getPosition() + juce::Point<int> (rowBox.getWidth() - 2, rowBox.getHeight() / 2);
    const auto outline = image.getPixelAt (edge.x, edge.y);
    EXPECT_GT (outline.getGreen(), 150) << outline.toDisplayString (true);
    EXPECT_GT (outline.getBlue(), 150) << outline.toDisplayString (true);
    target->itemDragExit (details);

    // A refused archive: the message shows under the actions.
    const auto bad = home.home().getChildFile ("..zip");
    bad.replaceWithText ("not a zip");
    EXPECT_TRUE (browser.importFile (bad).failed());
    savePicture (window.createComponentSnapshot (window.getLocalBounds()), "preset-browser-refused-import.png");
    browser.setVisible (false);
    closeEditor();
}
