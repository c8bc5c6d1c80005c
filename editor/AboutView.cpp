/*
 * Builds the about overlay's texts once in the constructor, places the three link buttons on a
 * grid scaled by the interface unit, and paints the logo, credits, system information and button
 * faces over the animated background. The buttons are fully transparent and serve only for
 * hit-testing and hover state; paintOverChildren draws their faces from isDown and isOver. Clicks
 * reach buttonClicked, which dispatches on the name each button gets in the constructor. A click
 * on the view itself removes it from its parent.
 */
#include "editor/AboutView.h"

#include "editor/Artwork.h"
#include "editor/Shadows.h"
#include "editor/UiPalette.h"

namespace
{
const juce::String crlf ("\r\n");

// Null when the drawing does not parse; paintOverChildren then draws the button without an icon.
std::unique_ptr<juce::Drawable> icon (Artwork::Item item)
{
    auto drawable = Artwork::create (item);
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, uiPalette::inkSecondary);
    return drawable;
}
} // namespace

juce::String AboutView::webLink() { return "https://example.com/vellomar"; }
juce::String AboutView::chatLink() { return "https://example.com/vellomar/chat-invite"; }

juce::String AboutView::mailLink() const
{
    // As parameters each value is percent-encoded whole: a '+', '&' or '#' in the system
    // information arrives as written.
    return juce::URL (juce::String ("mailto:") + supportAddress)
        .withParameter ("subject", "Vellomar help")
        .withParameter ("body", mailBody)
        .toString (true);
}

AboutView::AboutView (SharedInterface& sharedToUse)
    : shared (sharedToUse)
{
    // systemInfo must be complete before mailBody is built, because mailBody copies it.
    credits << "v" << version << crlf
            << crlf
            << "LoFi Tape Simulator" << crlf
            << crlf
            << "DSP: Ilse Marrow" << crlf
            << "GUI: Teodor Vane" << crlf
            << crlf
            << "Copyright 2026 Quorvane, Inc." << crlf
            << "Free software under the GNU GPL, version 3." << crlf;

    systemInfo << "Plugin Type: " << juce::AudioProcessor::getWrapperTypeDescription (shared.processor.wrapperType) << crlf
               << "Host Name: " << shared.describeHost() << crlf
               << crlf
               << "Operating System: " << juce::SystemStats::getOperatingSystemName() << crlf
               << "Device Description: " << juce::SystemStats::getDeviceDescription() << crlf
               << "CPU: " << juce::SystemStats::getCpuModel() << crlf;

    mailBody << "Plugin: " << "Vellomar" << " " << version << crlf
             << systemInfo
             << crlf
             << "Your problem, and the steps to recreate it, if possible:" << crlf;

    // The animator is added before the buttons, so the buttons lie above it and receive the
    // clicks.
    animator = std::make_unique<AboutAnimator> (shared);
    addAndMakeVisible (*animator);

    logoPath = Artwork::productLogoOutline();

    discordIcon = icon (Artwork::Item::chatIcon);
    mailIcon = icon (Artwork::Item::mailIcon);
    webIcon = icon (Artwork::Item::webIcon);

    // Each name here is the string buttonClicked compares against, so a rename must change both
    // places.
    const struct { std::unique_ptr<juce::TextButton>* button; const char* name; const char* tooltip; } buttons[] = {
        { &webButton, "WEB", "Opens a browser window to the Quorvane web site." },
        { &discordButton, "DISCORD", "Opens a browser with an invite to the Quorvane Discord server." },
        { &mailButton, "MAIL", "Opens an email, addressed to the Quorvane support address, pre-populated with system info." },
    };
    for (const auto& b : buttons)
    {
        auto& button = *b.button;
        button = std::make_unique<juce::TextButton>();
        addAndMakeVisible (*button);
        button->setName (b.name);
        button->setAlpha (0.0f);
        button->setTooltip (b.tooltip);
        button->addListener (this);
    }
}

AboutView::~AboutView() = default;

void AboutView::resized()
{
    // The unit is cached so that painting uses the value the layout was made with. With u = 10,
    // each button is a 40 px square at y = 250: the chat button at x = 625, web at 675, mail at
    // 725.
    unit = shared.unit;
    const float u = unit;
    animator->setBounds (getLocalBounds());
    const auto place = [u] (juce::Component& c, float x)
    { c.setBounds (juce::roundToInt (x * u), juce::roundToInt (25.0f * u), juce::roundToInt (4.0f * u), juce::roundToInt (4.0f * u)); };
    place (*discordButton, 62.5f);
    place (*webButton, 67.5f);
    place (*mailButton, 72.5f);
}

void AboutView::paint (juce::Graphics& g)
{
    g.fillAll (uiPalette::face);
}

void AboutView::paintOverChildren (juce::Graphics& g)
{
    const float u = unit;

    // The outline is empty when the logo fails to parse, and then nothing is drawn.
    if (! logoPath.isEmpty())
    {
        // A copy is scaled, so logoPath stays in drawing coordinates for the next paint.
        auto logo = logoPath;
        // The logo fits a 25 × 5 unit box with its aspect ratio kept.
        logo.applyTransform (logo.getTransformToScaleToFit ({ 62.5f * u, 4.0f * u, 25.0f * u, 5.0f * u }, true, juce::Justification::centred));
        const auto shadows = shared.shadows();
        shadows.drawDropShadow (g, logo, { uiPalette::ink.withAlpha ((juce::uint8) 0xCC), (int) u, {}, 0 });
        g.setColour (uiPalette::ink);
        g.fillPath (logo);
    }

    const auto rounded = [u] (float x, float y, float w, float h)
    { return juce::Rectangle<int> (juce::roundToInt (x * u), juce::roundToInt (y * u), juce::roundToInt (w * u), juce::roundToInt (h * u)); };

    g.setColour (uiPalette::inkSecondary);
    g.setFont (shared.getFont (EmbeddedFaces::Weight::light, 1.5f * u));
    g.drawFittedText (credits, rounded (62.5f, 8.0f, 30.0f, 30.0f), juce::Justification::topLeft, 50, 0.0f);

    // System information shows only when the height exceeds 0.4 of the width, pinned to the bottom
    // 10 units. At 1000 × 400 it is hidden, since 400 is not above 400.
    if ((float) getHeight() > 0.4f * (float) getWidth())
    {
        g.setFont (shared.getFont (EmbeddedFaces::Weight::light, 1.25f * u));
        const int top = getHeight() - juce::roundToInt (10.0f * u);
        g.drawFittedText (systemInfo, { juce::roundToInt (62.5f * u), top, juce::roundToInt (30.0f * u), juce::roundToInt (10.0f * u) },
                          juce::Justification::topLeft, 50, 0.0f);
    }

    const std::pair<juce::TextButton*, juce::Drawable*> buttons[] = {
        { webButton.get(), webIcon.get() }, { discordButton.get(), discordIcon.get() }, { mailButton.get(), mailIcon.get() }
    };
    for (const auto& [button, drawable] : buttons)
    {
        // Pressed beats hovered, which beats idle.
        g.setColour (button->isDown() ? uiPalette::accent
                                      : button->isOver() ? uiPalette::inkSecondary.withAlpha ((juce::uint8) 0xBF)
                                                         : uiPalette::inkSecondary.withAlpha ((juce::uint8) 0x80));
        const auto b = button->getBounds().toFloat();
        g.fillRoundedRectangle (b, 0.5f * u);
        if (drawable != nullptr)
        {
            // The icon is inset by one unit on each side, clamped at zero so a button smaller than
            // two units gives an empty box rather than a negative size.
            const auto inner = juce::Rectangle<float> (b.getX() + u, b.getY() + u, juce::jmax (0.0f, b.getWidth() - 2.0f * u), juce::jmax (0.0f, b.getHeight() - 2.0f * u));
            drawable->drawWithin (g, inner, juce::RectanglePlacement::centred, 1.0f);
        }
    }
}

void AboutView::mouseDown (const juce::MouseEvent&)
{
    // Only clicks outside the buttons land here. Removing the view detaches it without deleting
    // it.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void AboutView::buttonClicked (juce::Button* button)
{
    // Names not matched open nothing.
    const auto name = button->getName();
    if (name == "WEB")
        shared.openLink (webLink());
    else if (name == "DISCORD")
        shared.openLink (chatLink());
    else if (name == "MAIL")
        shared.openLink (mailLink());
}
