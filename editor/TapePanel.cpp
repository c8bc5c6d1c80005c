/*
 * Builds the tape panel's four knobs from a table and two invisible toggle buttons. Each control
 * is attached to its parameter through the shared context, which owns the attachments. resized
 * lays the controls out in four unit-based columns and stores the bounds for setShowing. paint
 * draws a shadowed card, the titles over each knob pair and the drawn switches where the
 * transparent buttons lie. A click only repaints, so the drawn switch follows the button's toggle
 * state.
 */
#include "editor/TapePanel.h"

#include "editor/KnobPainter.h"
#include "editor/ToggleSwitch.h"
#include "editor/UiPalette.h"
#include "plugin/ParameterSet.h"

namespace
{
// One knob's parameter, its optional replacement label and its tooltip.
struct KnobEntry
{
    int parameterIndex;
    const char* caption; // null: the parameter's own name
    const char* tooltip;
};

// The order sets the layout: entry k drives knobs[k], knobs 0 and 1 sit under the "tape" title,
// and knobs 2 and 3 sit under "splice" with the Pitch and Amp switches below them.
const std::array<KnobEntry, 4> knobEntries { {
    { ParameterIndex::wow, nullptr, "Wow: tape wow LFO depth (slow drift). Also drives the wow asymmetry and rate-jitter terms." },
    { ParameterIndex::flutter, nullptr, "Flutter: tape flutter LFO depth (fast wobble)." },
    { ParameterIndex::spliceFreq, "length", "Splice Frq: how often a splice event fires. Slow end = once a minute; fast end = once a second." },
    { ParameterIndex::spliceDepth, "depth", "Splice Dpt: severity of each splice. 0 = silent, 100 = full dropout." },
} };

juce::String shortName (juce::AudioProcessorValueTreeState& apvts, const juce::ParameterID& id)
{
    // The name is asked for at most 12 characters; an unknown parameter id gives an empty label.
    if (auto* parameter = apvts.getParameter (id.getParamID()))
        return parameter->getName (12);
    return {};
}
} // namespace

TapePanel::TapePanel (SharedInterface& sharedToUse)
    : shared (sharedToUse)
{
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        const auto& entry = knobEntries[k];
        const auto id = parameterIdAt (entry.parameterIndex);
        knobs[k] = std::make_unique<qv::Knob> (KnobPainter::createStandardPainter (shared, true, {}), id);
        addAndMakeVisible (*knobs[k]);
        knobs[k]->setKnobColour (uiPalette::accent);
        knobs[k]->setLabel (shortName (shared.apvts, id));
        knobs[k]->setTooltip (entry.tooltip);
        // The attachment lives in shared.sliderAttachments rather than here, so it must be removed
        // there before this knob is destroyed.
        shared.sliderAttachments.add (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (shared.apvts, id.getParamID(), *knobs[k]));
    }

    // This second pass overwrites the parameter-name labels where a caption is given, so knobs 2
    // and 3 show "length" and "depth".
    for (size_t k = 0; k < knobs.size(); ++k)
        if (knobEntries[k].caption != nullptr)
            knobs[k]->setLabel (knobEntries[k].caption);

    const struct { std::unique_ptr<juce::TextButton>* button; const char* name; int parameterIndex; const char* tooltip; } switches[] = {
        { &pitchButton, "PITCH", ParameterIndex::splicePitch, "Splice Pitch: when on, splices apply a brief pitch chirp." },
        { &ampButton, "AMP", ParameterIndex::spliceAmp, "Splice Amp: when on, splices apply a brief level dip." },
    };
    for (const auto& s : switches)
    {
        auto& button = *s.button;
        button = std::make_unique<juce::TextButton>();
        addAndMakeVisible (*button);
        // At zero alpha the button is not seen but still takes clicks; drawToggle paints its
        // switch instead.
        button->setAlpha (0.0f);
        button->setName (s.name);
        button->setClickingTogglesState (true);
        button->setTooltip (s.tooltip);
        // Listening lets buttonClicked repaint, so the drawn switch tracks the button's new toggle
        // state.
        button->addListener (this);
        shared.attachButton (parameterIdAt (s.parameterIndex).getParamID(), *button);
    }
}

void TapePanel::resized()
{
    // The unit is copied at layout time, and paint and the card area use this copy until the next
    // resize.
    unit = shared.unit;
    // These bounds are what setShowing restores; they are empty until the first layout.
    storedBounds = getBounds();
    const float u = unit, w = (float) getWidth(), h = (float) getHeight();

    // For example, w = 400 and u = 10 give a column of (380 − 30) / 4 = 87.5; knob i then sits at
    // x 35 + 87.5i, y 50, with width 67.5 and height h − 120.
    const float column = (juce::jmax (0.0f, w - 2.0f * u) - 3.0f * u) / 4.0f;
    for (size_t i = 0; i < knobs.size(); ++i)
        // The cell (2.5u + i × column, 4u, column, inner height − 8u) less u on every side.
        knobs[i]->setBounds (juce::Rectangle<float> (3.5f * u + (float) i * column, 5.0f * u,
                                                     juce::jmax (0.0f, column - 2.0f * u), juce::jmax (0.0f, h - 12.0f * u))
                                 .toNearestInt());

    // For h of at least 2u this is h − 5.5u: with h = 200 and u = 10 the switches sit at y 145.
    const float switchY = u + juce::jmax (0.0f, h - 2.0f * u) - 5.0f * u + 0.5f * u;
    const auto placeUnder = [&] (juce::Button& button, const qv::Knob& knob)
    {
        // The switch is 2.5u wide, so starting 1.25u left of the knob's centre centres it under
        // the knob.
        const float x = (float) knob.getX() + (float) knob.getWidth() / 2.0f - 1.25f * u;
        button.setBounds (juce::Rectangle<float> (x, switchY, 2.5f * u, 1.25f * u).toNearestInt());
    };
    placeUnder (*pitchButton, *knobs[2]);
    placeUnder (*ampButton, *knobs[3]);
}

void TapePanel::paint (juce::Graphics& g)
{
    const float u = unit;
    juce::Path card;
    card.addRoundedRectangle (getCardArea(), u);

    const auto shadows = shared.shadows();
    // The shadow is ink with a blur radius of one unit, dropped half a unit down with no spread,
    // and is drawn before the card fill so that the card covers its middle.
    shadows.drawDropShadow (g, card, { uiPalette::ink, juce::roundToInt (u), { 0, juce::roundToInt (0.5f * u) }, 0 });

    g.setColour (uiPalette::face);
    g.fillPath (card);
    g.setColour (uiPalette::inkSecondary.withAlpha ((juce::uint8) 0x66));
    g.strokePath (card, juce::PathStrokeType (0.1f * u));

    g.setColour (uiPalette::ink);
    g.setFont (shared.getFont (EmbeddedFaces::Weight::semibold, 1.75f * u));
    const auto title = [&] (const qv::Knob& left, const qv::Knob& right, const char* text)
    {
        // Each title spans from the left knob's left edge to the right knob's right edge, in a
        // band 2u high starting at 2.5u.
        const auto area = juce::Rectangle<float> ((float) left.getX(), 2.5f * u, (float) (right.getRight() - left.getX()), 2.0f * u);
        g.drawText (text, area.toNearestInt(), juce::Justification::centred, true);
    };
    title (*knobs[0], *knobs[1], "tape");
    title (*knobs[2], *knobs[3], "splice");

    // The switches are drawn last so that they sit over the card.
    drawToggle (g, *pitchButton, "Pitch");
    drawToggle (g, *ampButton, "Amp");
}

void TapePanel::drawToggle (juce::Graphics& g, juce::Button& button, const juce::String& caption)
{
    const float u = unit;
    const auto b = button.getBounds().toFloat();
    ToggleSwitch::draw (g, b, button.getToggleState(), u);

    g.setColour (uiPalette::ink);
    g.setFont (shared.getFont (EmbeddedFaces::Weight::light, 1.25f * u));
    // The caption box overhangs the switch by 2u on each side and starts 0.25u below it, so a word
    // wider than the switch stays centred.
    g.drawText (caption, juce::Rectangle<float> (b.getX() - 2.0f * u, b.getBottom() + 0.25f * u, b.getWidth() + 4.0f * u, 1.5f * u).toNearestInt(),
                juce::Justification::centred, true);
}

void TapePanel::buttonClicked (juce::Button*)
{
    repaint();
}

void TapePanel::setShowing (bool show)
{
    if (show)
    {
        // The bounds are put back before showing, so the panel reappears where the last layout
        // placed it.
        setBounds (storedBounds);
        setVisible (true);
        toFront (true);
    }
    else
    {
        setVisible (false);
    }
}

juce::Rectangle<float> TapePanel::getCardArea() const
{
    const float u = unit;
    // Both sizes are clamped at zero, so a panel narrower or shorter than 2u yields an empty card
    // rather than a negative one.
    return { u, u, juce::jmax (0.0f, (float) getWidth() - 2.0f * u), juce::jmax (0.0f, (float) getHeight() - 2.0f * u) };
}
