#pragma once

#include "editor/UiPalette.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <atomic>

namespace qv
{
// An on-screen keyboard that plays into a juce::MidiKeyboardState the MPE way: every note gets a
// member channel of its own (2 to 11, rotating), so each held note can be bent by dragging
// sideways, slid by dragging up and pressed with pen pressure. Those per-note gestures go to the
// keyboard's own listeners. A strip along the top holds a LATCH toggle and a scroll bar: drag it
// sideways to scroll the 128 keys, vertically to zoom them; a flick coasts on.
//
// All sizes are multiples of the layout unit (setUnit). Everything runs on the message thread
// except handleNoteOn/handleNoteOff, which run on whichever thread changes the keyboard state
// (the audio thread, when it feeds MIDI through the state).
//
// On Linux, JUCE 7's X11 peer reports every event with the default pressure, so pressure
// gestures never arrive there; the keyboard simply sends none.
class Keyboard : public juce::Component,
                 public juce::MidiKeyboardState::Listener,
                 public juce::ChangeBroadcaster,
                 public juce::Button::Listener,
                 public juce::Timer
{
public:
    // One note played from this keyboard.
    struct Touch
    {
        juce::MouseInputSource source; // later events of the same pointer find their note by it
        int note = 0;
        int channel = 2;
        float velocity = 1.0f;
        float bend = 0.0f;     // semitones
        float pressure = 0.0f; // last pressure sent
        bool pressed = true;   // the pointer that started it is still down (latched notes outlive it)
    };

    // Receives the per-note gestures, each on the note's own channel.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pitchBendChanged (int /*channel*/, int /*value14Bit*/) {}
        virtual void slideChanged (int /*channel*/, int /*value*/) {}
        virtual void pressureChanged (int /*channel*/, int /*note*/, float /*pressure*/) {}
    };

    explicit Keyboard (juce::MidiKeyboardState& stateToPlayInto);
    ~Keyboard() override;

    void setUnit (float newUnit);
    float getUnit() const noexcept { return unit; }

    // Semitones that map to the full 14-bit bend value; at least 1.
    void setPitchBendRange (int semitones);
    int getPitchBendRange() const noexcept { return pitchBendRange; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    juce::Button& getLatchButton() noexcept { return *latchButton; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    // Called at the end of every timer tick, for subclasses that need the keyboard's timer.
    virtual void timerTick() {}

protected:
    float unit = 10.0f;
    juce::OwnedArray<Touch> touches;
    juce::MidiKeyboardState& keyboardState;
    juce::ListenerList<Listener> listeners;

public:
    // The look, set by the owner; each takes effect at the next repaint.
    juce::Colour stripColour { 0xff8e909c };
    juce::Colour blackKeyColour = uiPalette::inkSecondary;
    juce::Colour whiteKeyColour = uiPalette::face;
    float whiteKeyAlpha = 1.0f;
    juce::Colour activeColour = uiPalette::accent;
    juce::Colour markerColour = uiPalette::outline;
    juce::Colour textColour = uiPalette::ink;
    juce::Colour thumbColour = uiPalette::ink;
    float thumbAlpha = 0.45f;
    int channelMask = 0xffff; // bit n - 1 set: MIDI channel n counts when asking whether a note is on

protected:
    std::atomic<bool> stateChanged { false };
    int nextChannel = 1;
    int pitchBendRange = 48;
    std::array<float, 16> channelBend {};
    std::array<std::atomic<int>, 128> noteChannel {};
    std::unique_ptr<juce::Button> latchButton;
    float scrollPosition = 0.0f;
    float keyWidth = 38.4f;
    float maxScroll = 0.0f;
    bool scrollInitialised = false;
    bool draggingScrollbar = false;
    float dragStartX = 0.0f;
    float scrollVelocity = 0.0f;
    bool coasting = false;
    float dragStartY = 0.0f;
    float keyWidthAtDown = 38.4f;
    float anchorKey = 0.0f;

    bool isOn (int note) const noexcept;
    float velocityAt (int y) const noexcept;

    // The scroll bar's track and thumb for a given key width.
    struct Strip
    {
        float trackStart, trackWidth, thumbWidth;
        float freeTravel() const noexcept { return trackWidth - thumbWidth; }
    };
    Strip stripFor (float widthOfKey) const noexcept;
    float thumbX (const Strip& strip) const noexcept;

    Touch* pressedTouchOf (const juce::MouseInputSource& source) const noexcept;
    void release (Touch& touch);

private:
    void stripDown (juce::Point<float> position);
    void stripDrag (juce::Point<float> position);
    void keyDown (const juce::MouseEvent& e, juce::Point<float> position);
    void keyDrag (const juce::MouseEvent& e, Touch& touch);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard)
};
} // namespace qv
