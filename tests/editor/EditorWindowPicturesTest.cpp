// The whole editor rendered into PNG files in the build folder, to be looked at: three sizes,
// and at the default size with the tape panel, the settings and the about view open.
#include "common/PictureFile.h"
#include "EditorWindowFixture.h"
#include "editor/UiPalette.h"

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
    click (*e.getButton ("TAPE"));
    savePicture (e.createComponentSnapshot (e.getLocalBounds()), "editor-900-tape.png");
    e.mouseDown (mouseAt (e, { 10.0f, 290.0f }));

    click (*e.getButton ("SETTINGS"));
    savePicture (e.createComponentSnapshot (e.getLocalBounds()), "editor-900-settings.png");
    e.getSettingsView()->mouseDown (mouseAt (*e.getSettingsView(), { 5.0f, 5.0f }));

    click (*e.getButton ("ABOUT"));
    savePicture (e.createComponentSnapshot (e.getLocalBounds()), "editor-900-about.png");
}
