/*
 * These tests cover the editor's shared context, built fresh by EditorFixture for each test. It
 * picks fonts by style number and clamps their height. It holds the embedded Dosis faces, the
 * palette, the lists that own slider and button attachments, and an optional desktop tooltip
 * window. The last test takes things down in the editor's own order: attachments first, then the
 * controls, then the context. It then checks that touching the parameter afterwards reaches
 * nothing that was deleted.
 */
#include "EditorFixture.h"
#include "presets/EmbeddedFaces.h"
#include "editor/Knob.h"
#include "editor/UiPalette.h"

namespace
{
using SharedInterfaceTest = EditorFixture;
} // namespace

TEST_F (SharedInterfaceTest, fontStyleNumbersPickTheirFace)
{
    // Member pointers let one loop check every style. Styles 7 and -1 lie outside 0–3 and are
    // expected to fall back to the Regular face.
    const struct { int style; juce::Typeface::Ptr SharedInterface::* face; } cases[] = {
        { 0, &SharedInterface::typefaceUltralight }, { 1, &SharedInterface::typefaceLight },
        { 2, &SharedInterface::typefaceRegular },    { 3, &SharedInterface::typefaceSemibold },
        { 7, &SharedInterface::typefaceRegular },    { -1, &SharedInterface::typefaceRegular },
    };
    for (const auto& c : cases)
    {
        const auto font = shared->getFont (c.style, 14.0f);
        // A null face fails here first, so the identity check below cannot pass just because both
        // pointers are null.
        ASSERT_NE ((*shared).*c.face, nullptr) << c.style;
        EXPECT_EQ (font.getTypefacePtr().get(), ((*shared).*c.face).get()) << "style " << c.style;
    }
}

TEST_F (SharedInterfaceTest, fontHeightsAreKeptWithinOneToAThousand)
{
    // The height is clamped to [1, 1000]. For example, 0.5 and -3 become 1, and 5000 becomes 1000,
    // while both limits pass unchanged.
    const struct { float asked, expected; } cases[] = { { 0.5f, 1.0f }, { 14.25f, 14.25f }, { 5000.0f, 1000.0f },
                                                        { -3.0f, 1.0f }, { 1000.0f, 1000.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (shared->getFont (2, c.asked).getHeight(), c.expected) << c.asked;
}

TEST_F (SharedInterfaceTest, facesComeFromTheEmbeddedDosisData)
{
    // Four distinct faces of one family, told apart by style, none of them the system default.
    const juce::Typeface::Ptr faces[] = { shared->typefaceUltralight, shared->typefaceLight, shared->typefaceRegular,
                                          shared->typefaceSemibold, EmbeddedFaces::create (EmbeddedFaces::Weight::bold) };
    juce::StringArray styles;
    for (const auto& face : faces)
    {
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), "Dosis");
        styles.addIfNotAlreadyThere (face->getStyle());
    }
    // addIfNotAlreadyThere drops repeats, so five entries means the four member faces and the bold
    // face all report different style names.
    EXPECT_EQ (styles.size(), 5) << styles.joinIntoString (", ");

    // Heavier faces cover more ink for the same text.
    auto inkOf = [this] (int style)
    {
        juce::Path path;
        juce::GlyphArrangement glyphs;
        // The text sits on a baseline at y = 0, so its glyphs lie above zero. The 45-pixel
        // translation below moves them into the 60-pixel-high image.
        glyphs.addLineOfText (shared->getFont (style, 40.0f), "drive", 0.0f, 0.0f);
        glyphs.createPath (path);
        // A single-channel image cleared to zero, so the only alpha comes from the filled glyphs.
        juce::Image image (juce::Image::SingleChannel, 200, 60, true);
        juce::Graphics g (image);
        g.fillPath (path, juce::AffineTransform::translation (0.0f, 45.0f));
        double sum = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x)
                sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };
    EXPECT_LT (inkOf (0), inkOf (1));
    EXPECT_LT (inkOf (1), inkOf (2));
    EXPECT_LT (inkOf (2), inkOf (3));
}

TEST_F (SharedInterfaceTest, startsWithNineUnitsAndNothingAttached)
{
    EXPECT_EQ (shared->unit, 9.0f);
    EXPECT_TRUE (shared->sliderAttachments.isEmpty());
    EXPECT_TRUE (shared->buttonAttachments.isEmpty());
    EXPECT_EQ (shared->tooltipWindow, nullptr);
}

TEST_F (SharedInterfaceTest, paletteHoldsTheSixOpaqueColours)
{
    const struct { juce::Colour colour; juce::uint32 argb; } cases[] = {
        { uiPalette::ink, 0xff1c1f23 }, { uiPalette::inkSecondary, 0xff3a3f44 }, { uiPalette::outline, 0xff5b6166 },
        { uiPalette::face, 0xffadadbb }, { uiPalette::accent, 0xff1798b5 }, { uiPalette::accentWarm, 0xffff7e50 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb);
}

TEST_F (SharedInterfaceTest, twoButtonAttachmentsForOneParameterBothFollowIt)
{
    juce::ToggleButton first, second;
    auto* a = shared->attachButton ("Gated", first);
    auto* b = shared->attachButton ("Gated", second);
    // Two attachments to one parameter are both kept: nothing merges them by parameter name.
    ASSERT_EQ (shared->buttonAttachments.size(), 2);
    EXPECT_NE (a, b);

    // The checks follow straight away, with no message pumping, so the new value must reach both
    // buttons at once.
    parameter ("Gated").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (first.getToggleState());
    EXPECT_TRUE (second.getToggleState());
    parameter ("Gated").setValueNotifyingHost (0.0f);
    EXPECT_FALSE (first.getToggleState());
    EXPECT_FALSE (second.getToggleState());

    // And the button drives the parameter through its attachment.
    second.setToggleState (true, juce::sendNotificationSync);
    // sendNotificationSync updates the parameter before this check, and the first button follows
    // through its own attachment.
    EXPECT_EQ (parameter ("Gated").getValue(), 1.0f);
    EXPECT_TRUE (first.getToggleState());

    // As the editor does: no attachment outlives its button.
    shared->buttonAttachments.clear();
}

TEST_F (SharedInterfaceTest, tooltipWindowComesAndGoesWithTheSetting)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the tooltip window needs a display";
    shared->setTooltipsShown (true);
    auto* window = shared->tooltipWindow.get();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getParentComponent(), nullptr);
    // A second request while the tips are already shown keeps the same window rather than building
    // a new one.
    shared->setTooltipsShown (true);
    EXPECT_EQ (shared->tooltipWindow.get(), window);
    shared->setTooltipsShown (false);
    EXPECT_EQ (shared->tooltipWindow, nullptr);
}

TEST_F (SharedInterfaceTest, closingMidDragWithATooltipShowingTouchesNothingDeleted)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the tooltip window needs a display";

    // The editor's order: attachments first, then the controls, then this context.
    auto parent = std::make_unique<juce::Component>();
    parent->setSize (300, 300);
    auto knob = std::make_unique<qv::Knob> (qv::Knob::Painter(), juce::ParameterID ("Drive", 100));
    knob->setBounds (10, 10, 68, 124);
    parent->addAndMakeVisible (*knob);
    shared->sliderAttachments.add (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor->getParameterState(), "Drive", *knob));
    juce::ToggleButton gatedButton;
    parent->addAndMakeVisible (gatedButton);
    shared->attachButton ("Gated", gatedButton);
    shared->setTooltipsShown (true);
    // displayTip puts a tip on screen now, so the teardown below happens while a tip is visible.
    shared->tooltipWindow->displayTip ({ 20, 20 }, "Drive: cassette saturation amount");

    int gestures = 0;
    // The listener counts only gesture starts, so the count shows how many gestures the drag
    // opened.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (int& c) : count (c) {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { count += starting ? 1 : 0; }
        int& count;
    } counter (gestures);
    parameter ("Drive").addListener (&counter);

    knob->mouseDown (mouseAt (*knob, { 34.0f, 34.0f }));
    // The mouse goes down at the knob's centre column, 34 of its 68 pixels, and drags 24 pixels
    // up. The test expects this to raise Drive above 0.3 and to leave the knob holding the mouse.
    knob->mouseDrag (mouseAt (*knob, { 34.0f, 10.0f }, { 34.0f, 34.0f }, true));
    EXPECT_EQ (gestures, 1);
    EXPECT_TRUE (knob->isMouseDown);
    EXPECT_GT (parameter ("Drive").getValue(), 0.3f);

    // Attachments go before the knob and button they watch, so none is left pointing at a deleted
    // control.
    while (! shared->sliderAttachments.isEmpty())
        shared->sliderAttachments.removeLast();
    while (! shared->buttonAttachments.isEmpty())
        shared->buttonAttachments.removeLast();
    knob.reset();
    parent.reset();
    shared.reset();
    parameter ("Drive").removeListener (&counter);
    // This change comes after teardown, so it would reach any listener that a destroyed attachment
    // left registered.
    parameter ("Drive").setValueNotifyingHost (0.1f);

    // JUCE's attachment does not end the host's gesture when it goes mid-drag; the drag's owner
    // is gone, so end it here as a host would see the window close.
    parameter ("Drive").endChangeGesture();
}
