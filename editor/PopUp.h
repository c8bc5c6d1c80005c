#pragma once

#include "editor/ChoiceFollower.h"
#include "editor/PopView.h"
#include "editor/UiPalette.h"

#include <memory>

namespace qv
{
// A choice parameter as a one-line box: the current choice in lower case between two dots.
// A dot steps to the previous or next choice, wrapping round; anywhere else opens the pop-up
// view over the whole window. The press that opened the view keeps coming to the box, so the
// box hands its drag and release on to the view: press, drag to an item, release chooses it; a
// plain click leaves the view open for a second click. The box follows its parameter
// (ChoiceFollower).
template <typename SharedInterface>
class PopUp : public juce::Component,
              public ChoiceFollower
{
public:
    PopUp (SharedInterface& sharedToUse, const juce::ParameterID& parameter)
        : ChoiceFollower (sharedToUse.apvts, parameter), shared (sharedToUse)
    {
        setComponentID (parameterId.getParamID());
    }

    // The dots' hit areas follow the layout, so a press finds them before the first paint.
    void resized() override
    {
        unit = shared.unit;
        const float u = unit, w = (float) getWidth(), inset = dotInset() * u;
        leftArrowArea = { inset, 0.125f * u, 2.0f * u, 2.0f * u };
        rightArrowArea = { w - inset - 2.0f * u, 0.125f * u, 2.0f * u, 2.0f * u };
    }

    void paint (juce::Graphics& g) override
    {
        const float u = unit, w = (float) getWidth();
        const auto box = juce::Rectangle<float> (2.0f * u, 0.2f * u, juce::jmax (0.0f, w - 4.0f * u), 1.85f * u);
        g.setColour (uiPalette::ink.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (box, 0.5f * u);
        g.setColour (uiPalette::outline);
        g.drawRoundedRectangle (box, 0.5f * u, 0.1f * u);

        g.setColour (isMouseButtonDown() ? uiPalette::face : uiPalette::outline);
        g.fillEllipse (0.75f * u, 0.875f * u, 0.5f * u, 0.5f * u);
        g.fillEllipse (w - 1.25f * u, 0.875f * u, 0.5f * u, 0.5f * u);

        paintChoiceText (g, textColour);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        const auto p = e.getPosition();
        if (PopView<SharedInterface>::contains (leftArrowArea, p))
            stepChoice (-1);
        else if (PopView<SharedInterface>::contains (rightArrowArea, p))
            stepChoice (+1);
        else
        {
            openPopView();
            pressOpenedView = true;
            dragReachedView = false;
        }
        repaint();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        auto* view = viewOfThisPress();
        if (view == nullptr)
            return;
        // A tremor of the hand during a click is not a drag.
        if (! dragReachedView && e.getDistanceFromDragStart() <= dragThreshold)
            return;
        dragReachedView = true;
        view->chooseAt (view->getLocalPoint (this, e.getPosition()));
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        if (auto* view = viewOfThisPress(); view != nullptr && dragReachedView)
            view->close();
        pressOpenedView = false;
        dragReachedView = false;
        repaint();
    }

    // Moves delta choices on, wrapping round at either end.
    void stepChoice (int delta)
    {
        const int count = choices.size();
        if (count == 0)
            return;
        int next = index + delta;
        if (next < 0)
            next = count - 1;
        if (next >= count)
            next = 0;

        if (isBound)
        {
            setParameterIndex (next);
            return;
        }

        index = next;
        repaint();
        if (onChange)
            onChange (next);
    }

    // The text at index in lower case (empty out of range).
    juce::String currentText() const
    {
        return juce::isPositiveAndBelow (index, choices.size()) ? choices[index].toLowerCase() : juce::String();
    }

    static constexpr int dragThreshold = 4; // pixels

    SharedInterface& shared;
    juce::Colour textColour = uiPalette::face;
    std::unique_ptr<PopView<SharedInterface>> popView;
    std::function<void (int)> onChange;
    float unit = 9.0f;
    float popViewTextScale = 0.0f;
    juce::Rectangle<float> leftArrowArea;
    juce::Rectangle<float> rightArrowArea;

protected:
    // How far the dots' hit areas sit in from the box's ends, in units.
    virtual float dotInset() const noexcept { return 0.0f; }

    // Opens a new view over the top-level component, replacing any earlier one, fading in.
    void openPopView()
    {
        popView = std::make_unique<PopView<SharedInterface>> (shared, parameterId, this, popViewTextScale);
        auto* top = getTopLevelComponent();
        top->addAndMakeVisible (popView.get());
        popView->setBounds (top->getLocalBounds());
        popView->toFront (false);
        popView->setAlpha (0.0f);
        popView->alphaTo (1.0f);
        top->repaint();
    }

    void paintChoiceText (juce::Graphics& g, juce::Colour colour)
    {
        g.setColour (colour);
        g.setFont (shared.getFont (EmbeddedFaces::Weight::regular, 1.25f * shared.unit));
        g.drawText (currentText(), juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), 2.25f * unit),
                    juce::Justification::centred, true);
    }

private:
    // The view the current press opened, while it is still open.
    PopView<SharedInterface>* viewOfThisPress() const
    {
        return pressOpenedView && popView != nullptr && popView->getParentComponent() != nullptr ? popView.get() : nullptr;
    }

    void indexShown() override { repaint(); }

    bool pressOpenedView = false;
    bool dragReachedView = false;

    JUCE_DECLARE_NON_COPYABLE (PopUp)
};
} // namespace qv
