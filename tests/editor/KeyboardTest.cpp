/*
 * Drives a qv::Keyboard with synthesized mouse events and checks the MIDI and gesture output it
 * produces, its scrolling and zooming, its painting and how it behaves across threads.
 * KeyboardFixture owns the juce::MidiKeyboardState that the keyboard plays into. NoteLog records
 * every note-on and note-off the state passes on, and GestureLog records the bend, slide and
 * pressure calls the keyboard makes on its own listener. ProbeKeyboard exposes the keyboard's
 * protected state, so tests can read touches, per-channel bends, scroll and key width directly.
 * make() has to come before any press, drag, lift or keyCentre call, because those use the
 * keyboard it creates.
 */
#include <gtest/gtest.h>

#include "common/PictureFile.h"
#include "editor/EditorFixture.h"
#include "editor/Keyboard.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
// Opens the keyboard's state to the tests.
struct ProbeKeyboard : qv::Keyboard
{
    using Keyboard::Keyboard;
    using Keyboard::channelBend;
    using Keyboard::coasting;
    using Keyboard::keyWidth;
    using Keyboard::maxScroll;
    using Keyboard::noteChannel;
    using Keyboard::scrollPosition;
    using Keyboard::scrollVelocity;
    using Keyboard::stateChanged;
    using Keyboard::touches;
};

// One note-on or note-off as the state reported it; on is false for a note-off.
struct NoteEvent
{
    bool on;
    int channel, note;
    float velocity;
};

// Registered with the state by the fixture's constructor, so every note the keyboard or a test
// starts or ends is appended here in order.
struct NoteLog : juce::MidiKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override { events.push_back ({ true, channel, note, velocity }); }
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override { events.push_back ({ false, channel, note, velocity }); }

    std::vector<NoteEvent> events;
};

// One listener call of any kind. Fields that do not apply to that kind are filled with fixed
// values: note is -1 for bend and slide, amount is 0, and value is 0 for pressure.
struct Gesture
{
    enum Kind { bend, slide, pressure } kind;
    int channel, value, note;
    float amount;
};

struct GestureLog : qv::Keyboard::Listener
{
    void pitchBendChanged (int channel, int value) override { events.push_back ({ Gesture::bend, channel, value, -1, 0.0f }); }
    void slideChanged (int channel, int value) override { events.push_back ({ Gesture::slide, channel, value, -1, 0.0f }); }
    void pressureChanged (int channel, int note, float amount) override { events.push_back ({ Gesture::pressure, channel, 0, note, amount }); }

    // Keeps only the calls of one kind, in the order they arrived; tests use it where a drag may
    // also report other gestures.
    std::vector<Gesture> of (Gesture::Kind kind) const
    {
        std::vector<Gesture> found;
        for (auto& g : events)
            if (g.kind == kind)
                found.push_back (g);
        return found;
    }

    std::vector<Gesture> events;
};

struct KeyboardFixture : ::testing::Test
{
    KeyboardFixture() { state.addListener (&notes); }
    // The keyboard is destroyed first, while the state and both logs it was given still exist. Its
    // destructor releases the notes it started, and those note-offs still reach the state.
    ~KeyboardFixture() override
    {
        keyboard.reset();
        state.removeListener (&notes);
    }

    // A keyboard of the given unit and size, as its owner would lay it out.
    ProbeKeyboard& make (float u, int w, int h)
    {
        // Replaces any earlier keyboard. The unit is set before the bounds so that the first
        // resize, which sets the key width and the scroll position, already uses it: at u = 10
        // keys come out 38.4 px wide, at u = 25 they are 96 px.
        keyboard = std::make_unique<ProbeKeyboard> (state);
        keyboard->setUnit (u);
        keyboard->setBounds (0, 0, w, h);
        keyboard->addListener (&gestures);
        return *keyboard;
    }

    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> from, float pressure = 0.0f) const
    {
        // The arguments are, in order: position, no modifiers, pressure, zero orientation,
        // rotation and tilt, the keyboard as both event and originating component, the mouse-down
        // position `from`, one click, and "dragged" whenever the event has moved from the press
        // point.
        return { juce::Desktop::getInstance().getMainMouseSource(), at, {}, pressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 keyboard.get(), keyboard.get(), juce::Time(), from, juce::Time(), 1, at != from };
    }

    void press (juce::Point<float> at, float pressure = 0.0f)
    {
        // The press point is remembered so that later drags and the lift carry it as their
        // mouse-down position.
        downAt = at;
        keyboard->mouseDown (event (at, at, pressure));
    }
    void drag (juce::Point<float> to, float pressure = 0.0f) { keyboard->mouseDrag (event (to, downAt, pressure)); }
    void lift (juce::Point<float> at) { keyboard->mouseUp (event (at, downAt)); }
    // A release at the press point, as if the mouse never moved.
    void lift() { lift (downAt); }

    // The centre of key k, halfway down the key area.
    juce::Point<float> keyCentre (int k) const
    {
        // For example, at u = 10 and 800 x 200 the first resize scrolls to 1843.2 with keys 38.4
        // px wide. Key 50 then lands at x = 1920 - 1843.2 + 19.2 = 96 and y = 100 + 10 = 110,
        // which gives velocity 0.5.
        return { (float) k * keyboard->keyWidth - keyboard->scrollPosition + keyboard->keyWidth * 0.5f,
                 (float) keyboard->getHeight() * 0.5f + keyboard->getUnit() };
    }

    void click (int k)
    {
        press (keyCentre (k));
        lift();
    }

    // Clicks the LATCH button through its own mouse handlers, as a click on screen would.
    void setLatch (bool on)
    {
        // Returns early when the button already shows the wanted state, because a click would
        // otherwise toggle it the wrong way.
        auto& button = keyboard->getLatchButton();
        if (button.getToggleState() == on)
            return;

        const auto centre = button.getLocalBounds().getCentre().toFloat();
        // The event sits at the button's own centre, so both the press and the release fall inside
        // it and count as a click, not a drag.
        const juce::MouseEvent e { juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   &button, &button, juce::Time(), centre, juce::Time(), 1, false };
        // The handlers are called through Component&, whose mouseDown and mouseUp are public;
        // virtual dispatch still reaches the button's own overrides.
        auto& asComponent = static_cast<juce::Component&> (button);
        asComponent.mouseDown (e);
        asComponent.mouseUp (e);
        ASSERT_EQ (button.getToggleState(), on);
    }

    // The mask 0xffff sets one bit for each of the 16 MIDI channels, so the query is true if the
    // note is on in any channel.
    bool isOn (int note) const { return state.isNoteOnForChannels (0xffff, note); }

    juce::MidiKeyboardState state;
    NoteLog notes;
    GestureLog gestures;
    std::unique_ptr<ProbeKeyboard> keyboard;
    // The last press point, reused as the mouse-down position of the drags and the lift that
    // follow.
    juce::Point<float> downAt;
};

juce::Image render (ProbeKeyboard& keyboard, juce::Colour background)
{
    // The image starts fully transparent. It is filled with the background before paint() so that
    // colour checks see what the keyboard draws over that background. paint() draws only the
    // keyboard itself, not child components such as the LATCH button.
    juce::Image image (juce::Image::ARGB, keyboard.getWidth(), keyboard.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    keyboard.paint (g);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 4)
{
    // Compares red, green and blue only and ignores alpha; each channel may differ by up to the
    // tolerance.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST_F (KeyboardFixture, newNotesRotateOverChannelsTwoToEleven)
{
    make (10.0f, 800, 200);

    // Ten channels in turn, after which the eleventh and twelfth notes wrap back to channels 2 and
    // 3.
    const int expected[] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3 };

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        notes.events.clear();
        gestures.events.clear();
        // Each press is lifted before the next one, so the rotation advances even when no earlier
        // note is still held.
        press (keyCentre (50 + i));

        ASSERT_EQ (notes.events.size(), 1u) << "note " << i;
        EXPECT_TRUE (notes.events[0].on);
        EXPECT_EQ (notes.events[0].channel, expected[i]) << "note " << i;
        EXPECT_EQ (notes.events[0].note, 50 + i);

        // Each note starts with its channel's bend centred, before the note-on.
        ASSERT_EQ (gestures.events.size(), 1u);
        EXPECT_EQ (gestures.events[0].kind, Gesture::bend);
        EXPECT_EQ (gestures.events[0].channel, expected[i]);
        // 8192 is the centre of the 14-bit pitch-bend range 0 to 16383.
        EXPECT_EQ (gestures.events[0].value, 8192);

        lift();
        EXPECT_FALSE (isOn (50 + i)) << "note " << i;
        EXPECT_EQ (keyboard->touches.size(), 0);
    }
}

TEST_F (KeyboardFixture, latchKeepsNotesUntilClickedAgainOrSwitchedOff)
{
    make (10.0f, 800, 200);
    setLatch (true);
    click (60);
    click (64);
    EXPECT_TRUE (isOn (60));
    EXPECT_TRUE (isOn (64));
    EXPECT_EQ (keyboard->touches.size(), 2);

    // The same key again releases it and starts nothing.
    notes.events.clear();
    click (60);
    ASSERT_EQ (notes.events.size(), 1u);
    EXPECT_FALSE (notes.events[0].on);
    EXPECT_EQ (notes.events[0].note, 60);
    // Note 60 was the first latched note, so it took channel 2, and its release is sent on that
    // same channel.
    EXPECT_EQ (notes.events[0].channel, 2);
    EXPECT_FALSE (isOn (60));
    EXPECT_TRUE (isOn (64));
    EXPECT_EQ (keyboard->touches.size(), 1);

    // A note held by the state but started elsewhere is left alone.
    state.noteOn (1, 67, 0.5f);
    notes.events.clear();
    click (67);
    EXPECT_TRUE (notes.events.empty());
    EXPECT_TRUE (isOn (67));
    EXPECT_EQ (keyboard->touches.size(), 1);

    // Switching LATCH off releases every held touch, and only those.
    setLatch (false);
    EXPECT_FALSE (isOn (64));
    EXPECT_TRUE (isOn (67));
    EXPECT_EQ (keyboard->touches.size(), 0);

    // Unlatched, the note ends with the press.
    press (keyCentre (62));
    EXPECT_TRUE (isOn (62));
    lift();
    EXPECT_FALSE (isOn (62));
}

TEST_F (KeyboardFixture, aDragMovesOnlyTheNoteItsOwnPressStarted)
{
    make (10.0f, 800, 200);
    setLatch (true);
    click (60); // channel 2, latched

    // Pressing another key and dragging bends the new note, not the latched one.
    press (keyCentre (64));
    gestures.events.clear();
    drag (keyCentre (64).translated (50.0f, 0.0f));
    for (auto& g : gestures.events)
        EXPECT_EQ (g.channel, 3);
    // channelBend is indexed by channel minus one: [1] belongs to channel 2 (latched note 60) and
    // [2] to channel 3 (the new note 64).
    EXPECT_FLOAT_EQ (keyboard->channelBend[1], 0.0f);
    EXPECT_GT (keyboard->channelBend[2], 0.0f);
    lift();

    // A press that switches a latched note off drags nothing.
    press (keyCentre (60));
    gestures.events.clear();
    // This press ends latched note 60, so the drag that follows must send neither a bend nor a
    // slide.
    drag (keyCentre (60).translated (50.0f, -20.0f));
    EXPECT_TRUE (gestures.events.empty());
    lift();
    EXPECT_TRUE (isOn (64));
}

TEST_F (KeyboardFixture, velocityFollowsThePressHeightTopLoudest)
{
    const struct
    {
        float y;
        float velocity;
    } cases[] = {
        { 20.0f, 1.0f },  // top of the key area
        { 29.0f, 0.95f },
        { 109.6f, 0.5f }, // rounded to 110 first
        { 110.0f, 0.5f },
        { 164.0f, 0.2f },
        { 182.0f, 0.1f },
        { 199.0f, 0.1f }, // limited: never quieter than 0.1
    };

    // The expected velocities fit 1 - (y - 20) / 180 for a height of 200 and a unit of 10, with y
    // rounded first and a floor of 0.1. For example, y = 164 gives 1 - 144 / 180 = 0.2, and y =
    // 199 would give about 0.006 but is raised to 0.1.
    make (10.0f, 800, 200);

    for (auto& c : cases)
    {
        notes.events.clear();
        // x = 300 is an arbitrary key; only the height of the press matters here.
        press ({ 300.0f, c.y });
        ASSERT_EQ (notes.events.size(), 1u) << c.y;
        EXPECT_NEAR (notes.events[0].velocity, c.velocity, 1.0e-5f) << c.y;
        EXPECT_NEAR (keyboard->touches.getLast()->velocity, c.velocity, 1.0e-5f) << c.y;
        lift();
    }
}

TEST_F (KeyboardFixture, sidewaysDragBendsBeyondOneUnitUpToAnOctave)
{
    // u = 25 makes a key 96 px wide: one semitone per 96 px beyond the first 25.
    const struct
    {
        int range;
        float dx;
        int value;
        float semitones;
    } cases[] = {
        { 48, 25.0f, 8192, 0.0f }, // exactly one unit: no bend
        { 48, -25.0f, 8192, 0.0f },
        { 48, 26.0f, 8194, 1.0f / 96.0f },
        { 48, 121.0f, 8363, 1.0f },
        { 2, 121.0f, 12288, 1.0f },
        { 2, -121.0f, 4096, -1.0f },
        { 48, 2000.0f, 10240, 12.0f }, // at most an octave
        { 48, -2000.0f, 6144, -12.0f },
        { 12, 1177.0f, 16383, 12.0f }, // 16384 is past the 14-bit range
        { 12, -1177.0f, 0, -12.0f },
        { 1, 217.0f, 16383, 2.0f },
        { 0, 217.0f, 16383, 2.0f }, // a range below 1 is taken as 1
    };

    // The expected values fit 8192 + 8192 × semitones / range, rounded and clamped to 0 to 16383.
    // For example, range 48 and dx 121 give (121 - 25) / 96 = 1 semitone, so 8192 + 170.67 becomes
    // 8363. Range 1 and dx 217 give 2 semitones, which would be 24576 and is clamped to 16383.
    for (auto& c : cases)
    {
        // A fresh keyboard for each case, so the channel rotation and the bends of earlier cases
        // cannot carry over; the range is set before the press.
        make (25.0f, 2000, 250);
        keyboard->setPitchBendRange (c.range);
        const auto start = keyCentre (52);
        press (start);
        // touches.getLast() is the touch this press just created.
        const auto channel = keyboard->touches.getLast()->channel;
        gestures.events.clear();

        drag (start.translated (c.dx, 0.0f));

        const auto bends = gestures.of (Gesture::bend);
        ASSERT_EQ (bends.size(), 1u) << c.range << " " << c.dx;
        EXPECT_EQ (bends[0].channel, channel);
        EXPECT_EQ (bends[0].value, c.value) << c.range << " " << c.dx;
        EXPECT_NEAR (keyboard->touches.getLast()->bend, c.semitones, 1.0e-5f) << c.dx;
        EXPECT_NEAR (keyboard->channelBend[(size_t) channel - 1], c.semitones, 1.0e-5f) << c.dx;
        lift();
    }
}

TEST_F (KeyboardFixture, upwardDragSlidesOneStepPerPixelWithinMidiRange)
{
    const struct
    {
        float y;
        int slide;
    } cases[] = {
        { 60.0f, 40 }, { 100.0f, 0 }, { 150.0f, 0 }, { 99.4f, 1 }, { 99.6f, 0 }, { -27.0f, 127 }, { -200.0f, 127 },
    };

    // A single press at y = 100 is shared by every case; each drag is measured against that press
    // point, not against the previous drag.
    make (10.0f, 800, 200);
    press ({ 300.0f, 100.0f });
    const auto channel = keyboard->touches.getLast()->channel;

    for (auto& c : cases)
    {
        gestures.events.clear();
        drag ({ 300.0f, c.y });
        const auto slides = gestures.of (Gesture::slide);
        ASSERT_EQ (slides.size(), 1u);
        EXPECT_EQ (slides[0].channel, channel);
        // The values fit 100 - y, rounded and held to 0 to 127: y = 60 gives 40, y = 99.4 rounds
        // 0.6 up to 1, and a drag below the press gives 0. Each drag reports exactly one slide,
        // even when the value repeats, as 150 does after 100.
        EXPECT_EQ (slides[0].value, c.slide) << c.y;
    }
}

TEST_F (KeyboardFixture, pressureIsSentOnlyWhenRealAndChanged)
{
    const struct
    {
        float pressure;
        bool sent;
    } drags[] = {
        { 0.3015f, false }, // within 0.002 of the last sent
        { 0.31f, true },
        { 1.0f, false }, // 0 and 1 are what a device without pressure reports
        { 0.0f, false },
        { 0.5f, true },
    };

    make (10.0f, 800, 200);

    // The note-on press itself reports pressure 0.3; every later drag is judged against the last
    // pressure actually sent.
    press (keyCentre (50), 0.3f);
    auto pressures = gestures.of (Gesture::pressure);
    ASSERT_EQ (pressures.size(), 1u);
    EXPECT_EQ (pressures[0].note, 50);
    EXPECT_FLOAT_EQ (pressures[0].amount, 0.3f);

    for (auto& d : drags)
    {
        gestures.events.clear();
        drag (keyCentre (50), d.pressure);
        pressures = gestures.of (Gesture::pressure);
        ASSERT_EQ (pressures.size(), d.sent ? 1u : 0u) << d.pressure;
        if (d.sent)
        {
            EXPECT_FLOAT_EQ (pressures[0].amount, d.pressure);
        }
    }
    lift();

    // A press that reports exactly 0 or 1 sends no pressure at all, just as a drag with those
    // values does.
    for (auto start : { 0.0f, 1.0f })
    {
        gestures.events.clear();
        press (keyCentre (52), start);
        EXPECT_TRUE (gestures.of (Gesture::pressure).empty()) << start;
        lift();
    }
}

TEST_F (KeyboardFixture, firstResizeShowsC2AtTheLeftLaterResizesKeepThePosition)
{
    // u = 10: keys are 38.4 px, all 128 span 4915.2 px.
    const struct
    {
        int width;
        float firstScroll;
        int secondWidth;
        float secondScroll;
    } cases[] = {
        { 800, 1843.2f, 1000, 1843.2f },
        { 800, 1843.2f, 4500, 415.2f }, // kept within the new limit
        { 4000, 915.2f, 800, 915.2f },  // as far as the keys allow
        { 5000, 0.0f, 800, 0.0f },      // every key fits
    };

    for (auto& c : cases)
    {
        make (10.0f, c.width, 200);
        // Key 48 lands at the left edge: 48 × 38.4 = 1843.2.
        EXPECT_NEAR (keyboard->scrollPosition, c.firstScroll, 1.0e-3f) << c.width;
        EXPECT_NEAR (keyboard->keyWidth, 38.4f, 1.0e-4f);

        // Setting a zoomed width by hand shows that the following resize puts the key width back
        // to 3.84 units.
        keyboard->keyWidth = 60.0f; // as after a zoom
        keyboard->setSize (c.secondWidth, 200);
        // The scroll is kept but limited to 128 × 38.4 - width: 4915.2 - 4500 = 415.2, 4915.2 -
        // 4000 = 915.2, and 0 once every key fits.
        EXPECT_NEAR (keyboard->scrollPosition, c.secondScroll, 1.0e-3f) << c.width << " -> " << c.secondWidth;
        EXPECT_NEAR (keyboard->keyWidth, 38.4f, 1.0e-4f) << "a resize resets the zoom";
    }
}

TEST_F (KeyboardFixture, verticalStripDragZoomsAroundTheKeyUnderTheMouse)
{
    const struct
    {
        float startScroll; // -1: where the first resize put it
        float x, dy;
        float keyWidth;
        bool anchorKept;
    } cases[] = {
        { -1.0f, 380.0f, 30.0f, 57.6f, true },   // 2 % per pixel beyond the 5 px dead zone
        { -1.0f, 380.0f, 10.0f, 42.24f, true },
        { -1.0f, 380.0f, -30.0f, 20.0f, true },  // limited to 2u
        { -1.0f, 380.0f, 1000.0f, 80.0f, true }, // limited to 8u
        { -1.0f, 380.0f, -1000.0f, 20.0f, true },
        { -1.0f, 380.0f, 5.0f, 38.4f, true },    // inside the dead zone
        { -1.0f, 380.0f, 4.0f, 38.4f, true },    // below the threshold: nothing happens
        { 0.0f, 60.0f, 30.0f, 57.6f, true },
        { 0.0f, 60.0f, -30.0f, 20.0f, false },   // the anchor would need a negative scroll
    };

    for (auto& c : cases)
    {
        make (10.0f, 800, 200);
        if (c.startScroll >= 0.0f)
            keyboard->scrollPosition = c.startScroll;

        const auto scrollBefore = keyboard->scrollPosition;
        // The fractional index of the key under the mouse before the zoom; at x = 380 with scroll
        // 1843.2 and width 38.4 this is 57.89.
        const auto anchor = (c.x + scrollBefore) / keyboard->keyWidth;
        press ({ c.x, 10.0f }); // on the thumb: no jump
        ASSERT_FLOAT_EQ (keyboard->scrollPosition, scrollBefore);

        // The expected widths fit 38.4 × (1 + 0.02 × (dy - 5)), with the sign of dy. dy 30 gives ×
        // 1.5 = 57.6, and dy -30 gives × 0.5 = 19.2, which is raised to the 2u floor of 20.
        drag ({ c.x, 10.0f - c.dy });
        EXPECT_NEAR (keyboard->keyWidth, c.keyWidth, 1.0e-3f) << c.dy;
        // The scroll limit follows the new key width: all 128 keys minus the 800 px view.
        EXPECT_NEAR (keyboard->maxScroll, 128.0f * c.keyWidth - 800.0f, 1.0e-2f);

        const auto keyUnderMouse = (c.x + keyboard->scrollPosition) / keyboard->keyWidth;
        if (c.anchorKept)
        {
            EXPECT_NEAR (keyUnderMouse, anchor, 1.0e-4f) << c.dy;
        }
        else
        {
            // From scroll 0 at x = 60, keeping key 1.5625 under the mouse at width 20 would need a
            // scroll of 1.5625 × 20 - 60 = -28.75, so the scroll stops at 0.
            EXPECT_EQ (keyboard->scrollPosition, 0.0f) << c.dy;
        }
        lift();
    }
}

TEST_F (KeyboardFixture, flickCoastsUntilSlowOrAtTheEnd)
{
    const struct
    {
        float dx;
        bool coasts;
        bool reachesEnd;
    } cases[] = {
        { 40.0f, true, true },
        { 6.0f, true, false },
        { 5.0f, false, false }, // inside the dead zone: no movement, no coasting
    };

    for (auto& c : cases)
    {
        make (10.0f, 800, 200);
        press ({ 380.0f, 10.0f });
        drag ({ 380.0f + c.dx, 10.0f });
        const auto released = keyboard->scrollPosition;
        lift ({ 380.0f + c.dx, 10.0f });
        EXPECT_EQ (keyboard->coasting, c.coasts) << c.dx;

        // Capped at 1000 ticks so a coast that never ends cannot hang the test; the EXPECT_FALSE
        // below then reports it.
        for (int tick = 0; tick < 1000 && keyboard->coasting; ++tick)
            keyboard->timerCallback();

        EXPECT_FALSE (keyboard->coasting);
        EXPECT_EQ (keyboard->scrollVelocity, 0.0f);
        EXPECT_EQ (keyboard->scrollPosition == keyboard->maxScroll, c.reachesEnd) << c.dx;
        if (c.coasts)
        {
            EXPECT_GT (keyboard->scrollPosition, released);
        }
    }

    // A new press in the strip stops a coast.
    make (10.0f, 800, 200);
    press ({ 380.0f, 10.0f });
    drag ({ 420.0f, 10.0f });
    lift ({ 420.0f, 10.0f });
    ASSERT_TRUE (keyboard->coasting);
    // Pressing the strip again while coasting must clear the coast at once, before any timer tick.
    press ({ 380.0f, 10.0f });
    EXPECT_FALSE (keyboard->coasting);
}

TEST_F (KeyboardFixture, stripJumpWithoutThumbTravelGoesToTheStart)
{
    // u = 10: the track starts at 40 px (LATCH 35 px + half a unit).
    const struct
    {
        int width;
        float x;
    } cases[] = {
        { 5000, 37.0f }, // every key fits: no travel at all
        { 5000, 20.0f },
        { 60, 20.0f },   // track (20 px) shorter than the 40 px thumb
        { 60, 30.0f },
    };

    for (auto& c : cases)
    {
        make (10.0f, c.width, 200);
        press ({ c.x, 10.0f });
        // With no scroll travel, or a track shorter than the thumb, the jump must still give a
        // finite scroll of 0.
        EXPECT_TRUE (std::isfinite (keyboard->scrollPosition)) << c.width << " " << c.x;
        EXPECT_EQ (keyboard->scrollPosition, 0.0f) << c.width << " " << c.x;

        // A drag in the same state must keep the scroll finite and inside 0 to maxScroll.
        drag ({ c.x + 30.0f, 10.0f });
        EXPECT_TRUE (std::isfinite (keyboard->scrollPosition));
        EXPECT_GE (keyboard->scrollPosition, 0.0f);
        EXPECT_LE (keyboard->scrollPosition, keyboard->maxScroll);
        lift ({ c.x + 30.0f, 10.0f });
        // Painting in this geometry must complete as well.
        render (*keyboard, juce::Colours::black);
    }
}

TEST_F (KeyboardFixture, keysOnlyTwoUnitsHighStillPlayAtAFiniteVelocity)
{
    // A height of 20 is only the 2u strip, leaving no key area; the press at its bottom edge must
    // still give full velocity and no NaN.
    make (10.0f, 800, 20);
    press ({ 300.0f, 20.0f });
    ASSERT_EQ (notes.events.size(), 1u);
    EXPECT_TRUE (std::isfinite (notes.events[0].velocity));
    EXPECT_FLOAT_EQ (notes.events[0].velocity, 1.0f);
    lift();
    render (*keyboard, juce::Colours::black);
}

TEST_F (KeyboardFixture, destroyingTheKeyboardReleasesEveryNoteItStarted)
{
    make (10.0f, 800, 200);
    setLatch (true);
    click (60);
    click (62);
    click (64);
    press (keyCentre (67)); // still held down
    state.noteOn (1, 70, 0.5f);

    notes.events.clear();
    keyboard.reset();

    for (auto note : { 60, 62, 64, 67 })
        EXPECT_FALSE (isOn (note)) << note;
    EXPECT_TRUE (isOn (70)) << "a note started elsewhere is not the keyboard's to end";

    // The note-offs come in the order the notes started, one channel after another from 2, with
    // the still-held note 67 last.
    const std::pair<int, int> expected[] = { { 2, 60 }, { 3, 62 }, { 4, 64 }, { 5, 67 } };
    ASSERT_EQ (notes.events.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_FALSE (notes.events[i].on);
        EXPECT_EQ (notes.events[i].channel, expected[i].first);
        EXPECT_EQ (notes.events[i].note, expected[i].second);
    }
}

TEST_F (KeyboardFixture, notesFromAnotherThreadWhilePainting)
{
    make (10.0f, 800, 120); // keys 48 to 68 in view
    std::atomic<bool> painting { false }, done { false };

    // Plays MIDI through the state as an audio callback would, while the message thread paints.
    std::thread audio ([&] {
        // The audio thread waits until painting has begun, so that its notes overlap with the
        // paints.
        while (! painting.load())
            std::this_thread::yield();

        juce::MidiBuffer buffer;
        for (int i = 0; i < 3000; ++i)
        {
            buffer.clear();
            // Notes 48 to 67 on channels 1 to 16 in turn. Each buffer ends the previous
            // iteration's note, so one note is always left sounding.
            buffer.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 48 + i % 20, 0.8f), 0);
            if (i > 0)
                buffer.addEvent (juce::MidiMessage::noteOff (1 + (i - 1) % 16, 48 + (i - 1) % 20), 1);
            state.processNextMidiBuffer (buffer, 0, 64, false);
            state.noteOn (3, 60, 0.5f);
            state.noteOff (3, 60, 0.5f);
        }
        state.noteOn (7, 66, 0.5f);
        done = true;
    });

    juce::Image image (juce::Image::ARGB, 800, 120, true);
    int frames = 0;
    painting = true;
    // Painting goes on until the audio thread is done, and runs for at least two frames even if
    // that thread finishes first.
    while (! done.load() || frames < 2)
    {
        juce::Graphics g (image);
        keyboard->paint (g);
        keyboard->timerCallback();
        ++frames;
    }
    audio.join();

    EXPECT_GE (frames, 2);
    // Note 66 was turned on and then off on channel 7 in the last two iterations, and the final
    // noteOn puts it back on channel 7.
    EXPECT_EQ (keyboard->noteChannel[66].load(), 7);
    // The last note-on, i = 2999, is never turned off: it is channel 1 + 2999 % 16 = 8 and note 48
    // + 2999 % 20 = 67.
    EXPECT_EQ (keyboard->noteChannel[67].load(), 8);
    // 0 here means note 60 is held on no channel, because channel 3 turns it off in every
    // iteration.
    EXPECT_EQ (keyboard->noteChannel[60].load(), 0);
    EXPECT_TRUE (keyboard->stateChanged.load()) << "not showing: the timer leaves the flag for later";
}

TEST_F (KeyboardFixture, onScreenTheTimerTakesTheChangeFlagAndRepaints)
{
    if (! EditorFixture::hasDisplay())
        GTEST_SKIP() << "showing on screen needs a display";

    EditorFixture::ignoreXErrors();
    make (10.0f, 800, 120);
    // Put on the desktop so that isShowing() is true; the timer only clears the change flag for a
    // keyboard that is on screen.
    keyboard->addToDesktop (0);
    keyboard->setVisible (true);
    ASSERT_TRUE (keyboard->isShowing());
    // A first tick clears any flag left over from construction, so the check after noteOn sees
    // only that change.
    keyboard->timerCallback();
    ASSERT_FALSE (keyboard->stateChanged.load());

    state.noteOn (1, 60, 0.5f);
    EXPECT_TRUE (keyboard->stateChanged.load());
    keyboard->timerCallback();
    EXPECT_FALSE (keyboard->stateChanged.load());

    keyboard->removeFromDesktop();
}

TEST_F (KeyboardFixture, pictureShowsHeldNotesAndBendsAtTwoZooms)
{
    const auto background = juce::Colour (0xff1c1f23);
    // 900 / 38.4 is about 23.4 keys, starting at key 48 with the first-resize scroll.
    make (10.0f, 900, 160); // keys 48 to 71 in view
    setLatch (true);
    click (48);
    click (52);
    click (55);
    state.noteOn (1, 58, 0.7f); // held elsewhere: shown on, no bend

    // A note held down and bent up two semitones.
    press (keyCentre (60));
    // The first unit (10 px) bends nothing, so two further key widths bend the note up two
    // semitones. The upward 30 px also adds a slide, which does not change the bend.
    drag (keyCentre (60).translated (10.0f + 2.0f * keyboard->keyWidth, -30.0f));

    const auto check = [&] (const juce::Image& image, const char* zoom, std::vector<int> held, std::vector<int> free) {
        const auto u = keyboard->getUnit();
        // The sampled row is half the height (80 px), inside the key area that starts at 2u = 20
        // px.
        const auto row = (int) (keyboard->getHeight() * 0.5f);
        // ceil(x - 1) picks a pixel column just left of the exact centre, so it stays inside the
        // key at both zooms.
        const auto centreColumn = [&] (int k) { return (int) std::ceil (keyCentre (k).x - 1.0f); };

        for (auto k : held)
            EXPECT_TRUE (near (image.getPixelAt (centreColumn (k), row), keyboard->activeColour)) << zoom << " key " << k;
        for (auto k : free)
            EXPECT_TRUE (near (image.getPixelAt (centreColumn (k), row), keyboard->markerColour)) << zoom << " key " << k;

        // The bend line runs from the bent key's centre to the dot two keys on, over the keys between.
        const auto lineRow = (int) ((keyboard->getHeight() - 2.0f * u) * 0.5f + 2.0f * u) - 1;
        for (auto k : { 61, 62 })
            EXPECT_TRUE (near (image.getPixelAt ((int) keyCentre (k).x, lineRow), keyboard->activeColour)) << zoom << " key " << k;
        // Key 63 lies past the dot at 62, where the line ends, so it must not show the active
        // colour.
        EXPECT_FALSE (near (image.getPixelAt ((int) keyCentre (63).x, lineRow), keyboard->activeColour)) << zoom;

        savePicture (image, juce::String ("keyboard-") + zoom + ".png");
    };

    check (render (*keyboard, background), "default", { 48, 52, 55, 58, 60 }, { 50, 53, 57 });

    // Zoom in with an upward drag on the thumb; the latched notes and the bend stay.
    lift();
    // x = 441 on the strip falls on the thumb, so the press does not jump the scroll.
    const juce::Point<float> onThumb { 441.0f, 10.0f };
    press (onThumb);
    // 45 px up is 40 px beyond the 5 px dead zone: 1 + 0.02 × 40 = 1.8 times the width.
    drag (onThumb.translated (0.0f, -45.0f));
    lift (onThumb.translated (0.0f, -45.0f));
    EXPECT_NEAR (keyboard->keyWidth, 1.8f * 38.4f, 1.0e-3f);

    check (render (*keyboard, background), "zoomed", { 55, 58, 60 }, { 56, 57, 59 });
}
