/*
 * An on-screen keyboard of 128 keys that plays into a `MidiKeyboardState`. Each new note takes the
 * next channel from 2 to 11 in rotation, and each touch's bend, slide and pressure go to
 * listeners. The top two units form a strip: a click jumps, a sideways drag scrolls, a vertical
 * drag zooms, and a fast release coasts on the 60 Hz timer. The state's callbacks only store
 * atomics, and the timer turns them into repaints. With LATCH on, a released note keeps sounding
 * until its key is clicked again or LATCH is switched off.
 */
#include "editor/Keyboard.h"

#include <cmath>

namespace qv
{
namespace
{
constexpr int numKeys = 128;
constexpr int firstMemberChannel = 2;
constexpr int lastMemberChannel = 11;
constexpr int bendCentre = 8192;
constexpr float maxBendSemitones = 12.0f;
constexpr float keyWidthUnits = 3.84f;
constexpr float minKeyWidthUnits = 2.0f;
constexpr float maxKeyWidthUnits = 8.0f;
constexpr int firstKeyShown = 48; // "C2" at the left edge when the keyboard first appears
constexpr float zoomPerPixel = 0.02f;
constexpr float coastDecay = 0.92f;
constexpr float stoppedVelocity = 0.1f;
constexpr float pressureStep = 0.002f;

bool isBlackKey (int note) noexcept
{
    switch (note % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

bool isRealPressure (float pressure) noexcept { return pressure > 0.0f && pressure < 1.0f; }

// Moves a value towards zero by the dead zone; values inside it become zero.
float deadZone (float value, float zone) noexcept
{
    if (value > zone)
        return value - zone;
    if (value < -zone)
        return value + zone;
    return 0.0f;
}
} // namespace

Keyboard::Keyboard (juce::MidiKeyboardState& stateToPlayInto)
    : keyboardState (stateToPlayInto)
{
    // A stored 0 means no note is recorded on that key. Otherwise the value is the channel from
    // the last note-on.
    for (auto& channel : noteChannel)
        channel.store (0, std::memory_order_relaxed);

    auto button = std::make_unique<juce::TextButton> ("LATCH");
    button->setClickingTogglesState (true);
    button->setAlpha (0.0f); // the keyboard paints the label; the button only takes the clicks
    button->addListener (this);
    addAndMakeVisible (*button);
    latchButton = std::move (button);

    keyboardState.addListener (this);
    // Drives coasting, repaints after state changes, and `timerTick`.
    startTimerHz (60);
}

Keyboard::~Keyboard()
{
    stopTimer();
    keyboardState.removeListener (this);

    // Notes this keyboard started must not hang in a state that outlives it.
    for (auto* touch : touches)
        keyboardState.noteOff (touch->channel, touch->note, 1.0f);
}

void Keyboard::setUnit (float newUnit)
{
    // Every size is a multiple of the unit, and the key width divides positions.
    jassert (std::isfinite (newUnit) && newUnit > 0.0f);
    // A non-finite or non-positive unit is ignored even without assertions. An unchanged unit
    // skips the relayout.
    if (! (std::isfinite (newUnit) && newUnit > 0.0f) || newUnit == unit)
        return;

    unit = newUnit;

    // A component without size has nothing to lay out yet.
    if (getWidth() > 0 && getHeight() > 0)
        resized();
}

void Keyboard::setPitchBendRange (int semitones)
{
    // The range divides the bend value, so it is kept at 1 or more.
    pitchBendRange = juce::jmax (1, semitones);
}

//==============================================================================
bool Keyboard::isOn (int note) const noexcept
{
    return keyboardState.isNoteOnForChannels (channelMask, note);
}

float Keyboard::velocityAt (int y) const noexcept
{
    // Top of the key is loudest. With no key area to measure (h <= 2u) every note plays at full
    // velocity rather than dividing by zero.
    const auto keyAreaHeight = (float) getHeight() - 2.0f * unit;
    // For example, with a height of 100 and a unit of 10 the key area is 80. Then y = 20 gives
    // 1.0, y = 60 gives 0.5, and y = 100 gives 0, which is clamped to 0.1.
    auto velocity = keyAreaHeight > 0.0f ? 1.0f - ((float) y - 2.0f * unit) / keyAreaHeight : 1.0f;

    if (! std::isfinite (velocity))
        velocity = 1.0f;

    return juce::jlimit (0.1f, 1.0f, velocity);
}

Keyboard::Strip Keyboard::stripFor (float widthOfKey) const noexcept
{
    Strip strip;
    strip.trackStart = (float) latchButton->getWidth() + 0.5f * unit;
    strip.trackWidth = (float) getWidth() - strip.trackStart;
    // For example, a width of 500 and a key width of 10 make 1280 in all, so 0.39 of the track.
    const auto visibleFraction = juce::jmin ((float) getWidth() / ((float) numKeys * widthOfKey), 1.0f);
    strip.thumbWidth = juce::jmax (visibleFraction * strip.trackWidth, 4.0f * unit);
    return strip;
}

float Keyboard::thumbX (const Strip& strip) const noexcept
{
    // With `maxScroll` at 0 every key fits, and the thumb rests at the track's start.
    if (maxScroll > 0.0f)
        return strip.trackStart + (scrollPosition / maxScroll) * strip.freeTravel();

    return strip.trackStart;
}

Keyboard::Touch* Keyboard::pressedTouchOf (const juce::MouseInputSource& source) const noexcept
{
    // Latched touches are no longer pressed, so a new drag from the same source does not find
    // them.
    for (auto* touch : touches)
        if (touch->pressed && touch->source == source)
            return touch;

    return nullptr;
}

void Keyboard::release (Touch& touch)
{
    // The note-off uses the touch's own channel, so notes on other channels stay on.
    keyboardState.noteOff (touch.channel, touch.note, 1.0f);
    touches.removeObject (&touch);
}

//==============================================================================
void Keyboard::resized()
{
    // Every resize resets the key width to its default, dropping any zoom.
    keyWidth = keyWidthUnits * unit;
    maxScroll = juce::jmax (0.0f, (float) numKeys * keyWidth - (float) getWidth());

    if (! scrollInitialised)
    {
        // Only the first layout scrolls to key 48. Later ones keep the position.
        scrollPosition = juce::jlimit (0.0f, maxScroll, (float) firstKeyShown * keyWidth);
        scrollInitialised = true;
    }

    // The clamp is needed because `maxScroll` shrinks when the component widens.
    scrollPosition = juce::jlimit (0.0f, maxScroll, scrollPosition);

    latchButton->setBounds (juce::roundToInt (0.25f * unit), 0, juce::roundToInt (3.5f * unit), juce::roundToInt (2.0f * unit));
}

void Keyboard::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto u = unit;

    g.setColour (stripColour);
    g.fillRect (0.0f, 0.0f, w, 2.0f * u);

    const auto strip = stripFor (keyWidth);
    const auto thumbLeft = thumbX (strip);
    g.setColour (thumbColour.withAlpha (thumbAlpha));
    g.fillRoundedRectangle (thumbLeft, 0.3f * u, strip.thumbWidth, 1.4f * u, 0.7f * u);

    g.setColour (thumbColour.withAlpha ((juce::uint8) 0x99));
    const auto thumbCentre = thumbLeft + strip.thumbWidth * 0.5f;
    for (auto gripX : { thumbCentre - 0.3f * u, thumbCentre + 0.3f * u })
        g.drawLine (gripX, 0.55f * u, gripX, 1.45f * u, 0.1f * u);

    g.setColour (textColour.withAlpha (latchButton->getToggleState() ? 1.0f : 0.5f));
    g.setFont (g.getCurrentFont().withHeight (u));
    g.drawText ("LATCH", latchButton->getBounds().toFloat(), juce::Justification::centred, false);

    // The first and last keys that are at least partly visible, so painting skips the rest.
    const auto first = juce::jmax (0, (int) (scrollPosition / keyWidth));
    const auto last = juce::jmin (numKeys - 1, (int) ((scrollPosition + w) / keyWidth));
    const auto labelFont = g.getCurrentFont().withHeight (1.2f * u);

    for (int i = first; i <= last; ++i)
    {
        const auto x = (float) i * keyWidth - scrollPosition;
        const juce::Rectangle<float> body (x + 0.25f * u, 2.25f * u, keyWidth - 0.5f * u, h - 2.5f * u);
        // Half the width as the corner radius makes the ends fully round.
        const auto corner = body.getWidth() * 0.5f;
        const auto on = isOn (i);

        if (isBlackKey (i))
            g.setColour (blackKeyColour);
        else
            g.setColour (whiteKeyColour.withAlpha (whiteKeyAlpha));

        g.fillRoundedRectangle (body, corner);

        const auto centre = x + keyWidth * 0.5f;
        g.setColour (on ? activeColour : markerColour);
        g.drawLine (centre, 4.0f * u, centre, h - 2.0f * u, 0.2f * u);

        if (on)
            g.drawRoundedRectangle (body, corner, 0.2f * u);

        if (i % 12 == 0)
        {
            g.setColour (textColour);
            g.setFont (labelFont);
            // i/12 − 2 names note 0 "C-2", note 48 "C2" and note 60 "C3".
            g.drawText ("C" + juce::String (i / 12 - 2), juce::Rectangle<float> (x, h - 2.5f * u, keyWidth, 2.5f * u),
                        juce::Justification::centred, false);
        }
    }

    // Bend indicators go over every key, so a long bend is not hidden by its neighbours.
    const auto y = (h - 2.0f * u) * 0.5f + 2.0f * u;
    g.setColour (activeColour);

    // A second pass, so that indicators are drawn over keys painted after their own.
    for (int i = first; i <= last; ++i)
    {
        const auto channel = noteChannel[(size_t) i].load (std::memory_order_relaxed);

        // The channel comes from the state's callbacks, so it is checked to be within 1 to 16
        // before indexing `channelBend`.
        if (channel < 1 || channel > 16 || ! isOn (i))
            continue;

        const auto bend = channelBend[(size_t) channel - 1];

        if (std::abs (bend) < 0.01f)
            continue;

        const auto x0 = (float) i * keyWidth - scrollPosition + keyWidth * 0.5f;
        // One semitone of bend reaches the neighbouring key's centre.
        const auto x1 = x0 + bend * keyWidth;
        const auto dot = 0.7f * u;
        g.drawLine (x0, y, x1, y, 0.25f * u);
        g.fillEllipse (x1 - dot * 0.5f, y - dot * 0.5f, dot, dot);
    }
}

//==============================================================================
void Keyboard::mouseDown (const juce::MouseEvent& e)
{
    // Whole pixels, matching the rounding in `stripDrag`.
    const auto position = e.position.roundToInt().toFloat();

    if (position.y < 2.0f * unit)
        stripDown (position);
    else
        keyDown (e, position);
}

void Keyboard::stripDown (juce::Point<float> position)
{
    draggingScrollbar = true;
    scrollVelocity = 0.0f;
    coasting = false;
    dragStartY = position.y;
    keyWidthAtDown = keyWidth;
    // The fractional key under the mouse, kept under the same x while zooming.
    anchorKey = (position.x + scrollPosition) / keyWidth;
    dragStartX = position.x;

    const auto strip = stripFor (keyWidth);
    const auto thumbLeft = thumbX (strip);

    // A press on the thumb only starts a drag and does not move the view.
    if (position.x >= thumbLeft && position.x <= thumbLeft + strip.thumbWidth)
        return;

    // Jump so that the thumb's centre is under the mouse. Without free travel (every key fits,
    // or the track is shorter than the thumb) there is nowhere to jump to.
    const auto freeTravel = strip.freeTravel();
    // For example, with `trackStart` 40, a thumb 100 wide, free travel 360 and `maxScroll` 780, a
    // click at x = 240 gives (240 − 40 − 50)/360·780 = 325.
    const auto jumped = freeTravel > 0.0f
                            ? (position.x - strip.trackStart - strip.thumbWidth * 0.5f) / freeTravel * maxScroll
                            : 0.0f;
    scrollPosition = juce::jlimit (0.0f, maxScroll, jumped);
    // Rebased on the jumped view, so a drag that follows continues from there.
    anchorKey = (scrollPosition + position.x) / keyWidth;
    repaint();
}

void Keyboard::keyDown (const juce::MouseEvent& e, juce::Point<float> position)
{
    const auto note = juce::jlimit (0, numKeys - 1, (int) ((position.x + scrollPosition) / keyWidth));

    if (isOn (note))
    {
        // A second click on a held note (a latched one) switches it off. A note held by the
        // state but started elsewhere is left alone.
        for (auto* touch : touches)
        {
            // Only the first touch on that note is released.
            if (touch->note == note)
            {
                release (*touch);
                break;
            }
        }
    }
    else
    {
        // The channel is advanced before use. After 11 it wraps back to 2.
        if (++nextChannel > lastMemberChannel)
            nextChannel = firstMemberChannel;

        const auto channel = nextChannel;
        const auto velocity = velocityAt ((int) position.y);
        touches.add (new Touch { e.source, note, channel, velocity, 0.0f, e.pressure, true });
        channelBend[(size_t) channel - 1] = 0.0f;
        // The bend is reset to centre before the note-on, so the note starts in tune whatever the
        // channel last carried.
        listeners.call ([channel] (Listener& l) { l.pitchBendChanged (channel, bendCentre); });
        keyboardState.noteOn (channel, note, velocity);

        // Pressures of 0 and 1 exactly are treated as carrying no pressure reading and are not
        // sent.
        if (isRealPressure (e.pressure))
        {
            const auto pressure = e.pressure;
            listeners.call ([channel, note, pressure] (Listener& l) { l.pressureChanged (channel, note, pressure); });
        }
    }

    repaint();
}

void Keyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingScrollbar)
    {
        stripDrag (e.position.roundToInt().toFloat());
        return;
    }

    // Only a touch still pressed by this pointer follows the drag.
    if (auto* touch = pressedTouchOf (e.source))
        keyDrag (e, *touch);
}

void Keyboard::stripDrag (juce::Point<float> position)
{
    const auto zone = 0.5f * unit;
    auto dx = position.x - dragStartX;
    auto dy = dragStartY - position.y; // upwards zooms in

    // Until either axis leaves the dead zone, the view stays put.
    if (std::abs (dx) < zone && std::abs (dy) < zone)
        return;

    dx = deadZone (dx, zone);
    dy = deadZone (dy, zone);

    // For example, 50 pixels upward past the zone doubles the width at mouse-down. The result
    // stays within 2 to 8 units.
    keyWidth = juce::jlimit (minKeyWidthUnits * unit, maxKeyWidthUnits * unit, (dy * zoomPerPixel + 1.0f) * keyWidthAtDown);
    maxScroll = juce::jmax (0.0f, (float) numKeys * keyWidth - (float) getWidth());

    // Keeps the key that was under the mouse at mouse-down under that x, and moves the view as
    // far as the thumb's travel maps to.
    const auto freeTravel = juce::jmax (1.0f, stripFor (keyWidth).freeTravel());
    const auto ratio = maxScroll / freeTravel;
    // The first two terms hold the anchor key under `dragStartX`. The last moves the view as the
    // thumb would.
    const auto newPosition = juce::jlimit (0.0f, maxScroll, keyWidth * anchorKey - dragStartX + dx * ratio);

    // The last step's movement is kept as the speed for coasting after release.
    scrollVelocity = newPosition - scrollPosition;
    scrollPosition = newPosition;
    repaint();
}

void Keyboard::keyDrag (const juce::MouseEvent& e, Touch& touch)
{
    const auto channel = touch.channel;
    const auto note = touch.note;

    // Upward travel in pixels, from 0 to 127. A downward drag sends 0.
    const auto slide = juce::jlimit (0, 127, juce::roundToInt (-(e.position.y - e.mouseDownPosition.y)));
    listeners.call ([channel, slide] (Listener& l) { l.slideChanged (channel, slide); });

    // Changes of 0.002 or less are not sent, so a steady press does not flood listeners.
    if (isRealPressure (e.pressure) && std::abs (e.pressure - touch.pressure) > pressureStep)
    {
        const auto pressure = e.pressure;
        touch.pressure = pressure;
        listeners.call ([channel, note, pressure] (Listener& l) { l.pressureChanged (channel, note, pressure); });
    }

    // The first unit of sideways travel is a dead zone, so a press that wobbles stays in tune.
    const auto dxb = (float) juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    auto semitones = 0.0f;
    auto value = bendCentre;

    if (std::abs (dxb) > unit)
    {
        // Past the dead zone, one key width of travel is one semitone, capped at 12 either way.
        semitones = juce::jlimit (-maxBendSemitones, maxBendSemitones, (dxb > 0.0f ? dxb - unit : dxb + unit) / keyWidth);
        // For example, with a range of 2, a bend of one semitone gives 8192/2 + 8192 = 12288. The
        // result is clamped to 14 bits.
        value = juce::jlimit (0, 16383, juce::roundToInt (semitones * (float) bendCentre / (float) pitchBendRange) + bendCentre);
    }

    touch.bend = semitones;
    channelBend[(size_t) channel - 1] = semitones;
    listeners.call ([channel, value] (Listener& l) { l.pitchBendChanged (channel, value); });

    repaint();
}

void Keyboard::mouseUp (const juce::MouseEvent& e)
{
    if (draggingScrollbar)
    {
        draggingScrollbar = false;

        // Only a release faster than 0.1 per step coasts.
        if (std::abs (scrollVelocity) > stoppedVelocity)
            coasting = true;
        else
            scrollVelocity = 0.0f;

        return;
    }

    auto* touch = pressedTouchOf (e.source);

    if (touch == nullptr)
        return;

    // A latched note stays on after its pointer lets go; a later drag must not move it.
    if (latchButton->getToggleState())
        touch->pressed = false;
    else
        release (*touch);
}

//==============================================================================
void Keyboard::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    // Notes outside 0 to 127 set only the flag.
    if (juce::isPositiveAndBelow (midiNoteNumber, numKeys))
        noteChannel[(size_t) midiNoteNumber].store (midiChannel, std::memory_order_relaxed);

    // Release order pairs with the timer's acquire, so the repaint sees the stored channels.
    stateChanged.store (true, std::memory_order_release);
}

void Keyboard::handleNoteOff (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    if (juce::isPositiveAndBelow (midiNoteNumber, numKeys))
        noteChannel[(size_t) midiNoteNumber].store (0, std::memory_order_relaxed);

    stateChanged.store (true, std::memory_order_release);
}

void Keyboard::buttonClicked (juce::Button* button)
{
    // Switching LATCH off ends every note this keyboard started, whether held or latched.
    if (button == latchButton.get() && ! button->getToggleState())
    {
        for (auto* touch : touches)
            keyboardState.noteOff (touch->channel, touch->note, 1.0f);

        touches.clear();
    }

    repaint();
}

void Keyboard::timerCallback()
{
    if (coasting)
    {
        // For example, a speed of 10 falls below 0.1 after 56 ticks, just under a second at 60 Hz.
        scrollVelocity *= coastDecay;
        scrollPosition = juce::jlimit (0.0f, maxScroll, scrollPosition + scrollVelocity);

        // Reaching either end stops the coast rather than pressing against the clamp.
        if (std::abs (scrollVelocity) < stoppedVelocity || scrollPosition <= 0.0f || scrollPosition >= maxScroll)
        {
            coasting = false;
            scrollVelocity = 0.0f;
        }

        repaint();
    }

    // The flag is cleared only while showing, so a change made while hidden waits until the
    // keyboard is shown.
    if (isShowing() && stateChanged.exchange (false, std::memory_order_acq_rel))
        repaint();

    timerTick();
}
} // namespace qv
