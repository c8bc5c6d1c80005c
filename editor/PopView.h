/*
 * Lays out a parameter's choices as a grid over the parent window and lets one press, drag and
 * release pick one of them. The constructor builds one PopViewItem per choice and tags each with
 * its index as component ID. resized sizes every item from the widest choice text and the parent's
 * height, starts the grid at the owner box's position and clamps it inside the window; paint draws
 * the dark panel behind that grid. Presses and drags go through chooseAt, which lights the item
 * under the pointer and writes its index to the parameter, and mouseUp removes the view from its
 * parent.
 */
#pragma once

#include "editor/Animator.h"
#include "editor/ChoiceFollower.h"
#include "editor/PopViewItem.h"
#include "editor/Shadows.h"
#include "editor/UiPalette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>

namespace qv
{
template <typename SharedInterface> class PopUp;

// The panel a choice box opens over the whole window: every choice in a grid of columns, the
// current one lit. Pressing or dragging over an item chooses it; releasing closes the panel.
// The panel follows its parameter (ChoiceFollower).
template <typename SharedInterface>
class PopView : public juce::Component,
                public ChoiceFollower
{
public:
    // A text scale of zero or below keeps the default of 1.5.
    PopView (SharedInterface& sharedToUse, const juce::ParameterID& parameter, PopUp<SharedInterface>* ownerBox, float textScaleToUse)
        : ChoiceFollower (sharedToUse.apvts, parameter), shared (sharedToUse), owner (ownerBox)
    {
        if (textScaleToUse > 0.0f)
            textScale = textScaleToUse;
        createItems();
    }

    // Each item's component ID is its choice index as text, and chooseAt and indexShown read it
    // back with getIntValue, so the IDs must stay plain integers. Only the item at the current
    // index starts fading in.
    void createItems()
    {
        for (int i = 0; i < choices.size(); ++i)
        {
            auto* item = items.add (std::make_unique<PopViewItem<SharedInterface>> (shared));
            item->text = choices[i].toLowerCase();
            item->textScale = textScale;
            item->highlightColour = uiPalette::accent;
            item->setComponentID (juce::String (i));
            if (i == index)
                item->alphaTo (1.0f);
            addAndMakeVisible (item);
        }
    }

    // Fades the whole view towards target alpha over 300 ms.
    void alphaTo (float target)
    {
        // Starting from the current level lets a fade reverse midway without a jump.
        fadeFrom = fadeLevel;
        fadeTo = target;
        fadeAnimator.start ([this] (float t)
        {
            fadeLevel = fadeFrom + (fadeTo - fadeFrom) * t;
            setAlpha (fadeLevel);
            repaint();
        });
    }

    void resized() override
    {
        unit = shared.unit;
        const float u = unit;
        const int wholeUnit = (int) u;
        shadow = { uiPalette::ink, wholeUnit, { 0, wholeUnit / 2 }, 0 };

        const float itemHeight = 2.25f * u;
        const auto font = shared.getFont (EmbeddedFaces::Weight::light, textScale * u);
        float widest = 0.0f;
        for (const auto& choice : choices)
            widest = juce::jmax (widest, font.getStringWidthFloat (choice.toLowerCase()));
        // One unit of padding on each side of the widest choice; every item gets this same width.
        const float itemWidth = widest + 2.0f * u;

        const auto* top = getParentComponent() != nullptr ? getParentComponent() : static_cast<juce::Component*> (this);
        const float height = (float) top->getHeight(), width = (float) top->getWidth();
        const int n = choices.size();
        // The row count is fitted to the parent's height less three units, never below one.
        // Example: height 200, u 10, item height 22.5: (200 − 30) / 22.5 = 7.5, so 7 rows fit; 10
        // choices need ceil(10 / 7) = 2 columns, and spreading them evenly gives ceil(10 / 2) = 5
        // rows.
        const int rowsThatFit = juce::jmax (1, (int) ((height - 3.0f * u) / itemHeight));
        const int columns = n > 0 ? (n + rowsThatFit - 1) / rowsThatFit : 0;
        const int rows = columns > 0 ? (n + columns - 1) / columns : 0;

        juce::Point<float> origin;
        // The grid starts at the owner box's top-left, converted into the parent's coordinates;
        // without owner or parent it starts at 0, 0 and only the clamps below move it.
        if (owner != nullptr && getParentComponent() != nullptr)
            origin = getParentComponent()->getLocalPoint (owner, juce::Point<int>()).toFloat();

        auto grid = juce::Rectangle<float> (origin.x, origin.y, (float) columns * itemWidth, (float) rows * itemHeight);
        const float inset = 1.5f * u;
        // Each axis keeps 1.5 units from the window edges; the far edge is checked first, so a
        // grid larger than the window ends up pinned to the top or left inset.
        if (grid.getBottom() > height - inset)
            grid.setY (height - inset - grid.getHeight());
        if (grid.getY() < inset)
            grid.setY (inset);
        if (grid.getRight() > width - inset)
            grid.setX (width - inset - grid.getWidth());
        if (grid.getX() < inset)
            grid.setX (inset);
        gridArea = grid;

        for (int k = 0; k < items.size(); ++k)
        {
            // Items fill column by column: with 5 rows, item 7 goes to column 1, row 2.
            const int column = rows > 0 ? k / rows : 0, row = rows > 0 ? k % rows : 0;
            items[k]->setBounds (juce::roundToInt (grid.getX() + (float) column * itemWidth),
                                 juce::roundToInt (grid.getY() + (float) row * itemHeight),
                                 juce::roundToInt (itemWidth), juce::roundToInt (itemHeight));
        }
    }

    void paint (juce::Graphics& g) override
    {
        const float u = unit;
        juce::Path panel;
        // The panel reaches half a unit beyond the grid on every side; sizes are kept non-negative
        // so an empty grid still gives a valid path.
        panel.addRoundedRectangle (gridArea.getX() - 0.5f * u, gridArea.getY() - 0.5f * u,
                                   juce::jmax (0.0f, gridArea.getWidth() + u), juce::jmax (0.0f, gridArea.getHeight() + u), 0.5f * u);

        const auto shadows = shared.shadows();
        if (shadows.isOn())
        {
            // The key holds the grid's geometry and the unit, so the cached shadow mask belongs to
            // the current layout; the lambda builds it from the panel path.
            const LayerKey key { gridArea.getX(), gridArea.getY(), gridArea.getWidth(), gridArea.getHeight(), u };
            shadowMask.get (key, Shadows::pixelScaleOf (g), [&] (float pixelScale)
            {
                return shadows.makeDropMask (panel, shadow.radius, shadow.spread, pixelScale);
            }).draw (g, shadow.colour, shadow.offset);
        }

        g.setColour (uiPalette::ink);
        g.fillPath (panel);
        g.setColour (uiPalette::outline.withAlpha ((juce::uint8) 0x80));
        g.strokePath (panel, { 0.1f * u, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded });
    }

    void mouseDown (const juce::MouseEvent& e) override { chooseAt (e.getPosition()); }
    void mouseDrag (const juce::MouseEvent& e) override { chooseAt (e.getPosition()); }

    void mouseUp (const juce::MouseEvent&) override { close(); }

    // Closes at once, without fading.
    void close()
    {
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }

    // Lights the item under p and chooses it; the parameter changes (one gesture) only when the
    // item differs from the current choice.
    void chooseAt (juce::Point<int> p)
    {
        // A press outside the grid changes neither the highlights nor the choice.
        if (! contains (gridArea, p))
            return;

        for (auto* item : items)
        {
            // contains counts right and bottom edges as outside, so a point on the edge two
            // neighbouring items share matches only the lower or right one.
            if (! contains (item->getBounds().toFloat(), p))
            {
                item->alphaTo (0.0f);
                continue;
            }

            item->alphaTo (1.0f);
            const int chosen = item->getComponentID().getIntValue();
            // Passing over the current choice lights it but writes nothing, so a drag that stays
            // on one item gives at most one parameter change.
            if (chosen == index)
                continue;

            // index is updated at once so further drag events over this item are skipped; onSelect
            // is called only while isBound is false.
            setParameterIndex (chosen);
            index = chosen;
            if (! isBound && onSelect)
                onSelect (chosen);
        }
    }

    static bool contains (juce::Rectangle<float> area, juce::Point<int> p) noexcept
    {
        const auto x = (float) p.x, y = (float) p.y;
        return area.getX() <= x && x < area.getRight() && area.getY() <= y && y < area.getBottom();
    }

    float unit = 0.0f;
    SharedInterface& shared;
    juce::Rectangle<float> gridArea;
    PopUp<SharedInterface>* owner = nullptr;
    std::function<void (int)> onSelect;
    float textScale = 1.5f;
    ShadowStyle shadow;
    CachedMask shadowMask;
    Animator fadeAnimator { 300.0, CubicBezierEasing::easeInOutCubic(), &shared.animationClock };
    float fadeFrom = 0.0f, fadeTo = 0.0f, fadeLevel = 0.0f;
    juce::OwnedArray<PopViewItem<SharedInterface>> items;

private:
    // Lights the item matching index and fades every other item out.
    void indexShown() override
    {
        for (auto* item : items)
            item->alphaTo (item->getComponentID().getIntValue() == index ? 1.0f : 0.0f);
    }

    JUCE_DECLARE_NON_COPYABLE (PopView)
};
} // namespace qv
