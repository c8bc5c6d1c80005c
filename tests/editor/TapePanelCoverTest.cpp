// The tape panel over the editor's face: nothing it overlaps peeks out past its card, and all
// of it comes back when the panel closes.
#include "common/PictureFile.h"
#include "EditorWindowFixture.h"
#include "editor/UiPalette.h"

namespace
{
using TapePanelCoverTest = EditorWindowFixture;

// The darkest pixel of an area: a knob's outline and arc are drawn opaque in ink, while the
// level display's cell outlines stay faint.
int darkestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int darkest = 255;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            darkest = juce::jmin (darkest, (int) juce::jmin (c.getRed(), c.getGreen(), c.getBlue()));
        }
    return darkest;
}
} // namespace

TEST_F (TapePanelCoverTest, noKnobPeeksOutPastTheCardAndAllReturnWhenItCloses)
{
    auto& e = openEditor();
    processor->interfaceSettings().glowRenderer = true;
    for (int width : { 900, 1800, 600 })
    {
        e.setSize (width, width / 3);
        const float u = e.getUnit();
        click (*e.getButton ("TAPE"));
        auto& panel = *e.getTapePanel();
        ASSERT_TRUE (panel.isVisible());
        const auto card = panel.getCardArea() + panel.getPosition().toFloat();

        // A strip 2u wide along the card's right edge, from the card's top to the window's
        // bottom: the NoiseAmount and Width dials reach into it.
        const auto strip = juce::Rectangle<float> (card.getRight() + 1.0f, card.getY(), 2.0f * u, (float) e.getHeight() - card.getY())
                               .getSmallestIntegerContainer();
        savePicture (e.createComponentSnapshot (e.getLocalBounds()), "tape-panel-" + juce::String (width) + ".png");
        // Checked without the glow, whose card shadow darkens the strip on its own.
        processor->interfaceSettings().glowRenderer = false;
        const auto shot = e.createComponentSnapshot (e.getLocalBounds());
        processor->interfaceSettings().glowRenderer = true;
        EXPECT_GT (darkestIn (shot, strip), 0x60) << width << ": a dial shows past the card's right edge";
        // Below the card as well, under the Tone, Time and Feedback captions.
        const auto below = juce::Rectangle<float> (card.getX(), card.getBottom() + 1.0f, card.getWidth(), u).getSmallestIntegerContainer();
        EXPECT_GT (darkestIn (shot, below), 0x60) << width;

        for (int k = 0; k < 7; ++k)
        {
            auto* knob = e.getKnob (k);
            if (knob->getBounds().toFloat().intersects (card))
                EXPECT_FALSE (knob->isVisible()) << width << " knob " << k;
            else
                EXPECT_TRUE (knob->isVisible()) << width << " knob " << k;
        }

        // Closed by a click on the background: every knob is back where it was.
        e.mouseDown (mouseAt (e, { 2.0f * u, (float) e.getHeight() - 2.0f * u }));
        ASSERT_FALSE (panel.isVisible());
        for (int k = 0; k < 7; ++k)
            EXPECT_TRUE (e.getKnob (k)->isVisible()) << width << " knob " << k;
    }

    // Closed with TAPE itself, and resized while open: the cover follows the panel.
    e.setSize (900, 300);
    click (*e.getButton ("TAPE"));
    e.setSize (1200, 400);
    const auto card = e.getTapePanel()->getCardArea() + e.getTapePanel()->getPosition().toFloat();
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (e.getKnob (k)->isVisible(), ! e.getKnob (k)->getBounds().toFloat().intersects (card)) << k;
    click (*e.getButton ("TAPE"));
    EXPECT_FALSE (e.getTapePanel()->isVisible());
    for (int k = 0; k < 7; ++k)
        EXPECT_TRUE (e.getKnob (k)->isVisible()) << k;
}
