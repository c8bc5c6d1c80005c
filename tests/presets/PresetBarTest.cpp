// The preset bar: its layout, the step and name hit areas, the modified marker and the star.
#include "presets/PresetBarFixture.h"

#undef KeyPress // X11's, from the fixture

namespace
{
struct PresetBarTest : PresetBarFixture
{
    // A press at a point in the editor's coordinates, delivered to the bar.
    void clickAt (juce::Point<float> editorPoint)
    {
        const auto p = editorPoint - bar->getPosition().toFloat();
        ASSERT_TRUE (bar->hitTest ((int) p.x, (int) p.y));
        bar->mouseDown (mouseAt (*bar, p));
    }
};
} // namespace

TEST (PresetBarLayout, rectanglesAtNineHundredAndSixHundred)
{
    const struct { float width; juce::Rectangle<float> name, previous, next; juce::Rectangle<int> star; } cases[] = {
        { 900.0f, { 315, 9, 270, 27 }, { 315, 9, 27, 27 }, { 558, 9, 27, 27 }, { 585, 13, 22, 18 } },
        { 600.0f, { 210, 6, 180, 18 }, { 210, 6, 18, 18 }, { 372, 6, 18, 18 }, { 390, 9, 15, 12 } },
    };
    for (const auto& c : cases)
    {
        const auto layout = PresetBar::layoutFor (c.width);
        EXPECT_EQ (layout.presetNameArea, c.name) << c.width;
        EXPECT_EQ (layout.previousArea, c.previous) << c.width;
        EXPECT_EQ (layout.nextArea, c.next) << c.width;
        EXPECT_EQ (layout.favouriteButton, c.star) << c.width;
    }

    const auto star = PresetBar::createStarPath();
    const auto bounds = star.getBounds();
    EXPECT_NEAR (bounds.getX(), 1.2f, 1.0e-5f);
    EXPECT_NEAR (bounds.getY(), 0.9f, 1.0e-5f);
    EXPECT_NEAR (bounds.getRight(), 10.8f, 1.0e-5f);
    EXPECT_NEAR (bounds.getBottom(), 10.3f, 1.0e-5f);
}

TEST_F (PresetBarTest, endsStepMiddleOpensTheBrowser)
{
    const int n = browser->flatPresetList.size();
    ASSERT_EQ (n, 52);
    const auto defaultPath = processor->getPresetRoot().getChildFile ("User/Default.qvpreset").getFullPathName();
    ASSERT_EQ (browser->getCurrentPresetPath(), defaultPath);
    ASSERT_EQ (processor->currentProgram, n - 1);

    // One pixel inside the right end: next, wrapping to the first preset.
    clickAt ({ 584.0f, 20.0f });
    EXPECT_EQ (processor->currentProgram, 0);
    EXPECT_EQ (processor->getCurrentPresetName(), "00 - Disintegration Loop");
    // One pixel inside the left end: previous, wrapping back.
    clickAt ({ 316.0f, 20.0f });
    EXPECT_EQ (processor->currentProgram, n - 1);
    EXPECT_EQ (processor->getCurrentPresetName(), "Default");
    EXPECT_FALSE (browser->isVisible());

    // The box's right edge belongs to the star, not to the box.
    EXPECT_FALSE (bar->hitTest (585 - bar->getX(), 10 - bar->getY()));

    clickAt ({ 450.0f, 20.0f });
    EXPECT_TRUE (browser->isVisible() || juce::Desktop::getInstance().getAnimator().isAnimating (browser.get()));
    juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_FLOAT_EQ (browser->getAlpha(), 1.0f);
    EXPECT_EQ (processor->currentProgram, n - 1);
    EXPECT_TRUE (browser->snapshotState.contains ("PresetName=\"Default\""));
}

TEST_F (PresetBarTest, markerAfterAKnobChangeClearedByALoad)
{
    EXPECT_EQ (bar->getShownName(), "Default");

    parameter ("Drive").setValueNotifyingHost (0.9f);
    juce::ignoreUnused (processor->getParameterState().copyState()); // what the value tree's timer does
    bar->updateModifiedMarker();
    EXPECT_EQ (bar->getShownName(), "Default *");

    browser->stepPreset (true);
    bar->updateModifiedMarker();
    EXPECT_EQ (bar->getShownName(), "00 - Disintegration Loop");
}

TEST_F (PresetBarTest, starTogglesTheFavouritesFile)
{
    const auto favourites = processor->getPresetRoot().getChildFile ("favorites.xml");
    auto& star = bar->getFavouriteButton();
    EXPECT_EQ (star.getComponentID(), "FAVORITE");
    EXPECT_EQ (star.getTooltip(), "Toggle favorite status for current preset");
    EXPECT_EQ (star.getBounds() + bar->getPosition(), juce::Rectangle<int> (585, 13, 22, 18));

    auto starPixel = [this]
    {
        auto image = editor.createComponentSnapshot (bar->getBounds());
        // The star's centre in the bar's image.
        const auto c = bar->getFavouriteButton().getBounds().getCentre();
        return image.getPixelAt (c.x, c.y + 1);
    };
    const auto outlined = starPixel();

    click (star);
    EXPECT_TRUE (browser->isFavourite (browser->getCurrentPresetPath()));
    ASSERT_TRUE (browser->waitForFavourites (10000));
    EXPECT_TRUE (favourites.loadFileAsString().contains ("path=\"User/Default.qvpreset\""));
    const auto filled = starPixel();
    // An outline leaves the star's middle empty; the filled star covers it in ink.
    EXPECT_LT (outlined.getAlpha(), 40);
    EXPECT_GT (filled.getAlpha(), 180);
    EXPECT_LT (filled.getBrightness(), 0.3f);

    click (star);
    EXPECT_FALSE (browser->isFavourite (browser->getCurrentPresetPath()));
    ASSERT_TRUE (browser->waitForFavourites (10000));
    EXPECT_FALSE (favourites.loadFileAsString().contains ("Default"));

    // Without a current preset the star only repaints.
    processor->currentProgram = -1;
    click (star);
    EXPECT_FALSE (favourites.loadFileAsString().contains ("Favorite path"));
}

TEST_F (PresetBarTest, theOpenedBrowserTakesTheKeysSoEscapeClosesIt)
{
    if (! EditorFixture::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a display";
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (editor.isShowing());
    // Before the click the keys are the bar's, as they are after any click in the editor.
    bar->grabKeyboardFocus();

    clickAt ({ 450.0f, 20.0f });
    juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true);
    ASSERT_TRUE (browser->isVisible());
    EXPECT_TRUE (browser->hasKeyboardFocus (true));

    // Escape as the window's peer hands it on: to whatever has the focus, then its parents.
    ASSERT_NE (editor.getPeer(), nullptr);
    editor.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true);
    EXPECT_FALSE (browser->isVisible());
    editor.removeFromDesktop();
}
