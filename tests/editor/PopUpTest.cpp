/*
 * Tests the noise picker box and its pop-up list against a bare parent component, calling the
 * mouse handlers directly instead of going through a window peer. The fixture puts a NoisePicker
 * where the editor puts it in a 900 × 300 window, and a GestureCounter listens on the NoiseType
 * parameter so tests can check that each change comes as one begin–set–end gesture. openView
 * clicks between the dots to open the PopView, which then takes the press, drag and release calls
 * itself. Fades and highlights move only when a test advances clockMs and calls an animator's
 * update.
 */
#include "EditorFixture.h"
#include "editor/NoisePicker.h"

#include <thread>

namespace
{
// The editor's top level with the noise picker where the editor puts it at 900 × 300.
struct PopUpTest : EditorFixture
{
    PopUpTest()
    {
        window.setSize (900, 300);
        picker = std::make_unique<NoisePicker> (*shared, juce::ParameterID ("NoiseType", 100));
        picker->setBounds (651, 177, 122, 22);
        window.addAndMakeVisible (*picker);
        counter.parameterToWatch = &parameter ("NoiseType");
        // Every setValueNotifyingHost reaches the counter, whether it comes from setNoiseType or
        // from the picker and its view.
        parameter ("NoiseType").addListener (&counter);
    }

    ~PopUpTest() override
    {
        // The listener goes before the counter it points at is destroyed.
        parameter ("NoiseType").removeListener (&counter);
        picker.reset();
    }

    void setNoiseType (int index)
    {
        auto& p = parameter ("NoiseType");
        p.setValueNotifyingHost (p.convertTo0to1 ((float) index));
    }

    // Rounding absorbs float error in the normalised round trip, so a stored choice never reads
    // back one below itself.
    int noiseType() { return juce::roundToInt (parameter ("NoiseType").convertFrom0to1 (parameter ("NoiseType").getValue())); }

    // Painting into a throwaway image runs the same paint path as on screen, which the dot tests
    // run before pressing.
    void paintPicker()
    {
        juce::Image image (juce::Image::ARGB, picker->getWidth(), picker->getHeight(), true);
        juce::Graphics g (image);
        picker->paintEntireComponent (g, true);
    }

    // A press and release with no movement between the dots opens a new view; the picker owns it,
    // and a later open replaces it.
    qv::PopView<SharedInterface>& openView()
    {
        // The middle of the box, between its dots.
        const auto middle = picker->getLocalBounds().getCentre().toFloat();
        picker->mouseDown (mouseAt (*picker, middle));
        picker->mouseUp (mouseAt (*picker, middle));
        return *picker->popView;
    }

    // Counts begin and end notifications separately so a test can see that every begin was closed.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++values; }
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        juce::RangedAudioParameter* parameterToWatch = nullptr;
        int begins = 0, ends = 0, values = 0;
    };

    // Stands in for the editor's top level: the view is added here and sized to cover it.
    juce::Component window;
    std::unique_ptr<NoisePicker> picker;
    GestureCounter counter;
};
} // namespace

// With the 122-wide box the left dot takes presses at x 18 to 35 and the right dot 86 to 103; x
// 17, 36, 85 and 104 fall between or outside and open the view instead. Stepping wraps, so 8 goes
// up to 0 and 0 goes down to 8.
TEST_F (PopUpTest, dotsStepThroughTheNineChoicesWrappingBothWays)
{
    picker->resized();
    paintPicker();
    const struct { int from; float x; int expected; } cases[] = {
        { 8, 100.0f, 0 }, { 0, 21.0f, 8 }, { 3, 100.0f, 4 }, { 3, 21.0f, 2 },
        // Just inside and just outside each dot's hit area (the picker's dots sit inside its box).
        { 5, 17.0f, 5 }, { 5, 18.0f, 4 }, { 5, 35.0f, 4 }, { 5, 36.0f, 5 },
        { 5, 85.0f, 5 }, { 5, 86.0f, 6 }, { 5, 103.0f, 6 }, { 5, 104.0f, 5 },
    };
    for (const auto& c : cases)
    {
        setNoiseType (c.from);
        counter.begins = counter.ends = 0;
        // Dropping any earlier view lets each case check whether this press opened one.
        picker->popView.reset();
        picker->mouseDown (mouseAt (*picker, { c.x, 11.0f }));
        picker->mouseUp (mouseAt (*picker, { c.x, 11.0f }));
        EXPECT_EQ (noiseType(), c.expected) << "from " << c.from << " at x " << c.x;
        // A step is one complete gesture; a press that opens the view changes nothing and sends no
        // gesture.
        EXPECT_EQ (counter.begins, c.expected != c.from ? 1 : 0);
        EXPECT_EQ (counter.ends, counter.begins);
        counter.begins = counter.ends = 0;
        EXPECT_EQ (picker->index, c.expected);
        const bool stepped = c.expected != c.from;
        EXPECT_EQ (picker->popView == nullptr, stepped) << "a press between the dots opens the view";
    }
    // The last case leaves choice 5, whose text this is.
    EXPECT_EQ (picker->currentText(), "50hz hum");
}

// With unit 10 each dot area is 20 square; the picker insets its dots 2u from each side (x 20 and
// 160 in a 200-wide box), the plain PopUp puts them at the edges (x 0 and 180).
TEST_F (PopUpTest, arrowAreasOfBothLooks)
{
    shared->unit = 10.0f;
    picker->setBounds (0, 0, 200, 25);
    paintPicker();
    EXPECT_EQ (picker->leftArrowArea, juce::Rectangle<float> (20.0f, 1.25f, 20.0f, 20.0f));
    EXPECT_EQ (picker->rightArrowArea, juce::Rectangle<float> (160.0f, 1.25f, 20.0f, 20.0f));

    qv::PopUp<SharedInterface> box (*shared, juce::ParameterID ("NoiseType", 100));
    box.setBounds (0, 0, 200, 25);
    // The areas come with the layout: a press on a dot steps even before the first paint.
    EXPECT_EQ (box.leftArrowArea, juce::Rectangle<float> (0.0f, 1.25f, 20.0f, 20.0f));
    // A press at x 5 lands on the left dot, so it steps and opens no view.
    box.mouseDown (mouseAt (box, { 5.0f, 10.0f }));
    EXPECT_EQ (box.popView, nullptr);
    juce::Image image (juce::Image::ARGB, 200, 25, true);
    juce::Graphics g (image);
    box.paintEntireComponent (g, true);
    EXPECT_EQ (box.leftArrowArea, juce::Rectangle<float> (0.0f, 1.25f, 20.0f, 20.0f));
    EXPECT_EQ (box.rightArrowArea, juce::Rectangle<float> (180.0f, 1.25f, 20.0f, 20.0f));
    EXPECT_EQ (box.getComponentID(), "NoiseType");
}

// The view covers the whole parent and fades in linearly over 300 ms, so 150 ms in it is half
// opaque; a second open replaces it, leaving one view.
TEST_F (PopUpTest, openingTwiceLeavesOneViewOverTheWholeWindowFadingIn)
{
    auto& first = openView();
    const auto* firstPointer = &first;
    EXPECT_EQ (first.getParentComponent(), &window);
    EXPECT_EQ (first.getBounds(), window.getLocalBounds());
    EXPECT_EQ (first.getAlpha(), 0.0f);
    clockMs += 150.0;
    first.fadeAnimator.update();
    EXPECT_NEAR (first.getAlpha(), 0.5f, 0.01f);
    clockMs += 150.0;
    first.fadeAnimator.update();
    EXPECT_EQ (first.getAlpha(), 1.0f);

    auto& second = openView();
    EXPECT_NE (&second, firstPointer);
    int views = 0;
    for (auto* child : window.getChildren())
        views += dynamic_cast<qv::PopView<SharedInterface>*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (views, 1);
}

// Rows are 2.25u high (20.25 at u 9) and may fill the height less 1.5u top and bottom. At 120 that
// is 93 / 20.25, so four rows fit; three columns are then needed, and rows becomes ceil(9 / 3) =
// 3. At 40 no row fits and all nine sit side by side.
TEST_F (PopUpTest, gridIsOneColumnOfNineHeldInsideTheWindow)
{
    const struct { int windowHeight; float unit; int columns; } cases[] = {
        { 300, 9.0f, 1 },   // the editor's shape: nine rows fit
        { 120, 9.0f, 3 },   // (120 − 27) / 20.25: four rows fit, three columns of three used
        { 40, 9.0f, 9 },    // not even one row fits: still one row, nine columns
    };
    for (const auto& c : cases)
    {
        shared->unit = c.unit;
        window.setSize (900, c.windowHeight);
        // Keeps the picker inside the shorter windows.
        picker->setBounds (651, juce::jmin (177, c.windowHeight - 22), 122, 22);
        auto& view = openView();
        const float u = c.unit, h = 2.25f * u;
        const auto& grid = view.gridArea;
        // Items fill column by column: with three rows, item 5 is in column 5 / 3 = 1, row 5 % 3 =
        // 2.
        const int rows = (9 + c.columns - 1) / c.columns;
        EXPECT_FLOAT_EQ (grid.getHeight(), (float) rows * h) << c.windowHeight;
        const float itemWidth = grid.getWidth() / (float) c.columns;

        // Pushed up to end 1.5u above the bottom, never above 1.5u from the top.
        const float expectedY = juce::jmax (1.5f * u, juce::jmin ((float) picker->getY(), (float) c.windowHeight - 1.5f * u - grid.getHeight()));
        EXPECT_FLOAT_EQ (grid.getY(), expectedY) << c.windowHeight;

        for (int k = 0; k < 9; ++k)
        {
            const auto b = view.items[k]->getBounds();
            EXPECT_EQ (b.getX(), juce::roundToInt (grid.getX() + (float) (k / rows) * itemWidth)) << k;
            EXPECT_EQ (b.getY(), juce::roundToInt (grid.getY() + (float) (k % rows) * h)) << k;
            EXPECT_EQ (b.getHeight(), juce::roundToInt (h));
            // Each item's ID is its choice index.
            EXPECT_EQ (view.items[k]->getComponentID(), juce::String (k));
        }
    }

    // The 900 × 300 window: the column starts level with the picker, pushed up to stay inside.
    window.setSize (900, 300);
    shared->unit = 9.0f;
    picker->setBounds (651, 177, 122, 22);
    auto& view = openView();
    EXPECT_FLOAT_EQ (view.gridArea.getX(), 651.0f);
    EXPECT_FLOAT_EQ (view.gridArea.getBottom(), 300.0f - 13.5f);
    EXPECT_EQ (view.items[7]->text, "pink");
    EXPECT_EQ (view.items[4]->text, "60hz hum");

    // Too wide a grid is pushed to 1.5u from the left and may run past the right edge.
    window.setSize (100, 300);
    picker->setBounds (10, 177, 80, 22);
    auto& narrow = openView();
    // 1.5u with u 9.
    EXPECT_FLOAT_EQ (narrow.gridArea.getX(), 13.5f);
}

// Pressing on item 2 moves the value from 0, a move of (3, 2) stays on it, reaching item 3 moves
// it again, and a 1-pixel move on item 3 does nothing: two changes, each a full gesture.
TEST_F (PopUpTest, pressDragReleasePicksItemByItemWithOneGesturePerChange)
{
    setNoiseType (0);
    auto& view = openView();
    const auto centreOf = [&] (int k) { return view.items[k]->getBounds().getCentre().toFloat(); };
    const auto down = centreOf (2);

    counter.begins = counter.ends = counter.values = 0;
    view.mouseDown (mouseAt (view, down));                                  // dust
    view.mouseDrag (mouseAt (view, down + juce::Point<float> (3, 2), down, true));  // still dust
    view.mouseDrag (mouseAt (view, centreOf (3), down, true));              // fan rumble
    view.mouseDrag (mouseAt (view, centreOf (3) + juce::Point<float> (1, 0), down, true));
    EXPECT_EQ (noiseType(), 3);
    EXPECT_EQ (counter.begins, 2);
    EXPECT_EQ (counter.ends, 2);
    EXPECT_EQ (counter.values, 2);

    // The lit item follows: fan rumble heads to 1, dust back to 0.
    EXPECT_EQ (view.items[3]->highlightTo, 1.0f);
    EXPECT_EQ (view.items[2]->highlightTo, 0.0f);
    EXPECT_EQ (view.items[0]->highlightTo, 0.0f);
    // 400 ms is enough for a highlight to reach its target.
    clockMs += 400.0;
    for (auto* item : view.items)
        item->highlightAnimator.update();
    EXPECT_EQ (view.items[3]->highlight, 1.0f);
    EXPECT_EQ (view.items[3]->litColour(), uiPalette::accent);
    // An unlit item's colour is fully transparent.
    EXPECT_EQ (view.items[2]->litColour().getAlpha(), 0);

    view.mouseUp (mouseAt (view, centreOf (3), down, true));
    EXPECT_EQ (view.getParentComponent(), nullptr);
    // The release only takes the view off its parent; the object lives until the next open
    // replaces it.
    EXPECT_NE (picker->popView, nullptr); // kept, closed, until the next open
    EXPECT_EQ (picker->index, 3);
}

TEST_F (PopUpTest, aPressOutsideTheGridChoosesNothingAndItsReleaseCloses)
{
    setNoiseType (5);
    auto& view = openView();
    // Resets after the press that opened the view, so only gestures from the press outside count.
    counter.begins = 0;
    const juce::Point<float> outside (100.0f, 100.0f);
    ASSERT_FALSE (view.gridArea.contains (outside));
    view.mouseDown (mouseAt (view, outside));
    view.mouseDrag (mouseAt (view, outside + juce::Point<float> (5, 5), outside, true));
    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (noiseType(), 5);
    view.mouseUp (mouseAt (view, outside));
    EXPECT_EQ (view.getParentComponent(), nullptr);
}

TEST_F (PopUpTest, aChangeFromAnotherThreadIsShownOnlyByTheMessageThread)
{
    setNoiseType (1);
    auto& view = openView();
    clockMs += 400.0;
    for (auto* item : view.items)
        item->highlightAnimator.update();
    // The item starts fully lit, so the later check that it heads back to 0 shows that showLatest
    // did it.
    ASSERT_EQ (view.items[1]->highlight, 1.0f);

    // Host automation: the value tree calls the listeners on the audio thread.
    std::thread audio ([this] { setNoiseType (6); });
    audio.join();

    // Nothing of the components changed there: the value is only noted.
    EXPECT_EQ (picker->index, 1);
    EXPECT_EQ (view.index, 1);
    // The new index is only stored atomically; the components still show the old one until the
    // message thread reads it.
    EXPECT_EQ (picker->latestIndex.load(), 6);
    EXPECT_EQ (view.latestIndex.load(), 6);
    for (auto* item : view.items)
        EXPECT_FALSE (item->highlightAnimator.isRunning());
    EXPECT_EQ (view.items[6]->highlightTo, 0.0f);

    // The message thread's poll shows it.
    picker->showLatest();
    view.showLatest();
    EXPECT_EQ (picker->index, 6);
    EXPECT_EQ (picker->currentText(), "white");
    EXPECT_EQ (view.index, 6);
    EXPECT_EQ (view.items[6]->highlightTo, 1.0f);
    EXPECT_EQ (view.items[1]->highlightTo, 0.0f);
    EXPECT_TRUE (view.items[6]->highlightAnimator.isRunning());
}
