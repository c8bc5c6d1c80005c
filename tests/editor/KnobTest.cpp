/*
 * Checks the knob's drawing at two levels. KnobPainter's geometry, caption and dial rules are
 * tested on hand-built KnobPaintInfo values. qv::Knob is tested on top of EditorFixture's
 * processor and shared interface: its slider setup, its parameter attachment, what is drawn for
 * each painter, mode and caption, the glow setting, and its cached layers. The cache tests count
 * the rebuilds of the body and whole layers and compare cached paints with paints done without
 * layers, allowing a few levels of blending difference.
 */
#include "EditorFixture.h"
#include "editor/Blur.h"
#include "editor/Knob.h"
#include "editor/KnobPainter.h"
#include "editor/UiPalette.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// The bounds are 1.8 widths tall. The angle interpolates linearly from the start angle 1.2π to the
// end angle 2.8π, so sliderPos 0.5 gives 2π, straight up.
qv::KnobPaintInfo infoFor (float width, float sliderPos, int mode)
{
    qv::KnobPaintInfo info;
    info.bounds = { 0.0f, 0.0f, width, width * 1.8f };
    info.rotaryStartAngle = qv::Knob::startAngle;
    info.rotaryEndAngle = qv::Knob::endAngle;
    info.sliderPos = sliderPos;
    info.angle = info.rotaryStartAngle + sliderPos * (info.rotaryEndAngle - info.rotaryStartAngle);
    info.mode = mode;
    info.label = "Drive";
    info.valueText = "42 %";
    info.colour = uiPalette::accent;
    return info;
}

// The largest channel difference between a cached paint of a 68 x 124 knob and the knob drawn
// afresh without its layers: layers blend, so the two may differ by rounding.
int worstDifferenceFromFresh (qv::Knob& knob, SharedInterface& shared, const juce::Image& cached)
{
    // The knob's own paint info with the layers removed, so the painter draws everything straight
    // into the image.
    auto info = knob.makePaintInfo();
    info.layers = nullptr;
    juce::Image direct (juce::Image::ARGB, 68, 124, true);
    {
        // Scoped so the Graphics is done with the image before its pixels are read.
        juce::Graphics g (direct);
        g.fillAll (uiPalette::face);
        KnobPainter::paintStandard (g, info, shared, true);
    }
    int worst = 0;
    for (int y = 0; y < 124; ++y)
        for (int x = 0; x < 68; ++x)
        {
            const auto a = cached.getPixelAt (x, y), b = direct.getPixelAt (x, y);
            // The worst difference is taken over red, green and blue; alpha is not compared.
            worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                std::abs (a.getBlue() - b.getBlue()) });
        }
    return worst;
}

using KnobTest = EditorFixture;
} // namespace

TEST (KnobGeometry, discArcsAndPointerFollowTheWidthAndUnit)
{
    const float u = 9.0f, w = 68.0f;
    const auto at = [&] (float pos, int mode) { return KnobPainter::geometry (infoFor (w, pos, mode), u); };

    const auto min = at (0.0f, 0);
    // At u = 9 the disc is inset 1.25 units on each side: 68 - 2 × 11.25 = 45.5. The radius fits
    // w/2 - u/2 = 34 - 4.5 = 29.5.
    EXPECT_EQ (min.disc, juce::Rectangle<float> (11.25f, 11.25f, 45.5f, 45.5f));
    EXPECT_FLOAT_EQ (min.radius, 29.5f);
    EXPECT_EQ (min.centre, juce::Point<float> (34.0f, 34.0f));
    EXPECT_EQ (min.caption, juce::Rectangle<float> (0.0f, 63.5f, 68.0f, 31.5f));
    // The track lies 0.75 units outside the disc.
    EXPECT_FLOAT_EQ (min.radius - min.disc.getWidth() * 0.5f, 0.75f * u);

    // The expected points fit x = 34 + r·sin a and y = 34 - r·cos a, with angles running clockwise
    // from straight up; sin(1.2π) = -sin(0.2π) puts the minimum at lower left.
    const struct { float pos; float angle; float px, py; } pointers[] = {
        { 0.0f, 1.2f * pi, 34.0f - 29.5f * std::sin (0.2f * pi), 34.0f + 29.5f * std::cos (0.2f * pi) }, // lower left
        { 0.5f, 2.0f * pi, 34.0f, 34.0f - 29.5f },                                                        // straight up
        { 1.0f, 2.8f * pi, 34.0f + 29.5f * std::sin (0.2f * pi), 34.0f + 29.5f * std::cos (0.2f * pi) }, // lower right
    };
    for (const auto& p : pointers)
    {
        const auto geo = at (p.pos, 0);
        EXPECT_NEAR (geo.arcTo, p.angle, 1.0e-5f);
        EXPECT_NEAR (geo.pointer.x, p.px, 1.0e-3f) << p.pos;
        EXPECT_NEAR (geo.pointer.y, p.py, 1.0e-3f) << p.pos;
    }

    // Mode 0 starts at the range's start, mode 2 at the top; each has a zero-length arc at rest.
    EXPECT_FLOAT_EQ (min.arcFrom, 1.2f * pi);
    EXPECT_EQ (min.arcFrom, min.arcTo);
    const auto centreBipolar = at (0.5f, 2);
    EXPECT_FLOAT_EQ (centreBipolar.arcFrom, 2.0f * pi);
    EXPECT_NEAR (centreBipolar.arcTo, centreBipolar.arcFrom, 1.0e-5f);
    // In mode 2 the arc runs from the top towards the value, so values below the centre end short
    // of 2π.
    EXPECT_LT (at (0.2f, 2).arcTo, 2.0f * pi); // anticlockwise below the centre
    EXPECT_GT (at (0.8f, 2).arcTo, 2.0f * pi);
}

TEST (KnobGeometry, narrowKnobsLoseTheirDiscThenTheirRadius)
{
    const float u = 10.0f;
    const struct { float width; float disc; float radius; } cases[] = {
        { 24.0f, 0.0f, 7.0f }, { 25.0f, 0.0f, 7.5f }, { 26.0f, 1.0f, 8.0f }, { 9.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // With u = 10 the cases fit a disc width of w - 2.5u and a radius of w/2 - u/2, both held
        // at 0 or above. Width 26 gives disc 1 and radius 8; width 25 gives disc 0 and radius 7.5;
        // width 9 would give radius -0.5, which becomes 0.
        const auto geo = KnobPainter::geometry (infoFor (c.width, 0.3f, 0), u);
        EXPECT_FLOAT_EQ (geo.disc.getWidth(), c.disc) << c.width;
        EXPECT_FLOAT_EQ (geo.radius, c.radius) << c.width;
    }
}

TEST (KnobGeometry, captionIsTheLowerCaseNameOrTheValueWhileHeld)
{
    const struct { const char* label; bool held; bool show; const char* expected; } cases[] = {
        { "Drive", false, true, "drive" },  { "Drive", true, true, "42 %" }, { "NoiseAmount", false, true, "noiseamount" },
        { "", false, true, "" },            { "", true, true, "" },          { "Drive", true, false, "" },
        { "Drive", false, false, "" },
    };
    for (const auto& c : cases)
    {
        auto info = infoFor (68.0f, 0.4f, 0);
        info.label = c.label;
        info.isMouseDown = c.held;
        // The caption is the lower-cased label, or the value text while the knob is held. It is
        // empty when captions are not shown, and an empty label stays empty even while held.
        EXPECT_EQ (KnobPainter::captionText (info, c.show), juce::String (c.expected)) << c.label << c.held << c.show;
    }
    EXPECT_TRUE (KnobPainter::drawsDial (0));
    EXPECT_TRUE (KnobPainter::drawsDial (2));
    for (int mode : { 1, 3, -1 })
        EXPECT_FALSE (KnobPainter::drawsDial (mode));
}

TEST_F (KnobTest, knobIsARotaryWithoutTextBoxNamedByItsParameter)
{
    qv::Knob knob (KnobPainter::createStandardPainter (*shared, true, {}), juce::ParameterID ("Drive", 100));
    EXPECT_EQ (knob.getComponentID(), "Drive");
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    const auto rotary = knob.getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.2f * pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.8f * pi);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (knob.mode, 0);
    EXPECT_EQ (knob.colour.getARGB(), 0xff4a9effu);

    // Through its attachment it shows the parameter's own text and returns to the default on a
    // double-click.
    knob.setName ("Drive");
    // The attachment ties the slider to the Drive parameter. From here the knob's value text and
    // its double-click value come from that parameter.
    juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor->getParameterState(), "Drive", knob);
    parameter ("Drive").setValueNotifyingHost (0.7f);
    knob.setValue (70.0, juce::sendNotificationSync);
    const auto info = knob.makePaintInfo();
    EXPECT_NEAR (info.sliderPos, 0.7f, 1.0e-5f);
    // The angle is the start angle plus 0.7 of the 1.6π sweep.
    EXPECT_NEAR (info.angle, 1.2f * pi + 0.7f * 1.6f * pi, 1.0e-5f);
    EXPECT_EQ (info.valueText, parameter ("Drive").getText (0.7f, 1024));
    EXPECT_EQ (info.label, "Drive");
    EXPECT_EQ (info.layers, &knob.layers);
    EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    EXPECT_NEAR (knob.getDoubleClickReturnValue(), 30.0, 1.0e-4);
}

namespace
{
juce::Image paintKnob (qv::Knob& knob, juce::Colour background = uiPalette::face)
{
    // paintEntireComponent goes through the knob's own paint path, so its layer caches are used
    // and counted exactly as on screen.
    juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    knob.paintEntireComponent (g, true);
    return image;
}

// Counts the pixels whose ARGB values differ at all, using a's size for both images.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace

TEST_F (KnobTest, whatIsDrawnDependsOnPainterModeAndCaption)
{
    qv::Knob plain ({}, juce::ParameterID ("Drive", 100));
    plain.setBounds (0, 0, 68, 124);
    juce::Image empty (juce::Image::ARGB, 68, 124, true);
    {
        juce::Graphics g (empty);
        g.fillAll (uiPalette::face);
    }
    // A knob with no painter draws nothing over the background.
    EXPECT_EQ (differingPixels (paintKnob (plain), empty), 0);

    qv::Knob knob (KnobPainter::createStandardPainter (*shared, true, {}), juce::ParameterID ("Drive", 100));
    knob.setBounds (0, 0, 68, 124);
    knob.setRange (0.0, 100.0);
    knob.setValue (50.0);
    knob.setLabel ("Drive");
    const auto full = paintKnob (knob);

    knob.setMode (1); // caption only: nothing above the caption's top
    const auto captionOnly = paintKnob (knob);
    // In mode 1 the top 60 rows, where the dial would be, stay plain face.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 68; ++x)
            ASSERT_EQ (captionOnly.getPixelAt (x, y), uiPalette::face) << x << "," << y;
    EXPECT_GT (differingPixels (captionOnly, empty), 50);

    knob.setMode (0);
    knob.setLabel ({});
    const auto noCaption = paintKnob (knob);
    // Without a label the bottom 34 rows, where the caption would be, stay plain face.
    for (int y = 90; y < 124; ++y)
        for (int x = 0; x < 68; ++x)
            ASSERT_EQ (noCaption.getPixelAt (x, y), uiPalette::face) << x << "," << y;
    EXPECT_GT (differingPixels (full, noCaption), 50);

    // Held, the caption reads the value instead.
    knob.setLabel ("Drive");
    knob.isMouseDown = true;
    EXPECT_GT (differingPixels (paintKnob (knob), full), 50);
}

TEST_F (KnobTest, glowSettingOffMeansNoBlurAndNoHaloAndTheRestUnchanged)
{
    qv::Knob knob (KnobPainter::createStandardPainter (*shared, true, {}), juce::ParameterID ("Drive", 100));
    knob.setBounds (0, 0, 68, 124);
    knob.setRange (0.0, 100.0);
    knob.setValue (100.0);
    knob.setKnobColour (uiPalette::accent);
    knob.setLabel ("Drive");

    const auto glowing = paintKnob (knob);
    processor->interfaceSettings().glowRenderer = false;
    const auto blursBefore = shared->blurRuns;
    const auto flat = paintKnob (knob);
    // With glow off, painting must not run the blur at all.
    EXPECT_EQ (shared->blurRuns, blursBefore);

    // At the top of the arc: the arc is accent in both; just outside it the halo only with glow.
    EXPECT_EQ (flat.getPixelAt (34, 4), uiPalette::accent);
    EXPECT_EQ (glowing.getPixelAt (34, 4), uiPalette::accent);
    EXPECT_EQ (flat.getPixelAt (34, 1), uiPalette::face);
    EXPECT_NE (glowing.getPixelAt (34, 1), uiPalette::face);
    // The halo pixel just outside the arc is tinted toward the accent colour, so its blue exceeds
    // its red.
    EXPECT_GT (glowing.getPixelAt (34, 1).getBlue(), glowing.getPixelAt (34, 1).getRed());
    // The disc's face is the same either way.
    EXPECT_EQ (flat.getPixelAt (34, 34), uiPalette::face);
    EXPECT_EQ (glowing.getPixelAt (34, 34), uiPalette::face);
}

TEST_F (KnobTest, cachedPaintsMatchFreshOnesAndRebuildOnlyOnChange)
{
    qv::Knob knob (KnobPainter::createStandardPainter (*shared, true, {}), juce::ParameterID ("Drive", 100));
    knob.setBounds (0, 0, 68, 124);
    knob.setRange (0.0, 100.0);
    knob.setValue (63.0);
    knob.setLabel ("Drive");

    const auto first = paintKnob (knob);
    const auto second = paintKnob (knob);
    // Two paints build the body layer only once, and the second paint is pixel-identical to the
    // first.
    EXPECT_EQ (knob.layers.body.rebuildCount(), 1);
    EXPECT_EQ (differingPixels (first, second), 0);

    // Drawn without the cache the knob looks the same, up to rounding where layers are blended.
    EXPECT_LE (worstDifferenceFromFresh (knob, *shared, first), 3);

    knob.setValue (20.0);
    paintKnob (knob);
    // A value change leaves the body layer alone. The unit, the glow setting and the size each
    // rebuild it once.
    EXPECT_EQ (knob.layers.body.rebuildCount(), 1);
    shared->unit = 10.0f;
    paintKnob (knob);
    EXPECT_EQ (knob.layers.body.rebuildCount(), 2);
    processor->interfaceSettings().glowRenderer = false;
    paintKnob (knob);
    EXPECT_EQ (knob.layers.body.rebuildCount(), 3);
    knob.setSize (80, 140);
    paintKnob (knob);
    EXPECT_EQ (knob.layers.body.rebuildCount(), 4);
}

TEST_F (KnobTest, finishedKnobIsKeptUntilWhatItShowsChanges)
{
    qv::Knob knob (KnobPainter::createStandardPainter (*shared, true, {}), juce::ParameterID ("Drive", 100));
    knob.setBounds (0, 0, 68, 124);
    knob.setRange (0.0, 100.0);
    knob.setValue (63.0);
    knob.setLabel ("Drive");

    // Each cached paint looks like the knob drawn afresh, up to rounding where layers blend.
    const auto matchesFresh = [&] (const juce::Image& cached) { return worstDifferenceFromFresh (knob, *shared, cached); };

    const auto first = paintKnob (knob);
    EXPECT_LE (matchesFresh (first), 3);
    const int made = knob.layers.whole.rebuildCount();
    EXPECT_EQ (differingPixels (paintKnob (knob), first), 0);
    EXPECT_EQ (knob.layers.whole.rebuildCount(), made);

    // Every change of what the knob shows is drawn at the next paint.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "value", [&] { knob.setValue (20.0); } },
        { "held: the caption shows the value", [&] { knob.isMouseDown = true; } },
        { "colour", [&] { knob.setKnobColour (uiPalette::accentWarm); } },
        { "unit", [&] { shared->unit = 10.0f; } },
        { "glow setting", [&] { processor->interfaceSettings().glowRenderer = false; } },
        { "size", [&] { knob.setSize (80, 140); } },
    };
    auto before = first;
    int count = made;
    // The whole layer is rebuilt exactly once after each change, and each new image differs from
    // the one before it.
    for (const auto& [what, change] : changes)
    {
        change();
        const auto after = paintKnob (knob);
        EXPECT_EQ (knob.layers.whole.rebuildCount(), ++count) << what;
        EXPECT_GT (differingPixels (before, after), 0) << what;
        // The fresh comparison is made only at 68 x 124, because worstDifferenceFromFresh draws at
        // that fixed size. The last change resizes the knob to 80 x 140.
        if (after.getBounds() == juce::Rectangle<int> (0, 0, 68, 124))
        {
            EXPECT_LE (matchesFresh (after), 3) << what;
        }
        before = after;
    }
}
