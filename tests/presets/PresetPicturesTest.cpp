// Renders the preset bar and the open browser over a library of factory presets, nested user
// folders and favourites into PNG files in the build folder, to be looked at.
#include "editor/PresetBar.h"
#include "editor/UiPalette.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

#include "editor/EditorFixture.h"

namespace
{
juce::File pictureFolder()
{
    auto folder = juce::File (VELLOMAR_PICTURE_DIR);
    folder.createDirectory();
    return folder;
}

void save (const juce::Image& image, const juce::String& name)
{
    auto file = pictureFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The editor's face behind the bar, as the editor window paints it.
struct EditorStandIn : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (uiPalette::face); }
};

struct PresetPicturesTest : EditorFixture
{
    PresetPicturesTest()
    {
        const auto root = processor->presetRoot;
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
        EditorStandIn editor;
        editor.setSize (width, width / 3);
        shared->unit = (float) width * 0.01f;

        qv_PresetManager browser (*processor, processor->presetRoot);
        browser.setFonts (shared->typefaceRegular, shared->typefaceSemibold);
        PresetBar bar (*shared, browser);
        editor.addAndMakeVisible (bar);
        editor.addChildComponent (browser);
        bar.setEditorWidth (width);
        browser.setBounds (editor.getLocalBounds());

        // The current preset is two folders deep, and a favourite.
        processor->setCurrentPresetName ("Dusty Break");
        browser.rescanPresets();
        browser.resized();
        ASSERT_GE (processor->currentProgram, 0);

        save (editor.createComponentSnapshot (editor.getLocalBounds()), "preset-bar-" + juce::String (width) + ".png");

        browser.setAlpha (0.0f);
        browser.setVisible (true);
        browser.showBrowser (true);
        juce::Desktop::getInstance().getAnimator().cancelAnimation (&browser, true);
        ASSERT_EQ (browser.getNumColumns(), 4);

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        save (image, "preset-browser-" + juce::String (width) + ".png");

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
        juce::ignoreUnused (processor->apvts.copyState());
        bar.updateModifiedMarker();
        ASSERT_EQ (bar.getShownName(), "Dusty Break *");
        save (editor.createComponentSnapshot (editor.getLocalBounds()), "preset-bar-modified-" + juce::String (width) + ".png");
        processor->undoManager.clearUndoHistory();
    }
}
