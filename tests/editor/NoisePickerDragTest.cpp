// The noise picker in the editor on screen, driven through the window's peer as the X11 event
// loop drives it: press on the box, drag to an item, release.
#include "common/PictureFile.h"
#include "EditorWindowFixture.h"

namespace
{
struct NoisePickerDragTest : EditorWindowFixture
{
    VellomarAudioProcessorEditor& openOnScreen (int width)
    {
        auto& e = openEditor();
        e.setSize (width, width / 3);
        e.addToDesktop (0);
        e.setVisible (true);
        return e;
    }

    // A mouse event at p (editor coordinates) with the left button held or not.
    void mouse (juce::Point<int> p, bool held)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        eventTime += 20;
        const auto mods = held ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, eventTime);
    }

    // Moves with the button held in steps of a few pixels, as a real drag arrives.
    void dragTo (juce::Point<int> from, juce::Point<int> to)
    {
        for (int step = 1; step <= 10; ++step)
            mouse (from + (to - from) * step / 10, true);
    }

    void setNoiseType (int index)
    {
        auto& p = parameter ("NoiseType");
        p.setValueNotifyingHost (p.convertTo0to1 ((float) index));
    }

    int noiseType() { return juce::roundToInt (parameter ("NoiseType").convertFrom0to1 (parameter ("NoiseType").getValue())); }

    qv::PopView<SharedInterface>* view() { return editor->getNoisePicker()->popView.get(); }
    bool viewIsOpen() { return view() != nullptr && view()->getParentComponent() == editor.get(); }

    // The centre of choice k's item in the open view, in editor coordinates.
    juce::Point<int> itemCentre (int k) { return view()->items[k]->getBounds().getCentre() + view()->getPosition(); }

    // The box's middle, away from both dots.
    juce::Point<int> boxCentre() { return editor->getNoisePicker()->getBounds().getCentre(); }

    void settle()
    {
        clockMs += 500.0;
        view()->fadeAnimator.update();
        for (auto* item : view()->items)
            item->highlightAnimator.update();
    }

    juce::int64 eventTime = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F (NoisePickerDragTest, pressOnTheBoxDragToAnItemReleaseChoosesItAndCloses)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    for (int width : { 900, 1800 })
    {
        setNoiseType (0);
        auto& e = openOnScreen (width);
        const auto start = boxCentre();
        mouse (start, false);
        mouse (start, true);
        ASSERT_TRUE (viewIsOpen()) << width;

        // Across two items to the sixth choice; the parameter follows item by item.
        const auto target = itemCentre (5);
        dragTo (start, itemCentre (7));
        EXPECT_EQ (noiseType(), 7) << width;
        dragTo (itemCentre (7), target);
        EXPECT_EQ (noiseType(), 5) << width;
        settle();
        savePicture (e.createComponentSnapshot (e.getLocalBounds()), "noise-picker-" + juce::String (width) + "-dragging.png");

        mouse (target, false);
        EXPECT_EQ (noiseType(), 5) << width;
        EXPECT_FALSE (viewIsOpen()) << width << ": the list stays open after the release";
        EXPECT_EQ (e.getNoisePicker()->index, 5) << width;
        savePicture (e.createComponentSnapshot (e.getLocalBounds()), "noise-picker-" + juce::String (width) + "-released.png");
        closeEditor();
    }
}

TEST_F (NoisePickerDragTest, aClickOpensTheListAndAClickOnAnItemChoosesIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    setNoiseType (2);
    openOnScreen (900);
    const auto start = boxCentre();
    mouse (start, false);
    mouse (start, true);
    mouse (start + juce::Point<int> (1, 0), true); // a hand's tremor is not a drag
    mouse (start + juce::Point<int> (1, 0), false);
    ASSERT_TRUE (viewIsOpen()) << "a plain click must leave the list open";
    EXPECT_EQ (noiseType(), 2);

    const auto item = itemCentre (6);
    mouse (item, false);
    mouse (item, true);
    EXPECT_EQ (noiseType(), 6);
    mouse (item, false);
    EXPECT_FALSE (viewIsOpen());
}

TEST_F (NoisePickerDragTest, aDragThatEndsOutsideTheListChoosesNothingThereAndCloses)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    setNoiseType (4);
    openOnScreen (900);
    const auto start = boxCentre();
    mouse (start, false);
    mouse (start, true);
    ASSERT_TRUE (viewIsOpen());
    // Straight left, off the list: nothing under the mouse is chosen on the way.
    const juce::Point<int> outside (40, start.y);
    ASSERT_FALSE (view()->gridArea.contains (outside.toFloat() - view()->getPosition().toFloat()));
    mouse (start + juce::Point<int> (-(start.x - (int) view()->gridArea.getX()) - 10, 0), true);
    dragTo (start + juce::Point<int> (-(start.x - (int) view()->gridArea.getX()) - 10, 0), outside);
    mouse (outside, false);
    EXPECT_EQ (noiseType(), 4);
    EXPECT_FALSE (viewIsOpen());
}
