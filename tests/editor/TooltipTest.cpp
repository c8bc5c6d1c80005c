// Tooltips in the editor on screen: a hover before any click shows the tip (our process never
// had the keyboard focus, as inside a host), drawn in the product's face and palette, light on
// dark over the browser, at the window's scale.
// The browser first: Xlib, which the fixture includes, defines KeyPress as a macro.
#include "presets/qv_PresetManager.h"

#include "common/PictureFile.h"
#include "EditorWindowFixture.h"
#include "editor/HoverTooltipWindow.h"
#include "editor/UiPalette.h"

#include <thread>

namespace
{
struct TooltipTest : EditorWindowFixture
{
    VellomarAudioProcessorEditor& openOnScreen (int width)
    {
        processor->interfaceSettings().toolTips = true;
        auto& e = openEditor();
        e.setSize (width, width / 3);
        e.addToDesktop (0);
        e.setVisible (true);
        return e;
    }

    // The mouse resting at p (editor coordinates), no button held, as the X11 loop reports it.
    void hover (juce::Point<int> p)
    {
        juce::ModifierKeys::currentModifiers = {};
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), {},
                                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                             juce::Time::currentTimeMillis());
    }

    // Runs the message loop for up to two seconds (the tip waits 700 ms) until a tip shows.
    juce::TooltipWindow* waitForTip()
    {
        auto* window = editor->getShared().tooltipWindow.get();
        for (int i = 0; i < 200 && window != nullptr && ! window->isVisible(); ++i)
        {
            pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return window != nullptr && window->isVisible() ? window : nullptr;
    }

    juce::Point<int> centreOf (juce::Component& c) { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()); }
};

// The darkest channel of any pixel.
int darkestIn (const juce::Image& image)
{
    int darkest = 255;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            darkest = juce::jmin (darkest, (int) juce::jmin (c.getRed(), c.getGreen(), c.getBlue()));
        }
    return darkest;
}

// The share of the picture's pixels that are exactly colour.
float shareOf (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y) == colour ? 1 : 0;
    return (float) count / (float) juce::jmax (1, image.getWidth() * image.getHeight());
}
} // namespace

TEST_F (TooltipTest, aHoverBeforeAnyClickShowsTheTipInTheProductsLookAtEverySize)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ASSERT_FALSE (juce::Process::isForegroundProcess()) << "the test needs a window that never had the focus";

    for (int width : { 900, 1800, 600 })
    {
        auto& e = openOnScreen (width);
        auto* knob = e.getKnob (0);
        hover (centreOf (*knob) + juce::Point<int> (3, 0));
        hover (centreOf (*knob));
        auto* tip = waitForTip();
        ASSERT_NE (tip, nullptr) << width << ": no tip after a hover";
        ASSERT_NE (dynamic_cast<HoverTooltipWindow*> (tip), nullptr);

        // Dark text on the face colour, in the product's Regular face at the window's scale.
        const auto& look = static_cast<HoverTooltipWindow*> (tip)->getLook();
        EXPECT_FALSE (look.isDark());
        EXPECT_EQ (look.tipFont().getTypefaceName(), e.getShared().getFont (2, 10.0f).getTypefaceName());
        EXPECT_FLOAT_EQ (look.tipFont().getHeight(), juce::jmax (12.0f, 1.3f * e.getUnit()));
        const auto picture = tip->createComponentSnapshot (tip->getLocalBounds());
        savePicture (picture, "tooltip-" + juce::String (width) + ".png");
        EXPECT_GT (shareOf (picture, uiPalette::face), 0.6f) << width;
        EXPECT_LT (darkestIn (picture), 0x40) << width << ": no dark text";
        // The window is at least a line of that face high.
        EXPECT_GE ((float) tip->getHeight(), look.tipFont().getHeight()) << width;
        // With the editor behind it, where it stands beside a real pointer, to be looked at.
        auto shot = e.createComponentSnapshot (e.getLocalBounds());
        {
            juce::Graphics g (shot);
            const auto at = centreOf (*knob) + juce::Point<int> (24, 6);
            g.drawImageAt (picture, at.x, at.y);
        }
        savePicture (shot, "tooltip-editor-" + juce::String (width) + ".png");
        closeEditor();
    }
}

TEST_F (TooltipTest, overTheBrowserTheTipIsLightOnDark)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto& e = openOnScreen (900);
    auto& browser = *e.getPresetBrowser();
    browser.showBrowser (true);
    pumpMessages();
    juce::Component* action = nullptr;
    for (auto* c : browser.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getTooltip().isNotEmpty() && b->isVisible())
        {
            action = b;
            break;
        }
    ASSERT_NE (action, nullptr);
    hover (centreOf (*action) + juce::Point<int> (2, 0));
    hover (centreOf (*action));
    auto* tip = waitForTip();
    ASSERT_NE (tip, nullptr) << "no tip over the browser";
    const auto& look = static_cast<HoverTooltipWindow*> (tip)->getLook();
    EXPECT_TRUE (look.isDark());
    const auto picture = tip->createComponentSnapshot (tip->getLocalBounds());
    savePicture (picture, "tooltip-browser-900.png");
    EXPECT_GT (shareOf (picture, juce::Colour (0xff111111)), 0.6f);
    EXPECT_EQ (shareOf (picture, uiPalette::face), 0.0f);
}
