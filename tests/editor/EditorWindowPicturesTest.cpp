// The whole editor rendered into PNG files in the build folder, to be looked at: three sizes,
// and at the default size with the tape panel, the settings and the about view open. Each
// overlay's picture is checked against the plain editor's: it covers what it should and
// leaves the rest alone.
#include "common/PictureFile.h"
#include "EditorWindowFixture.h"
#include "editor/UiPalette.h"

#include <cmath>

namespace
{
// A music-like spectrum: falling with frequency, a bump in the low mids.
void feedLevels (VellomarEyeCandy& display, int steps)
{
    display.setBandSource ([frames = std::uint64_t (0)] (VellomarEyeCandy::Bands& db) mutable
    {
        for (size_t b = 0; b < db.size(); ++b)
            db[b] = -20.0f - 1.4f * (float) b + (b > 3 && b < 8 ? 8.0f : 0.0f) - (float) ((b * 7) % 5);
        return ++frames;
    });
    for (int i = 0; i < steps; ++i)
        display.updateLevels();
}

// The share of pixels in area that differ between two pictures of the same size by more than
// a few levels in any channel.
double changedShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    area = area.getIntersection (a.getBounds());
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 4 || std::abs (p.getGreen() - q.getGreen()) > 4 || std::abs (p.getBlue() - q.getBlue()) > 4)
                ++changed;
        }
    return area.isEmpty() ? 0.0 : (double) changed / (double) (area.getWidth() * area.getHeight());
}

// The share of pixels in area within a few levels of colour.
double shareOf (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    int matching = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= 4 && std::abs (p.getGreen() - colour.getGreen()) <= 4 && std::abs (p.getBlue() - colour.getBlue()) <= 4)
                ++matching;
        }
    return area.isEmpty() ? 0.0 : (double) matching / (double) (area.getWidth() * area.getHeight());
}

using EditorWindowPicturesTest = EditorWindowFixture;
} // namespace

TEST_F (EditorWindowPicturesTest, wholeEditorAtThreeSizesAndWithEachOverlay)
{
    auto& e = openEditor();
    feedLevels (*e.getLevelDisplay(), 12);

    for (int width : { 600, 900, 1800 })
    {
        e.setSize (width, width / 3);
        const auto image = e.createComponentSnapshot (e.getLocalBounds());
        savePicture (image, "editor-" + juce::String (width) + ".png");
        // Face colour where nothing is drawn: the bottom left corner below the cells.
        EXPECT_EQ (image.getPixelAt (3, width / 3 - 3), uiPalette::face) << width;
    }

    e.setSize (900, 300);
    const auto plain = e.createComponentSnapshot (e.getLocalBounds());
    const auto whole = plain.getBounds();

    // The tape panel: a card of 40 x 20 units centred on the window, drawn over the controls
    // beneath it; away from it (and from the TAPE button, which lights) nothing changes.
    click (*e.getButton ("TAPE"));
    const auto tape = e.createComponentSnapshot (e.getLocalBounds());
    savePicture (tape, "editor-900-tape.png");
    {
        auto* panel = e.getTapePanel();
        ASSERT_NE (panel, nullptr);
        ASSERT_TRUE (panel->isVisible());
        const auto bounds = panel->getBounds();
        EXPECT_NEAR (bounds.getWidth(), 2 * bounds.getHeight(), 2);
        EXPECT_NEAR (bounds.getCentreX(), whole.getCentreX(), 1);
        EXPECT_NEAR (bounds.getCentreY(), whole.getCentreY(), 1);
        const int unit = bounds.getWidth() / 40;
        EXPECT_GT (changedShare (plain, tape, bounds.reduced (unit)), 0.1);
        EXPECT_GT (shareOf (tape, uiPalette::face, bounds.reduced (2 * unit)), 0.3);
        const auto button = e.getButton ("TAPE")->getBounds().expanded (unit);
        for (const auto& away : { whole.withRight (bounds.getX() - 2 * unit), whole.withLeft (bounds.getRight() + 2 * unit) })
            EXPECT_LT (changedShare (plain, tape, away), button.intersects (away) ? 0.1 : 0.001);
    }
    e.mouseDown (mouseAt (e, { 10.0f, 290.0f }));
    EXPECT_FALSE (e.getTapePanel()->isVisible());

    // The settings: the whole editor dimmed, a face-coloured panel in the middle.
    click (*e.getButton ("SETTINGS"));
    const auto settings = e.createComponentSnapshot (e.getLocalBounds());
    savePicture (settings, "editor-900-settings.png");
    {
        auto* view = e.getSettingsView();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->getBounds(), whole);
        const auto panel = view->getPanelBounds().toNearestInt();
        ASSERT_FALSE (panel.isEmpty());
        EXPECT_TRUE (whole.contains (panel));
        const auto corner = settings.getPixelAt (3, whole.getBottom() - 3), plainCorner = plain.getPixelAt (3, whole.getBottom() - 3);
        EXPECT_LT (corner.getBrightness(), plainCorner.getBrightness() - 0.2f);
        EXPECT_GT (shareOf (settings, uiPalette::face, panel.reduced (panel.getHeight() / 20)), 0.3);
        EXPECT_GT (changedShare (plain, settings, whole.withRight (panel.getX())), 0.95);
    }
    e.getSettingsView()->mouseDown (mouseAt (*e.getSettingsView(), { 5.0f, 5.0f }));

    // The about view: the whole editor covered, the logo drawn in ink near the top.
    click (*e.getButton ("ABOUT"));
    const auto about = e.createComponentSnapshot (e.getLocalBounds());
    savePicture (about, "editor-900-about.png");
    {
        auto* view = e.getAboutView();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->getBounds(), whole);
        const float u = (float) whole.getWidth() * 0.01f; // the editor's unit
        const auto logo = juce::Rectangle<float> (62.5f * u, 4.0f * u, 25.0f * u, 5.0f * u).toNearestInt();
        EXPECT_GT (shareOf (about, uiPalette::ink, logo), 0.05);
        EXPECT_GT (changedShare (plain, about, whole), 0.3);
    }
}
