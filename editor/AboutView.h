#pragma once

#include "editor/AboutAnimator.h"
#include "editor/SharedInterface.h"
#include "plugin/ProductInfo.h"

#include <functional>
#include <memory>

// The about overlay: the product logo and credits over the animated hexagon field, and three
// buttons that open the web site, the community chat invitation and a support mail pre-filled
// with the system information. A click anywhere else closes it.
class AboutView : public juce::Component,
                  public juce::Button::Listener
{
public:
    explicit AboutView (SharedInterface& shared);
    ~AboutView() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    const juce::String& getCredits() const noexcept { return credits; }
    const juce::String& getSystemInfo() const noexcept { return systemInfo; }
    const juce::String& getMailBody() const noexcept { return mailBody; }
    AboutAnimator* getAnimator() const noexcept { return animator.get(); }

    // The addresses the buttons open; the mail link carries subject and body as parameters.
    static juce::String webLink();
    static juce::String chatLink();
    juce::String mailLink() const;

    static constexpr const char* version = ProductInfo::version;
    static constexpr const char* supportAddress = "support@example.com";

private:
    SharedInterface& shared;
    float unit = 9.0f;
    juce::Path logoPath;
    juce::String systemInfo;
    juce::String credits;
    juce::String mailBody;
    std::unique_ptr<juce::TextButton> webButton;
    std::unique_ptr<juce::TextButton> mailButton;
    std::unique_ptr<juce::TextButton> discordButton;
    std::unique_ptr<juce::Drawable> discordIcon;
    std::unique_ptr<juce::Drawable> mailIcon;
    std::unique_ptr<juce::Drawable> webIcon;
    std::unique_ptr<AboutAnimator> animator;

    JUCE_DECLARE_NON_COPYABLE (AboutView)
};
