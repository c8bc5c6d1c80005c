// The about view: its texts, its buttons, the links it hands to the launcher, and its animator.
#include "EditorWindowFixture.h"

namespace
{
// Opens the editor and the about view, and records the links it hands out instead of launching
// them.
struct AboutViewTest : EditorWindowFixture
{
    AboutView& openAbout()
    {
        // Reuses an editor that is already open, so a second call does not open another.
        auto& e = editor != nullptr ? *editor : openEditor();
        e.getShared().linkOpener = [this] (const juce::String& link) { launched.add (link); };
        // The host name holds a space and the characters + % & #, which a mail query must escape.
        e.getShared().hostDescription = [] { return juce::String ("Host + 100% & more #1"); };
        click (*e.getButton ("ABOUT"));
        return *e.getAboutView();
    }

    juce::TextButton& button (AboutView& view, const juce::String& name)
    {
        // Finds a child by name and assumes it is a TextButton. A missing name throws.
        for (auto* c : view.getChildren())
            if (c->getName() == name)
                return *dynamic_cast<juce::TextButton*> (c);
        throw std::runtime_error ("missing");
    }

    juce::StringArray launched;
};
} // namespace

TEST_F (AboutViewTest, textsAreInOrderWithCrlfLineEnds)
{
    auto& view = openAbout();
    // Splitting on "\n" alone leaves each token ending in "\r", so a blank line appears as "\r".
    const auto credits = juce::StringArray::fromTokens (view.getCredits(), "\n", "");
    EXPECT_TRUE (view.getCredits().endsWith ("\r\n"));
    EXPECT_EQ (credits[0], "v1.0.0\r");
    EXPECT_EQ (credits[1], "\r");
    EXPECT_EQ (credits[2], "LoFi Tape Simulator\r");
    EXPECT_TRUE (credits[4].startsWith ("DSP: "));
    EXPECT_TRUE (credits[5].startsWith ("GUI: "));

    const auto info = view.getSystemInfo();
    const juce::StringArray expectedStarts { "Plugin Type: Undefined\r", "Host Name: Host + 100% & more #1\r", "\r", "Operating System: ",
                                             "Device Description: ", "CPU: " };
    const auto lines = juce::StringArray::fromTokens (info, "\n", "");
    for (int i = 0; i < expectedStarts.size(); ++i)
        EXPECT_TRUE (lines[i].startsWith (expectedStarts[i])) << lines[i];
    // The first "\r" sits right before the first "\n", so lines end in CRLF.
    EXPECT_EQ (info.indexOf ("\n") - 1, info.indexOf ("\r"));

    // The mail body is a header line, the system info, a blank line and a prompt, all with CRLF
    // ends.
    EXPECT_EQ (view.getMailBody(), "Plugin: Vellomar 1.0.0\r\n" + info + "\r\nYour problem, and the steps to recreate it, if possible:\r\n");
}

TEST_F (AboutViewTest, buttonsSitOnTheUnitGrid)
{
    auto& view = openAbout();
    // The three 36 by 36 buttons share the row at y = 225.
    EXPECT_EQ (button (view, "DISCORD").getBounds(), juce::Rectangle<int> (562, 225, 36, 36));
    EXPECT_EQ (button (view, "WEB").getBounds(), juce::Rectangle<int> (608, 225, 36, 36));
    EXPECT_EQ (button (view, "MAIL").getBounds(), juce::Rectangle<int> (652, 225, 36, 36));
}

TEST_F (AboutViewTest, linksReachTheLauncherAndTheMailBodyArrivesIntact)
{
    auto& view = openAbout();
    click (button (view, "WEB"));
    click (button (view, "DISCORD"));
    click (button (view, "MAIL"));
    ASSERT_EQ (launched.size(), 3);
    // Clicks are recorded in order: WEB first, then DISCORD, then MAIL.
    EXPECT_EQ (launched[0], "https://example.com/vellomar");
    EXPECT_EQ (launched[1], "https://example.com/vellomar/chat-invite");

    const auto& mail = launched[2];
    EXPECT_TRUE (mail.startsWith ("mailto:support@example.com?subject=Vellomar%20help&body=")) << mail;
    // Nothing in the body may split or end the query.
    const auto body = mail.fromFirstOccurrenceOf ("&body=", false, false);
    EXPECT_FALSE (body.containsAnyOf ("&#+ \r\n"));
    // Unescaping the query value must give back the body exactly.
    EXPECT_EQ (juce::URL::removeEscapeChars (body), view.getMailBody());
    EXPECT_TRUE (view.getMailBody().contains ("Host + 100% & more #1"));
}

TEST_F (AboutViewTest, aClickOutsideTheButtonsClosesTheView)
{
    auto& view = openAbout();
    view.mouseDown (mouseAt (view, { 100.0f, 100.0f }));
    // A click away from the buttons detaches the view, but the editor still returns it.
    EXPECT_EQ (view.getParentComponent(), nullptr);
    EXPECT_NE (editor->getAboutView(), nullptr); // still owned until the next click
}

TEST_F (AboutViewTest, animatorStepsOnlyWhileAnimationIsOn)
{
    auto& view = openAbout();
    auto& animator = *view.getAnimator();
    bool clicks = true, childClicks = true;
    animator.getInterceptsMouseClicks (clicks, childClicks);
    // The animator lets clicks through to the view beneath it.
    EXPECT_FALSE (clicks);
    // Its own timer may already have stepped it while the click's messages ran (slow builds).
    const float start = animator.getPhase();
    animator.step();
    const float phase = animator.getPhase();
    // Each step advances the phase by 0.045.
    EXPECT_FLOAT_EQ (phase - start, 0.045f);
    const auto cells = animator.getCells();
    // With animation off, steps must change neither the phase nor the cells.
    processor->interfaceSettings().animationPlayer = false;
    for (int i = 0; i < 10; ++i)
        animator.step();
    EXPECT_EQ (animator.getPhase(), phase);
    EXPECT_EQ (animator.getCells(), cells);
    processor->interfaceSettings().animationPlayer = true;
    for (int i = 0; i < 40; ++i)
        animator.step();
    EXPECT_NE (animator.getCells(), cells); // about 2 flips per step
}
