// Renders the knobs and the noise picker into PNG files in the build folder, to be looked at,
// and checks the pixels whose colour is certain.
#include "common/PictureFile.h"
#include "EditorFixture.h"
#include "editor/Blur.h"
#include "editor/Knob.h"
#include "editor/KnobPainter.h"
#include "editor/NoisePicker.h"
#include "editor/UiPalette.h"

namespace
{
// A board of knobs on the editor's face colour: columns min, centre, max and held; rows glow
// on and off, mode 0 then mode 2.
struct KnobBoard : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (uiPalette::face); }
};

using EditorPicturesTest = EditorFixture;
} // namespace

TEST_F (EditorPicturesTest, knobsAtThreeEditorSizes)
{
    // Knob bounds as the editor lays out Drive at 600, 900 and 1800 pixels wide.
    const struct { int editorWidth; int w, h; } sizes[] = { { 600, 45, 82 }, { 900, 68, 124 }, { 1800, 135, 248 } };
    for (const auto& size : sizes)
    {
        shared->unit = (float) size.editorWidth * 0.01f;
        KnobBoard board;
        const int columns = 4, rows = 4, gap = (int) shared->unit;
        board.setSize (columns * (size.w + gap) + gap, rows * (size.h + gap) + gap);
        juce::OwnedArray<qv::Knob> knobs;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
            {
                const bool bipolar = row >= 2;
                auto* knob = knobs.add (new qv::Knob (KnobPainter::createStandardPainter (*shared, true, {}),
                                                      juce::ParameterID (bipolar ? "Tone" : "Drive", 100)));
                knob->setName (bipolar ? "Tone" : "Drive");
                knob->setRange (bipolar ? -100.0 : 0.0, 100.0, 0.0);
                knob->setValue (column == 0 ? knob->getMinimum() : column == 1 ? (bipolar ? 0.0 : 50.0) : column == 2 ? knob->getMaximum() : 70.0);
                knob->setTextValueSuffix (" %");
                knob->setNumDecimalPlacesToDisplay (0);
                knob->setKnobColour (uiPalette::accent);
                knob->setMode (bipolar ? 2 : 0);
                knob->isMouseDown = column == 3;
                knob->setBounds (gap + column * (size.w + gap), gap + row * (size.h + gap), size.w, size.h);
                board.addAndMakeVisible (knob);
            }

        // Glow per row: paint the rows in two passes with the setting switched between them.
        juce::Image image (juce::Image::ARGB, board.getWidth(), board.getHeight(), true);
        for (int pass = 0; pass < 2; ++pass)
        {
            processor->interfaceSettings().glowRenderer = pass == 0;
            juce::Graphics g (image);
            if (pass == 0)
                board.paintEntireComponent (g, true);
            else
                for (int k = 0; k < knobs.size(); ++k)
                    if ((k / columns) % 2 == 1)
                    {
                        auto* knob = knobs[k];
                        juce::Graphics::ScopedSaveState state (g);
                        g.reduceClipRegion (knob->getBounds());
                        g.fillAll (uiPalette::face);
                        g.setOrigin (knob->getPosition());
                        knob->paintEntireComponent (g, true);
                    }
        }
        savePicture (image, "knobs-" + juce::String (size.editorWidth) + ".png");

        // Certain pixels: the disc's middle is the face colour; the top of a full arc is accent in
        // both rows; just outside it there is a halo only with the glow on.
        const float u = shared->unit;
        for (int k : { 2, 6 })
        {
            const auto b = knobs[k]->getBounds();
            const auto centre = b.getPosition() + juce::Point<int> (b.getWidth() / 2, b.getWidth() / 2);
            EXPECT_EQ (image.getPixelAt (centre.x, centre.y), uiPalette::face) << size.editorWidth << " knob " << k;
            const float r = ((float) b.getWidth() - u) * 0.5f;
            const int top = (int) std::floor ((float) centre.y - r);
            int nearest = 1000;
            for (int y = top - 1; y <= top + 1; ++y)
            {
                const auto arc = image.getPixelAt (centre.x, y);
                nearest = std::min (nearest, std::abs (arc.getRed() - uiPalette::accent.getRed()) + std::abs (arc.getGreen() - uiPalette::accent.getGreen())
                                                 + std::abs (arc.getBlue() - uiPalette::accent.getBlue()));
            }
            // A 1.2-pixel stroke (600 wide) covers no pixel whole.
            if (u >= 9.0f)
            {
                EXPECT_LE (nearest, 12) << size.editorWidth << " knob " << k;
            }
            const auto outside = image.getPixelAt (centre.x, top - juce::jmax (2, (int) (0.25f * u)));
            if (k == 2)
                EXPECT_NE (outside, uiPalette::face) << size.editorWidth;
            else
                EXPECT_EQ (outside, uiPalette::face) << size.editorWidth;
        }
    }
}

TEST_F (EditorPicturesTest, openNoisePickerAtTheDefaultSize)
{
    KnobBoard window;
    window.setSize (900, 300);
    NoisePicker picker (*shared, juce::ParameterID ("NoiseType", 100));
    picker.setBounds (651, 177, 122, 22);
    window.addAndMakeVisible (picker);
    qv::PopUp<SharedInterface> box (*shared, juce::ParameterID ("NoiseType", 100));
    box.setBounds (420, 40, 160, 22);
    window.addAndMakeVisible (box);

    auto& noise = *processor->getParameterState().getParameter ("NoiseType");
    noise.setValueNotifyingHost (noise.convertTo0to1 (3.0f));
    savePicture (window.createComponentSnapshot (window.getLocalBounds()), "noise-picker-closed.png");

    picker.mouseDown (mouseAt (picker, { 61.0f, 11.0f }));
    picker.mouseUp (mouseAt (picker, { 61.0f, 11.0f }));
    auto& view = *picker.popView;
    clockMs += 150.0;
    view.fadeAnimator.update();
    savePicture (window.createComponentSnapshot (window.getLocalBounds()), "noise-picker-fading.png");
    clockMs += 400.0;
    view.fadeAnimator.update();
    for (auto* item : view.items)
        item->highlightAnimator.update();
    const auto open = window.createComponentSnapshot (window.getLocalBounds());
    savePicture (open, "noise-picker-open.png");

    // Inside the panel between the items: the panel's ink. Outside it: the face, untouched.
    const auto grid = view.gridArea.toNearestInt();
    EXPECT_EQ (open.getPixelAt (grid.getX() + 2, grid.getY() + 2), uiPalette::ink);
    EXPECT_EQ (open.getPixelAt (20, 20), uiPalette::face);
    // The lit item's text has accent pixels; an unlit one has none.
    const auto countAccent = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = open.getPixelAt (x, y);
                count += c.getBlue() > c.getRed() + 60 && c.getGreen() > 90 ? 1 : 0;
            }
        return count;
    };
    EXPECT_GT (countAccent (view.items[3]->getBounds()), 20);
    EXPECT_EQ (countAccent (view.items[0]->getBounds()), 0);

    // With the glow off the panel has no shadow: the face right below it is untouched.
    const auto below = juce::Point<int> (grid.getCentreX(), grid.getBottom() + (int) shared->unit);
    EXPECT_NE (open.getPixelAt (below.x, below.y), uiPalette::face);
    processor->interfaceSettings().glowRenderer = false;
    const auto blursBefore = shared->blurRuns;
    const auto flat = window.createComponentSnapshot (window.getLocalBounds());
    EXPECT_EQ (shared->blurRuns, blursBefore);
    savePicture (flat, "noise-picker-open-noglow.png");
    EXPECT_EQ (flat.getPixelAt (below.x, below.y), uiPalette::face);
}
