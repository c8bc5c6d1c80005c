/*
 * Draws the preset strip and turns clicks on it into preset-manager calls. layoutFor computes
 * every area in editor coordinates from the editor width, setEditorWidth stores that layout and
 * takes its union as the bounds, and paint and the mouse handlers convert between editor and local
 * coordinates by that position. The favourite button is a transparent child whose bounds the star
 * is painted into, and clicking it toggles the current preset's favourite state. A 33 ms timer
 * repaints the name box when the undo manager's canUndo state flips, which adds or removes the
 * modified marker.
 */
#include "editor/PresetBar.h"

#include "editor/UiPalette.h"
#include "presets/qv_PresetManager.h"

PresetBar::PresetBar (SharedInterface& sharedToUse, qv_PresetManager& browserToUse)
    : shared (sharedToUse), browser (browserToUse)
{
    // The button is fully transparent: it only takes clicks and hover, while paint draws the star
    // in its bounds.
    favouriteButton = std::make_unique<juce::TextButton>();
    favouriteButton->setComponentID ("FAVORITE");
    favouriteButton->setTooltip ("Toggle favorite status for current preset");
    favouriteButton->setAlpha (0.0f);
    favouriteButton->addListener (this);
    addAndMakeVisible (*favouriteButton);

    starPath = createStarPath();
    startTimer (tickMs);
}

PresetBar::~PresetBar()
{
    // The timer is stopped first so no tick runs while the bar is torn down.
    stopTimer();
    favouriteButton->removeListener (this);
}

juce::Path PresetBar::createStarPath()
{
    juce::Path star;
    // The points lie in a 12 by 11 design space; paint scales the path to fit the button, so their
    // absolute size does not matter.
    star.startNewSubPath (6.0f, 0.9f);
    const float points[][2] = { { 7.4f, 4.0f }, { 10.8f, 4.5f }, { 8.4f, 6.9f }, { 9.0f, 10.3f }, { 6.0f, 8.8f },
                                { 3.0f, 10.2f }, { 3.6f, 6.8f }, { 1.2f, 4.5f }, { 4.6f, 4.0f } };
    for (const auto& p : points)
        star.lineTo (p[0], p[1]);
    star.closeSubPath();
    star.setUsingNonZeroWinding (true);
    return star;
}

PresetBar::Layout PresetBar::layoutFor (float editorWidth)
{
    // Example for an editor 1000 wide: u is 10, the name box is 300 by 30 at 350, 10, the step
    // areas are its 30-wide ends at 350 and 620, and the star button is 25 by 20 at 650, 15,
    // centred on the box's height. The bounds are their union, 325 by 30 at 350, 10.
    const float u = editorWidth * 0.01f;
    Layout l;
    l.presetNameArea = { (editorWidth - 30.0f * u) * 0.5f, u, 30.0f * u, 3.0f * u };
    l.previousArea = { l.presetNameArea.getX(), u, 3.0f * u, 3.0f * u };
    l.nextArea = { l.presetNameArea.getX() + 30.0f * u - 3.0f * u, u, 3.0f * u, 3.0f * u };
    l.favouriteButton = { (int) (l.presetNameArea.getX() + 30.0f * u), (int) ((3.0f * u - 2.0f * u) * 0.5f + u),
                          (int) (2.5f * u), (int) (2.0f * u) };
    l.bounds = l.presetNameArea.getSmallestIntegerContainer().getUnion (l.favouriteButton);
    return l;
}

void PresetBar::setEditorWidth (int editorWidth)
{
    layout = layoutFor ((float) editorWidth);
    setBounds (layout.bounds);
    // Child bounds are local, so the button's editor-space rectangle is shifted by the bar's
    // position.
    favouriteButton->setBounds (layout.favouriteButton - layout.bounds.getPosition());
}

juce::Rectangle<float> PresetBar::local (juce::Rectangle<float> editorArea) const
{
    return editorArea - layout.bounds.getPosition().toFloat();
}

juce::String PresetBar::getShownName() const
{
    return shared.processor.getCurrentPresetName() + (shared.processor.getUndoManager().canUndo() ? " *" : "");
}

void PresetBar::paint (juce::Graphics& g)
{
    // The name box is three units tall, so this recovers the editor's unit.
    const float u = layout.presetNameArea.getHeight() / 3.0f;
    const auto box = local (layout.presetNameArea);
    const float cy = box.getCentreY();

    g.setColour (uiPalette::face);
    g.fillRoundedRectangle (box, 0.5f * u);
    g.setColour (uiPalette::inkSecondary);
    g.drawRoundedRectangle (box.reduced (0.2f * u), 0.5f * u, 0.1f * u);

    const float d = 0.5f * u;
    // The two dots mark the previous and next step areas, 1.25 units in from each end of the box.
    g.fillEllipse (box.getX() + 1.25f * u - d * 0.5f, cy - d * 0.5f, d, d);
    g.fillEllipse (box.getRight() - 1.25f * u - d * 0.5f, cy - d * 0.5f, d, d);

    g.setColour (uiPalette::ink);
    g.setFont (shared.getFont (EmbeddedFaces::Weight::regular, 1.5f * u));
    g.drawText (getShownName(), box, juce::Justification::centred, true);

    const auto starArea = favouriteButton->getBounds().toFloat().reduced (0.3f * u);
    auto star = starPath;
    star.applyTransform (starPath.getTransformToScaleToFit (starArea, true, juce::Justification::centred));

    const bool hovered = favouriteButton->isMouseOver (false);
    const auto path = browser.getCurrentPresetPath();
    // A preset with no path is never shown as a favourite and gets the outlined star.
    if (path.isNotEmpty() && browser.isFavourite (path))
    {
        g.setColour (uiPalette::ink.withAlpha (hovered ? 1.0f : 0.85f));
        g.fillPath (star);
    }
    else
    {
        g.setColour (uiPalette::inkSecondary.withAlpha (hovered ? 0.7f : 0.4f));
        g.strokePath (star, juce::PathStrokeType (0.12f * u, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

bool PresetBar::hitTest (int x, int y)
{
    // Only the name box and the star take clicks; the rest of the bar's rectangle is the editor's.
    const auto p = juce::Point<int> (x, y) + layout.bounds.getPosition();
    const auto fp = p.toFloat();
    const auto& box = layout.presetNameArea;
    // Same half-open test as mouseDown, so the two agree on points that lie on an edge.
    const bool inBox = fp.x >= box.getX() && fp.y >= box.getY() && fp.x < box.getRight() && fp.y < box.getBottom();
    return inBox || layout.favouriteButton.contains (p);
}

void PresetBar::mouseDown (const juce::MouseEvent& event)
{
    // The event's integer position, in the editor's coordinates; an area holds the points from
    // its left and top edges up to, not including, its right and bottom edges.
    const auto p = (event.getPosition() + layout.bounds.getPosition()).toFloat();
    const auto contains = [p] (juce::Rectangle<float> r)
    { return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom(); };

    auto repaintEditor = [this]
    {
        if (auto* parent = getParentComponent())
            parent->repaint();
        else
            repaint();
    };

    // The step areas lie inside the name box, so they must be tested before it; in the other order
    // every click would open the browser.
    if (contains (layout.previousArea))
    {
        browser.stepPreset (false);
        repaintEditor();
    }
    else if (contains (layout.nextArea))
    {
        browser.stepPreset (true);
        repaintEditor();
    }
    else if (contains (layout.presetNameArea))
    {
        // Setting alpha to zero before making it visible means the browser never appears at full
        // opacity before showBrowser runs.
        browser.setAlpha (0.0f);
        browser.setVisible (true);
        browser.showBrowser (true);
        browser.toFront (true);
    }
}

void PresetBar::buttonClicked (juce::Button*)
{
    const auto path = browser.getCurrentPresetPath();
    // Without a current preset path there is nothing to toggle, but the star is still repainted.
    if (path.isNotEmpty())
        browser.toggleFavouriteAndRefresh (path);

    if (auto* parent = getParentComponent())
        parent->repaint();
    else
        repaint();
}

void PresetBar::updateModifiedMarker()
{
    const bool canUndo = shared.processor.getUndoManager().canUndo();
    // Repainting only on a change keeps the 33 ms tick from redrawing every time; lastCanUndo
    // starts false, so the first tick after an undoable edit adds the " *".
    if (canUndo != lastCanUndo)
    {
        lastCanUndo = canUndo;
        repaint (local (layout.presetNameArea).toNearestInt());
    }
}
