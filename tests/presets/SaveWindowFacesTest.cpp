// The save window opened from the browser: the whole offered name selected, and its texts, field
// and captions in the product's faces. Pictures at two sizes go to the build folder.
#include "common/PictureFile.h"
#include "presets/DesktopHost.h"
#include "presets/BrowserFixture.h"

#include "presets/qv_PresetManagerSaveWindow.h"

#undef KeyPress // X11's, from the fixture

namespace
{
struct SaveWindowFacesTest : BrowserFixture
{
    SaveWindowFacesTest()
    {
        folder.preset ("User/50 - Anime Girl Studying.qvpreset", "50 - Anime Girl Studying");
        openBrowser (true, true);
        processor.setCurrentPresetName ("50 - Anime Girl Studying");
    }

    qv_PresetManagerSaveWindow& openSaveWindow (int width, int height)
    {
        host.setSize (width, height);
        browser->setBounds (host.getLocalBounds());
        browser->setVisible (true);
        click (5);
        auto* window = dynamic_cast<qv_PresetManagerSaveWindow*> (browser->saveWindow.get());
        EXPECT_NE (window, nullptr);
        return *window;
    }

    bool showOnDesktop() { return ::showOnDesktop (host); }

    ~SaveWindowFacesTest() override
    {
        if (host.isOnDesktop())
            host.removeFromDesktop();
    }
};
} // namespace

TEST_F (SaveWindowFacesTest, theWholeNameIsSelectedAndTheProductsFacesAreUsed)
{
    const struct { int width, height; const char* picture; } sizes[] = { { 900, 300, "save-window-900x300.png" },
                                                                         { 600, 200, "save-window-600x200.png" } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.picture);
        auto& window = openSaveWindow (size.width, size.height);
        auto& field = window.getNameEditor();
        EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 24));
        EXPECT_EQ (field.getFont().getTypefaceName(), browser->regularTypeface->getName());

        const auto withFaces = browser->createComponentSnapshot (browser->getLocalBounds());
        savePicture (withFaces, size.picture);

        // The dialog's own texts are drawn in those faces: without them the same texts come out
        // in other pixels.
        window.setFaces (nullptr, nullptr);
        const auto withoutFaces = browser->createComponentSnapshot (browser->getLocalBounds());
        const auto panel = juce::Rectangle<int> (size.width / 2 - size.width / 5, size.height / 2 - size.width / 10,
                                                 2 * size.width / 5, size.width / 20);
        int differing = 0;
        for (int y = panel.getY(); y < panel.getBottom(); ++y)
            for (int x = panel.getX(); x < panel.getRight(); ++x)
                if (withFaces.getPixelAt (x, y) != withoutFaces.getPixelAt (x, y))
                    ++differing;
        EXPECT_GT (differing, 50);

        // Typing replaces the whole name.
        field.insertTextAtCaret ("Tape Keys");
        EXPECT_EQ (field.getText(), "Tape Keys");
    }
}

TEST_F (SaveWindowFacesTest, theReplaceQuestionIsDrawnInTheWindowsOwnLook)
{
    const struct { int width, height; const char* picture; } sizes[] = { { 900, 300, "save-window-replace-900x300.png" },
                                                                         { 600, 200, "save-window-replace-600x200.png" } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.picture);
        choose (0, "User");
        auto& window = openSaveWindow (size.width, size.height);
        window.setTargetFolder (folder.root.getChildFile ("User"));
        const auto naming = browser->createComponentSnapshot (browser->getLocalBounds());

        ASSERT_FALSE (window.commit());
        ASSERT_NE (window.getReplaceQuestion(), juce::File());
        const auto asking = browser->createComponentSnapshot (browser->getLocalBounds());
        savePicture (asking, size.picture);

        // The help lines give way to the question, inside the panel; the backdrop and the
        // panel's frame stay.
        const auto u = (float) size.width * 0.01f;
        const auto panel = juce::Rectangle<float> ((float) size.width * 0.5f - 20.0f * u, (float) size.height * 0.5f - 10.0f * u, 40.0f * u, 20.0f * u);
        const auto lines = juce::Rectangle<float> (panel.getX() + 2.0f * u, panel.getY() + 6.0f * u, 36.0f * u, 4.5f * u).toNearestInt();
        int changed = 0, outsidePanel = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                if (naming.getPixelAt (x, y) != asking.getPixelAt (x, y))
                {
                    changed += lines.contains (x, y) ? 1 : 0;
                    outsidePanel += panel.toNearestInt().expanded (1).contains (x, y) ? 0 : 1;
                }
        EXPECT_GT (changed, 100);
        EXPECT_EQ (outsidePanel, 0);
        window.buttonClicked (&window.getButton ("CANCEL"));
    }
}

TEST_F (SaveWindowFacesTest, keysTypedAsTheWindowOpensReplaceTheWholeName)
{
    if (! showOnDesktop())
        GTEST_SKIP() << "keyboard focus needs a display";

    // The browser has the keys, as after a click in it; the save window then opens from its menu.
    browser->grabKeyboardFocus();
    auto& window = openSaveWindow (900, 300);
    auto& field = window.getNameEditor();
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 24));

    // The keys go to whatever has the focus, as the window's peer hands them on.
    for (auto c : juce::String ("Tape Keys"))
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        focused->keyPressed (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
    }
    EXPECT_EQ (field.getText(), "Tape Keys");
}
