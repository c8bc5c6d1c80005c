/*
 * Builds the plug-in window and all of its controls, then keeps them laid out, painted and saved.
 * Every child is placed in multiples of u, a hundredth of the width, with the knobs set in a row
 * around a centring offset C. The buttons are invisible hit areas, so their looks are painted
 * here. The face and the toggle panels are painted into the level display's cached layer, keyed by
 * backgroundKey. The logos, SETTINGS, BYPASS and the resize dots are painted over the children. A
 * 33 ms timer shows or hides DELAY to follow POST and feeds the level display. The window size is
 * written to the settings when a resize drag ends or the window closes.
 */
#include "editor/VellomarAudioProcessorEditor.h"

#include "editor/Artwork.h"
#include "editor/KnobPainter.h"
#include "editor/UiPalette.h"
#include "plugin/ParameterSet.h"
#include "presets/qv_PresetManager.h"

namespace
{
// Gives the maker logo's width from its 1.5u height: at a width of 900, u = 9 and the logo is
// about 103 px wide.
constexpr float makerLogoAspect = 7.633588f; // 1000 / 131, the maker logo's view box

// Indexed by KnobIndex, so it must stay in the order of knobParameters.
const std::array<const char*, 7> knobTooltips {
    "Drive: cassette saturation amount",
    "Tone: tilt EQ around 1 kHz; left = darker, right = brighter",
    "Time: delay time (ms or beat division when Sync is on)",
    "Feedback: delay regeneration",
    "Width: ping-pong amount. 0 = centered (no ping-pong), 100 = full L/R bounce",
    "Mix: dry / wet balance",
    "Noise: tape noise / hiss amount",
};

// Indexes knobs, knobTooltips and the layout's knobPlaces alike; its order must match
// knobParameters.
enum KnobIndex { driveKnob, toneKnob, timeKnob, feedbackKnob, widthKnob, mixKnob, noiseAmountKnob };

// Casts toward zero rather than rounding, so 47.97 becomes 47.
juce::Rectangle<int> truncated (float x, float y, float w, float h)
{
    return { (int) x, (int) y, (int) w, (int) h };
}

// A cache key made from a rectangle, the unit and an optional extra value; the last two slots stay
// zero.
LayerKey keyOf (juce::Rectangle<float> r, float u, float extra = 0.0f)
{
    return { r.getX(), r.getY(), r.getWidth(), r.getHeight(), u, extra, 0.0f, 0.0f };
}
} // namespace

VellomarAudioProcessorEditor::VellomarAudioProcessorEditor (ProcessorFace& p, juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (p), processor (p), apvts (state)
{
    logoPath.setUsingNonZeroWinding (true);

    resizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizer);
    // Invisible but still draggable; the corner is marked by the three dots painted in
    // paintOverChildren.
    resizer->setAlpha (0.0f);
    resizer->addMouseListener (this, false); // its mouse up ends a resize: the size is saved then

    constrainer.setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // The 3:1 ratio matches the height that the initial setSize derives from the width.
    constrainer.setFixedAspectRatio (3.0);
    setConstrainer (&constrainer);

    // Created before the browser, the knobs and the views, because all of them draw with it.
    shared = std::make_unique<SharedInterface> (processor, apvts);

    presetBrowser = std::make_unique<qv_PresetManager> (processor, processor.getPresetRoot());
    presetBrowser->setFonts (shared->typefaceRegular, shared->typefaceSemibold);
    addChildComponent (*presetBrowser);
    presetBrowser->setVisible (false);

    logoPath = Artwork::productLogoOutline();
    makerLogo = Artwork::create (Artwork::Item::makerLogo);
    // Only the logo's black parts take the secondary ink.
    if (makerLogo != nullptr)
        makerLogo->replaceColour (juce::Colours::black, uiPalette::inkSecondary);

    // These two do not toggle; buttonClicked picks the view to open by component ID.
    makeButton (aboutButton, "ABOUT", false, "About: plugin info and credits").addListener (this);
    makeButton (settingsButton, "SETTINGS", false, "Settings: Audio device configuration and preferences").addListener (this);

    // BYPASS has no component ID, only a name, which is why getButton also matches names; its look
    // is painted over the children, so a click repaints.
    makeButton (bypassButton, nullptr, true, "Bypass: Smoothly bypass all processing").setName ("BYPASS");
    bypassButton->onClick = [this] { repaint(); };
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, parameterIdAt (ParameterIndex::bypass).getParamID(), *bypassButton);

    for (size_t k = 0; k < knobs.size(); ++k)
    {
        const auto id = parameterIdAt (knobParameters[k]);
        std::function<float()> glow;
        // Only Drive glows, with the drive value scaled by 0.01, so a value of 50 gives 0.5.
        if (k == driveKnob)
            glow = [this] { return processor.parameterValue (ParameterIndex::drive) * 0.01f; };

        knobs[k] = std::make_unique<qv::Knob> (KnobPainter::createStandardPainter (*shared, true, glow), id);
        addAndMakeVisible (*knobs[k]);
        knobs[k]->setKnobColour (uiPalette::accent);
        // If the parameter is missing, the knob gets no label; otherwise the label is its name cut
        // to 12 characters.
        if (auto* parameter = apvts.getParameter (id.getParamID()))
            knobs[k]->setLabel (parameter->getName (12));
        knobs[k]->setTooltip (knobTooltips[k]);
        // Kept in the shared context so the destructor can clear them before the knobs go.
        shared->sliderAttachments.add (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, id.getParamID(), *knobs[k]));
    }
    knobs[toneKnob]->setMode (2);
    // Width and NoiseAmount share a column, 0.75B apart vertically and each 1.5B − 6u tall, so
    // their bounds overlap; raising Width puts it above NoiseAmount there.
    knobs[widthKnob]->toFront (false);

    const auto bound = [this] (std::unique_ptr<juce::TextButton>& button, const char* id, int parameterIndex, const char* tooltip,
                               std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment)
    {
        // The toggle state is part of backgroundKey, so each click repaints to refresh the cached
        // background.
        makeButton (button, id, true, tooltip).onClick = [this] { repaint(); };
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, parameterIdAt (parameterIndex).getParamID(), *button);
    };
    bound (syncButton, "SYNC", ParameterIndex::sync, "Sync: lock the delay time to host tempo (sets Time to a beat division)", syncAttachment);
    bound (delayButton, "DELAY", ParameterIndex::delayOn, "Delay: on/off. When off, no fresh signal is fed into the delay; the feedback loop keeps recirculating existing buffer content.", delayAttachment);
    // DELAY is only shown while POST is off; timerCallback keeps this in step afterwards.
    delayButton->setVisible (processor.parameterValue (ParameterIndex::postDelay) <= 0.5f);
    bound (gatedButton, "GATED", ParameterIndex::gated, "Gated: when on, the noise drops -20 dB while the input is silent", gatedAttachment);
    bound (postButton, "POST", ParameterIndex::postDelay, "Post: when on, cassette processes the delay tail only (acts like a normal delay)", postAttachment);

    makeButton (tapeButton, "TAPE", true, "Tape: open the cassette modulation panel (Wow, Flutter, Splice)").addListener (this);
    makeButton (mixLockButton, "MIXLOCK", true, "Mix Lock: when on, the Mix value is preserved when loading presets").addListener (this);
    // Restored without a notification, so buttonClicked does not write the value straight back.
    mixLockButton->setToggleState (processor.interfaceSettings().mixLock, juce::dontSendNotification);

    noisePicker = std::make_unique<NoisePicker> (*shared, parameterIdAt (ParameterIndex::noiseType));
    addAndMakeVisible (*noisePicker);

    levelDisplay = std::make_unique<VellomarEyeCandy> (*shared);
    // The display paints the background through this callback and keeps the result in a layer
    // until backgroundKey changes; it lies behind all the other children and lets clicks through
    // to the editor.
    levelDisplay->setBackground ([this] (juce::Graphics& g) { paintBackground (g); }, [this] { return backgroundKey(); });
    addAndMakeVisible (*levelDisplay);
    levelDisplay->setInterceptsMouseClicks (false, false);
    levelDisplay->toBack();

    tapePanel = std::make_unique<TapePanel> (*shared);
    addChildComponent (*tapePanel);

    presetBar = std::make_unique<PresetBar> (*shared, *presetBrowser);
    addAndMakeVisible (*presetBar);

    // Tooltips switch to the dark look while the mouse is over the browser.
    shared->setDarkTooltipArea (presetBrowser.get());
    if (processor.interfaceSettings().toolTips)
        shared->setTooltipsShown (true);

    // A settings file without a width, or with a nonsense one, must not open a 0 × 0 or a
    // gigantic window (and write that back for every later instance): clamp before the first
    // layout. The stored height is not used; it follows from the width.
    const int initialWidth = juce::jlimit (minimumWidth, maximumWidth, processor.interfaceSettings().uiWidth);
    // A stored width of 0 opens at 600 × 200, and one of 2400 opens at 1800 × 600.
    setSize (initialWidth, (int) ((float) initialWidth / 3.0f));

    startTimer (timerIntervalMs);
}

VellomarAudioProcessorEditor::~VellomarAudioProcessorEditor()
{
    // Stopped first so no tick runs against a window being torn down.
    stopTimer();
    // A knob held while the window closes would leave the host's gesture open.
    endOpenGestures();
    saveSizeIfChanged();
    // The attachments the shared context keeps go before the controls they drive; every other
    // member goes with the editor, in the reverse of its declaration (controls before the
    // context they draw with).
    shared->sliderAttachments.clear();
    shared->buttonAttachments.clear();
}

void VellomarAudioProcessorEditor::endOpenGestures()
{
    // The slider's release is what ends the attachment's gesture; destroying the attachment
    // does not. A held knob gets the release it would have had.
    const auto end = [] (qv::Knob* knob)
    {
        // Only a knob that is pressed or dragging a thumb needs a release.
        if (knob == nullptr || ! (knob->isMouseDown || knob->getThumbBeingDragged() >= 0))
            return;
        const auto centre = knob->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // A synthetic mouse-up at the knob's centre, with the knob as both event and originating
        // component and a click count of 1.
        const juce::MouseEvent release (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                        juce::MouseInputSource::defaultTiltY, knob, knob, now, centre, now, 1, false);
        knob->mouseUp (release);
    };
    for (auto& knob : knobs)
        end (knob.get());
    // The tape panel's knobs 0 to 3 are released the same way; a null one is skipped inside the
    // lambda.
    if (tapePanel != nullptr)
        for (int k = 0; k < 4; ++k)
            end (tapePanel->getKnob (k));
}

juce::TextButton& VellomarAudioProcessorEditor::makeButton (std::unique_ptr<juce::TextButton>& button, const char* id, bool toggles,
                                                            const char* tooltip)
{
    // Any earlier button in the slot is replaced.
    button = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*button);
    // Fully transparent: the button only takes clicks and shows tooltips, and the editor paints
    // its look.
    button->setAlpha (0.0f);
    if (id != nullptr)
        button->setComponentID (id);
    button->setClickingTogglesState (toggles);
    button->setTooltip (tooltip);
    return *button;
}

juce::TextButton* VellomarAudioProcessorEditor::getButton (const juce::String& id) const
{
    // Returns the first button whose component ID or name matches, or null when none does.
    for (auto* b : { aboutButton.get(), settingsButton.get(), bypassButton.get(), syncButton.get(), gatedButton.get(),
                     postButton.get(), delayButton.get(), mixLockButton.get(), tapeButton.get() })
        if (b != nullptr && (b->getComponentID() == id || b->getName() == id))
            return b;
    return nullptr;
}

void VellomarAudioProcessorEditor::resized()
{
    // u is a hundredth of the width and B an eighth; C centres the knob row. At W = 900: u = 9, B
    // = 112.5 and C = (900 − 780.47 + 65.25) / 2 ≈ 92.39.
    const float W = (float) getWidth(), H = (float) getHeight();
    const float u = W * 0.01f, B = W * 0.125f;
    const float C = (W - B * 6.9375f + u * 7.25f) * 0.5f;

    // Stored before any drawing or child layout reads it.
    unit = u;
    // The settings file is written when a resize ends or the window closes, not at every step
    // of a drag.
    auto& settings = processor.interfaceSettings();
    // The size is marked unsaved only when it differs from the stored one; the stored values are
    // updated at every step, but the file is written later.
    if (settings.uiWidth != getWidth() || settings.uiHeight != getHeight())
        sizeUnsaved = true;
    settings.uiWidth = getWidth();
    settings.uiHeight = getHeight();
    shared->unit = u;

    // The product logo is drawn inside this area, 24u × 3u at the top left.
    aboutButton->setBounds (truncated (2.0f * u, 1.5f * u, 24.0f * u, 3.0f * u));

    // The browser covers the window (its own area, not the window's place in its parent) and
    // stays above every other child, views opened later included.
    presetBrowser->setBounds (getLocalBounds());
    presetBrowser->setAlwaysOnTop (true);
    presetBar->setEditorWidth (getWidth());
    // Read only after setEditorWidth, so the maker logo lines up with the name box as it is now
    // laid out.
    presetNameArea = presetBar->getLayout().presetNameArea;

    // BYPASS sits right-aligned before the maker logo. At W = 900: 900 − 103.05 − 36 − 47.97 ≈
    // 713, and ys = 1.5u = 13.5, which truncates to 13.
    const float xb = W - 1.5f * u * makerLogoAspect - 4.0f * u - 5.33f * u;
    const float ys = (3.0f * u - 2.0f * u) * 0.5f + u;
    bypassButton->setBounds (truncated (xb, ys, 5.33f * u, 2.0f * u));
    // SETTINGS sits to the left of BYPASS with a 0.5u gap.
    settingsButton->setBounds (truncated (xb - 0.5f * u - 5.33f * u, ys, 5.33f * u, 2.0f * u));

    // Each knob gets a B × 1.5B cell whose corner is at (x, y), shrunk by r on every side. For
    // Drive at 900 × 300, the corner (102.5, 131.25) becomes a knob of 67.5 × 123.75 at (125,
    // 153.75).
    const struct { float x, y, r; } knobPlaces[] = {
        { C + 1.125f * u, H - 1.5f * B, 2.5f * u },   // Drive
        { C + 1.5f * B, H - 1.5f * B, 2.5f * u },     // Tone
        { C + 2.625f * B, H - 1.5f * B, 2.5f * u },   // Time
        { C + 3.375f * B, H - 1.5f * B, 2.5f * u },   // Feedback
        { C + 4.125f * B, H - 1.125f * B, 3.0f * u }, // Width
        { C + 5.9375f * B, H - 1.5f * B, 2.5f * u },  // Mix
        { C + 4.125f * B, H - 1.875f * B, 3.0f * u }, // NoiseAmount
    };
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k]->setBounds (juce::Rectangle<float> (knobPlaces[k].x, knobPlaces[k].y, B, 1.5f * B).reduced (knobPlaces[k].r).toNearestInt());

    // Halves of the knobs' integer sizes are taken in float, so the controls sit on the dial's
    // centre at every width.
    const auto k = [this] (int index) { return knobs[(size_t) index]->getBounds().toFloat(); };
    // Rounds every field, unlike truncated.
    const auto nearest = [] (float x, float y, float w, float h)
    { return juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h)); };
    const auto dDrive = k (driveKnob), dTone = k (toneKnob), dTime = k (timeKnob), dWidth = k (widthKnob), dMix = k (mixKnob);

    // TAPE is centred on C + 1.125B + u and lines up with the height of Drive's dial centre.
    tapeButton->setBounds (nearest (C + 1.125f * B - 2.665f * u + u, dDrive.getY() + dDrive.getWidth() / 2.0f - u, 5.33f * u, 2.0f * u));
    // DELAY and SYNC share this column, centred in the gap between Tone and Time.
    const float delayX = (dTone.getRight() + dTime.getX()) / 2.0f - 1.5f * u;
    // DELAY and SYNC sit 2.25u above and below Tone's dial centre.
    delayButton->setBounds (nearest (delayX, dTone.getY() + dTone.getWidth() / 2.0f - 2.25f * u - 1.5f * u, 3.0f * u, 3.0f * u));
    syncButton->setBounds (nearest (delayX, dTone.getY() + dTone.getWidth() / 2.0f + 2.25f * u - 1.5f * u, 3.0f * u, 3.0f * u));
    // The 13.5u-wide picker is centred between Width's right edge and Mix's left edge.
    noisePicker->setBounds (nearest ((dWidth.getRight() + dMix.getX()) / 2.0f - 6.75f * u, dMix.getY() + dMix.getWidth() / 2.0f - 1.25f * u, 13.5f * u, 2.5f * u));
    const auto np = noisePicker->getBounds().toFloat();
    gatedButton->setBounds (nearest (np.getX() + np.getWidth() / 2.0f - 2.665f * u, np.getBottom() + 0.5f * u, 5.33f * u, 2.0f * u));
    // POST sits u to the left of Drive, but never starts closer than 0.5u to the window edge.
    postButton->setBounds (nearest (juce::jmax (dDrive.getX() - 7.0f * u - u, 0.5f * u), dDrive.getY() + dDrive.getWidth() / 2.0f - u, 7.0f * u, 2.0f * u));
    // MIXLOCK sits right of Mix, 3.25u above Mix's vertical middle.
    mixLockButton->setBounds (nearest (dMix.getRight() + 1.75f * u - 1.5f * u, dMix.getY() + dMix.getHeight() / 2.0f - 3.25f * u - 1.5f * u, 3.0f * u, 3.0f * u));

    if (tapePanel != nullptr)
    {
        tapePanel->setBounds (nearest (W * 0.5f - 20.0f * u, H * 0.5f - 10.0f * u, 40.0f * u, 20.0f * u));
        // The card has moved, so the knobs it now covers are found again.
        coverUnderTapePanel();
    }

    levelDisplay->setBounds (getLocalBounds());

    // u is truncated before doubling, so at u = 9 the corner is 18 px and at u = 6 it is 12 px.
    const int s = 2 * (int) u;
    resizer->setBounds (getWidth() - s, getHeight() - s, s, s);
    resizer->setAlwaysOnTop (true);

    // An open view keeps covering the whole window after a resize.
    for (juce::Component* view : { static_cast<juce::Component*> (aboutView.get()), static_cast<juce::Component*> (settingsView.get()) })
        if (view != nullptr && view->getParentComponent() == this)
            view->setBounds (getLocalBounds());
}

void VellomarAudioProcessorEditor::drawButtonPanel (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, size_t cacheIndex)
{
    const float u = unit;
    juce::Path path;
    // The disc is inset by 0.75u, which leaves room for the shadows inside the bounds.
    path.addEllipse (bounds.reduced (0.75f * u));

    const bool glow = processor.interfaceSettings().glowRenderer;
    const auto shadows = shared->shadows();
    // The pixel scale is handed to each mask along with the key, so a mask can be made for the
    // scale it is drawn at.
    const float scale = Shadows::pixelScaleOf (g);
    const auto key = keyOf (bounds, u);
    const auto mask = [&] (size_t index, int radius) -> const ShadowMask&
    { return panelMasks[cacheIndex * 3 + index].get (key, scale, [&] (float s) { return shadows.makeDropMask (path, radius, 0, s); }); };

    if (glow)
    {
        // A faint white highlight offset up and to the left, then a face-coloured shadow offset
        // down and to the right.
        mask (0, juce::roundToInt (0.8f * u)).draw (g, juce::Colours::white.withAlpha (0.1f), { juce::roundToInt (-0.4f * u), juce::roundToInt (-0.4f * u) });
        mask (1, juce::roundToInt (1.2f * u)).draw (g, uiPalette::face, { juce::roundToInt (0.5f * u), juce::roundToInt (0.5f * u) });
    }

    g.setColour (on ? uiPalette::accent : uiPalette::inkSecondary);
    g.fillPath (path);
    g.setColour (uiPalette::outline.withAlpha (0.5f));
    g.strokePath (path, juce::PathStrokeType (0.1f * u, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));

    if (on && glow)
        mask (2, juce::roundToInt (0.75f * u)).draw (g, uiPalette::accent);
}

void VellomarAudioProcessorEditor::drawCaptionPanel (juce::Graphics& g, juce::Button& button, juce::Colour fill, const char* caption)
{
    const auto b = button.getBounds().toFloat();
    g.setColour (fill);
    g.fillRoundedRectangle (b, 0.3f * unit);
    g.setColour (uiPalette::ink);
    g.setFont (shared->getFont (EmbeddedFaces::Weight::regular, unit));
    g.drawText (caption, b, juce::Justification::centred, true);
}

void VellomarAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The display draws its field itself; if it has no layer to copy, the background is painted
    // here directly.
    g.excludeClipRegion (levelDisplay->fieldArea());
    if (! levelDisplay->copyBackground (g))
        paintBackground (g);
}

LayerKey VellomarAudioProcessorEditor::backgroundKey() const
{
    // Everything paintBackground reads.
    const auto on = [] (const juce::Button& button) { return button.getToggleState() ? 1.0f : 0.0f; };
    // If anything the background depends on is left out of this key, the layer goes stale.
    return { (float) getWidth(), (float) getHeight(), unit, processor.interfaceSettings().glowRenderer ? 1.0f : 0.0f,
             delayButton->isVisible() ? 1.0f : 0.0f, on (*delayButton), on (*syncButton), on (*tapeButton),
             on (*gatedButton), on (*postButton), on (*mixLockButton), 0.0f };
}

void VellomarAudioProcessorEditor::paintBackground (juce::Graphics& g)
{
    const float u = unit;
    g.fillAll (uiPalette::face);

    // Each round panel is captioned just below its disc, in a box widened by 5u on each side so
    // that short words are not clipped.
    const auto circular = [&] (juce::Button& button, const char* caption, size_t cacheIndex)
    {
        const auto b = button.getBounds().toFloat();
        drawButtonPanel (g, b, button.getToggleState(), cacheIndex);
        g.setColour (uiPalette::ink);
        g.setFont (shared->getFont (EmbeddedFaces::Weight::semibold, 1.5f * u));
        g.drawText (caption, juce::Rectangle<float> (b.getX() - 5.0f * u, b.getY() + 1.75f * u, b.getWidth() + 10.0f * u, b.getHeight()),
                    juce::Justification::centred, true);
    };
    // While POST is on, DELAY is hidden and its panel is not drawn.
    if (delayButton->isVisible())
        circular (*delayButton, "delay", 0);
    circular (*syncButton, "sync", 1);

    const auto offFill = uiPalette::inkSecondary.withAlpha (0.4f);
    drawCaptionPanel (g, *tapeButton, tapeButton->getToggleState() ? uiPalette::accent : offFill, "TAPE FX");
    drawCaptionPanel (g, *gatedButton, gatedButton->getToggleState() ? uiPalette::accent : offFill, "GATED");

    const auto gb = gatedButton->getBounds().toFloat();
    g.setColour (uiPalette::ink);
    g.setFont (shared->getFont (EmbeddedFaces::Weight::semibold, 1.25f * u));
    // The label sits under GATED, 0.5u below it.
    g.drawText ("noise type", juce::Rectangle<float> (gb.getX() - 2.0f * u, gb.getBottom() + 0.5f * u, gb.getWidth() + 4.0f * u, 1.5f * u),
                juce::Justification::centredTop, true);

    drawCaptionPanel (g, *postButton, postButton->getToggleState() ? uiPalette::accent : offFill, "POST DELAY");

    // The mix lock's padlock.
    const auto m = mixLockButton->getBounds().toFloat();
    // The padlock body is 0.45w × 0.3h, starting 0.2u below the centre; the shackle's lower half
    // falls behind it. For a 27 px button, the body is 12.15 × 8.1 and the shackle 7.29 × 13.5.
    const float cx = m.getCentreX(), cy = m.getCentreY(), w = m.getWidth(), h = m.getHeight();
    g.setColour (mixLockButton->getToggleState() ? uiPalette::accent : uiPalette::inkSecondary);
    g.fillRoundedRectangle (cx - 0.225f * w, cy + 0.2f * u, 0.45f * w, 0.3f * h, 0.25f * u);
    juce::Path shackle;
    shackle.addRoundedRectangle (cx - 0.135f * w, cy + 0.2f * u - 0.25f * h, 0.27f * w, 0.5f * h, 0.25f * u, 0.25f * u, true, true, true, true);
    g.strokePath (shackle, juce::PathStrokeType (0.2f * u, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

void VellomarAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // "Showing" as far as this window goes: the view is still our visible child. (JUCE's
    // isShowing also asks for a desktop window, which an off-screen render does not have.)
    const auto covers = [this] (juce::Component* view) { return view != nullptr && view->getParentComponent() == this && view->isVisible(); };
    // A covering about view or browser hides everything drawn here.
    if (covers (aboutView.get()) || covers (presetBrowser.get()))
        return;

    const float u = unit;
    const float W = (float) getWidth(), H = (float) getHeight();

    // The two logos only change with the layout and the glow: painted once into a layer.
    const auto logoArea = aboutButton->getBounds().toFloat().reduced (0.25f * u);
    const float lw = 1.5f * u * makerLogoAspect;
    // The maker logo is right-aligned 2u from the edge and centred vertically on the preset name
    // box.
    const juce::Rectangle<float> makerArea (W - lw - 2.0f * u, presetNameArea.getCentreY() - 0.75f * u, lw, 1.5f * u);
    const LayerKey logoKey { W, H, u, processor.interfaceSettings().glowRenderer ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    // Each layer is grown by 2u to hold the shadow and is clipped to the window.
    const auto layerArea = [this, u] (juce::Rectangle<float> r) { return r.expanded (2.0f * u).getSmallestIntegerContainer().getIntersection (getLocalBounds()); };
    logoLayer.draw (g, layerArea (logoArea), logoKey, [&] (juce::Graphics& layer)
    {
        if (logoPath.isEmpty())
            return;
        // The path is transformed in place; the transform maps its current bounds onto logoArea,
        // so an already fitted path lands in the same place again.
        logoPath.applyTransform (logoPath.getTransformToScaleToFit (logoArea, true, juce::Justification::centred));
        const auto shadows = shared->shadows();
        shadows.drawDropShadow (layer, logoPath, { uiPalette::ink.withAlpha (0.8f), (int) u, {}, 0 });
        layer.setColour (uiPalette::ink);
        layer.fillPath (logoPath);
    });
    makerLogoLayer.draw (g, layerArea (makerArea), logoKey, [&] (juce::Graphics& layer)
    {
        if (makerLogo != nullptr)
            makerLogo->drawWithin (layer, makerArea, juce::RectanglePlacement::centred, 1.0f);
    });

    drawCaptionPanel (g, *settingsButton, uiPalette::inkSecondary.withAlpha (settingsButton->isMouseOver (false) ? 0.6f : 0.4f), "SETTINGS");
    // BYPASS turns warm when engaged and is otherwise a faint ink fill.
    drawCaptionPanel (g, *bypassButton, bypassButton->getToggleState() ? uiPalette::accentWarm : uiPalette::inkSecondary.withAlpha (0.4f), "BYPASS");

    // Three dots of 0.5u diameter mark the invisible resize corner.
    g.setColour (uiPalette::inkSecondary.withAlpha (0.5f));
    const float d = 0.5f * u;
    for (const auto& c : { juce::Point<float> (W - u, H - u), juce::Point<float> (W - u, H - 2.0f * u), juce::Point<float> (W - 2.0f * u, H - u) })
        g.fillEllipse (c.x - d / 2.0f, c.y - d / 2.0f, d, d);
}

void VellomarAudioProcessorEditor::showTapePanel (bool show)
{
    tapePanel->setShowing (show);
    coverUnderTapePanel();
}

void VellomarAudioProcessorEditor::coverUnderTapePanel()
{
    // The card is smaller than the knobs it lies over: NoiseAmount's and Width's dials would
    // peek out past its right edge. Whatever knob it overlaps is hidden while it is open.
    const bool open = tapePanel != nullptr && tapePanel->isVisible();
    // The card area is in the panel's own coordinates, so it is shifted by the panel's position;
    // when the panel is closed, every knob is shown.
    const auto card = open ? tapePanel->getCardArea() + tapePanel->getPosition().toFloat() : juce::Rectangle<float>();
    for (auto& knob : knobs)
        knob->setVisible (! (open && knob->getBounds().toFloat().intersects (card)));
}

void VellomarAudioProcessorEditor::saveSizeIfChanged()
{
    if (! sizeUnsaved)
        return;
    // The flag is cleared before the write.
    sizeUnsaved = false;
    processor.saveGlobals();
}

void VellomarAudioProcessorEditor::mouseUp (const juce::MouseEvent& e)
{
    // The editor listens to the resizer, so the end of a corner drag lands here.
    if (e.eventComponent == resizer.get())
        saveSizeIfChanged();
}

void VellomarAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // Pressing the resize corner must not close the tape panel.
    if (e.eventComponent == resizer.get())
        return;
    // Clicks reach here only on the editor's uncovered area, since the level display lets them
    // through. Any such click closes the panel. TAPE is then turned off without a notification, so
    // buttonClicked does not run, and the background repaint updates the TAPE FX caption.
    if (tapePanel != nullptr && tapePanel->isVisible())
    {
        showTapePanel (false);
        tapeButton->setToggleState (false, juce::dontSendNotification);
        repaint();
    }
}

void VellomarAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    const auto id = button->getComponentID();

    // A view opens afresh over the whole window, in front of everything.
    const auto open = [this] (auto& view)
    {
        // The old view is destroyed before a fresh one of the same type is built.
        view.reset();
        view = std::make_unique<typename std::decay_t<decltype (view)>::element_type> (*shared);
        addAndMakeVisible (*view);
        view->setBounds (getLocalBounds());
        // The view is raised above its siblings and takes the keyboard focus.
        view->toFront (true);
    };

    if (id == "ABOUT")
        open (aboutView);
    else if (id == "SETTINGS")
        open (settingsView);
    else if (id == "MIXLOCK")
    {
        // The setting is stored in the interface settings.
        processor.interfaceSettings().mixLock = mixLockButton->getToggleState();
        repaint();
    }
    else if (id == "TAPE")
    {
        if (tapePanel != nullptr)
            showTapePanel (tapeButton->getToggleState());
        repaint();
    }
}

void VellomarAudioProcessorEditor::timerCallback()
{
    // The preset bar follows the modified state on its own tick.
    if (delayButton != nullptr && postButton != nullptr)
    {
        // DELAY follows POST here too, not only in the constructor.
        const bool want = ! postButton->getToggleState();
        if (delayButton->isVisible() != want)
        {
            delayButton->setVisible (want);
            const auto b = delayButton->getBounds();
            const int e = (int) (6.0f * unit);
            // The repaint margin e covers the caption and glow around the disc: at u = 9, e = 54
            // px on each side.
            repaint (b.getX() - e, b.getY() - e, juce::jmax (0, b.getWidth() + 2 * e), juce::jmax (0, b.getHeight() + 2 * e));
        }
    }

    if (levelDisplay != nullptr)
        levelDisplay->updateLevels();
}
