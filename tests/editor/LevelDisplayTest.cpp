// The level display: smoothing, history, warm cells against their thresholds, the peak, and
// the frozen field while animation is off.
#include "EditorFixture.h"
#include "editor/VellomarEyeCandy.h"

namespace
{
using LevelDisplayTest = EditorFixture;

// A new analyser frame on every update.
void feedConstant (VellomarEyeCandy& display, float db)
{
    // The captured counter is mutable, so successive calls return 1, 2, 3 and so on, a different
    // frame number on every update, and every band gets the same decibel value.
    display.setBandSource ([db, frames = std::uint64_t (0)] (VellomarEyeCandy::Bands& bands) mutable { bands.fill (db); return ++frames; });
}
} // namespace

// Traced from the expected values: at 0 dB the target is 1, and each update moves half the
// remaining distance, giving 0.5, 0.75, 0.875, 0.9375.
TEST_F (LevelDisplayTest, levelsRiseByHalvesAndFallByAThirdOfTheRest)
{
    VellomarEyeCandy display (*shared, 1234);
    feedConstant (display, 0.0f);
    for (float expected : { 0.5f, 0.75f, 0.875f, 0.9375f })
    {
        display.updateLevels();
        EXPECT_FLOAT_EQ (display.getLevels()[5], expected);
    }
    // Band 5 starts here at 0.9375, the level reached by the four updates above.
    feedConstant (display, -80.0f); // below the floor: a target of 0
    float level = 0.9375f;
    for (int i = 0; i < 3; ++i)
    {
        display.updateLevels();
        // Falling keeps 0.635 of the level each update, so 0.9375 becomes about 0.5953 and then
        // about 0.3780.
        level -= level * 0.365f;
        EXPECT_NEAR (display.getLevels()[5], level, 1.0e-6f);
    }
    // -30 dB is halfway up the 60 dB scale.
    VellomarEyeCandy fresh (*shared, 1234);
    feedConstant (fresh, -30.0f);
    fresh.updateLevels();
    EXPECT_FLOAT_EQ (fresh.getLevels()[0], 0.25f);
}

TEST_F (LevelDisplayTest, historyMovesOneRowBackPerUpdate)
{
    VellomarEyeCandy display (*shared, 99);
    int step = 0;
    // Only the first update sees 0 dB; later ones see -60 dB. The returned number is step + 1, so
    // it differs on each update.
    display.setBandSource ([&step] (VellomarEyeCandy::Bands& bands) { bands.fill (step == 0 ? 0.0f : -60.0f); return (std::uint64_t) step + 1; });
    display.updateLevels();
    const float first = display.getHistory()[0][3];
    EXPECT_FLOAT_EQ (first, 0.5f);
    for (step = 1; step < 8; ++step)
    {
        display.updateLevels();
        // After n updates, the row recorded first has moved back to index n, while row 0 always
        // holds the current levels.
        EXPECT_FLOAT_EQ (display.getHistory()[(size_t) step][3], first) << step;
        EXPECT_FLOAT_EQ (display.getHistory()[0][3], display.getLevels()[3]) << step;
    }
    // The phase grows by 0.045 per update, and eight updates ran: one before the loop and seven
    // inside it.
    EXPECT_FLOAT_EQ (display.getPhase(), 8 * 0.045f);
}

TEST_F (LevelDisplayTest, warmCellsAreThoseWhoseThresholdDriveReaches)
{
    VellomarEyeCandy display (*shared, 4321);
    feedConstant (display, -60.0f);
    for (float driveValue : { 0.0f, 30.0f, 75.0f, 100.0f })
    {
        // Drive is set in its own units through convertTo0to1, and the comparison below uses it as
        // a fraction from 0 to 1.
        parameter ("Drive").setValueNotifyingHost (parameter ("Drive").convertTo0to1 (driveValue));
        display.updateLevels();
        int expected = 0;
        for (const auto& row : display.getThresholds())
            for (float t : row)
                expected += driveValue * 0.01f >= t ? 1 : 0;
        EXPECT_EQ (display.warmCellCount(), expected) << driveValue;
        if (driveValue == 100.0f)
        {
            // At full drive all 192 cells are warm, so no threshold exceeds 1.
            EXPECT_EQ (expected, 192);
        }
        if (driveValue == 30.0f)
        {
            // At 30 % drive, about 58 cells are expected, give or take 25.
            EXPECT_NEAR (expected, 0.3 * 192, 25);
        }
    }
    // The same seed, the same cells; another seed, another pattern.
    VellomarEyeCandy same (*shared, 4321), other (*shared, 777);
    // The thresholds come from the seed alone: the same seed gives equal thresholds, even after
    // the drive changes above.
    EXPECT_EQ (same.getThresholds(), display.getThresholds());
    EXPECT_NE (other.getThresholds(), display.getThresholds());
}

TEST_F (LevelDisplayTest, peakIsTheFirstOfTheLoudestFrontBands)
{
    VellomarEyeCandy display (*shared, 5);
    display.setBandSource ([] (VellomarEyeCandy::Bands& bands)
    {
        bands.fill (-60.0f);
        // Bands 7 and 15 tie for loudest, and band 20 is quieter.
        bands[7] = -12.0f;
        bands[15] = -12.0f;
        bands[20] = -30.0f;
        return std::uint64_t (1);
    });
    display.updateLevels();
    const auto [band, level] = display.peak();
    EXPECT_EQ (band, 7);
    // -12 dB is 48 dB above -60, which is 0.8 of the scale, and one update halves that to 0.4.
    EXPECT_FLOAT_EQ (level, 0.4f); // half way to 0.8
}

TEST_F (LevelDisplayTest, animationOffFreezesEverythingAndRepaintsNothing)
{
    VellomarEyeCandy display (*shared, 8);
    feedConstant (display, -10.0f);
    display.updateLevels();
    const auto levels = display.getLevels();
    const auto history = display.getHistory();
    const float phase = display.getPhase();

    processor->interfaceSettings().animationPlayer = false;
    int reads = 0;
    // The source counts its calls, which shows whether the display asked for a frame at all while
    // animation was off.
    display.setBandSource ([&reads] (VellomarEyeCandy::Bands& bands) { ++reads; bands.fill (0.0f); return (std::uint64_t) reads; });
    for (int i = 0; i < 5; ++i)
        display.updateLevels();
    EXPECT_EQ (reads, 0);
    EXPECT_EQ (display.getLevels(), levels);
    EXPECT_EQ (display.getHistory(), history);
    EXPECT_EQ (display.getPhase(), phase);

    processor->interfaceSettings().animationPlayer = true;
    display.updateLevels();
    // When animation is back on, the next update reads the source once. The phase moves on from
    // its frozen value rather than catching up on the five skipped updates.
    EXPECT_EQ (reads, 1);
    EXPECT_FLOAT_EQ (display.getPhase(), phase + 0.045f);
}

TEST_F (LevelDisplayTest, readsTheAnalyserByDefault)
{
    // A full-scale sine fills the analyser's bands; the display sees them through its lock.
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * std::sin ((float) (block * 512 + i) * 0.05f));
        processor->processBlock (buffer, midi);
    }
    // No band source is set, so the levels can only come from the processor's analyser.
    VellomarEyeCandy display (*shared, 3);
    display.updateLevels();
    float loudest = 0.0f;
    for (float l : display.getLevels())
        loudest = juce::jmax (loudest, l);
    EXPECT_GT (loudest, 0.2f);
}

// Each update repaints only what the cells and the glow cover (with the last update's area), so
// whatever the display draws must lie inside that area, and the knobs below the field are left
// alone while it animates.
TEST_F (LevelDisplayTest, everythingDrawnLiesInsideTheFieldArea)
{
    const auto drawnOutside = [] (VellomarEyeCandy& display)
    {
        // The image starts fully transparent, so any pixel with alpha above zero was painted by
        // the display.
        juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true);
        {
            juce::Graphics g (image);
            display.paintEntireComponent (g, true);
        }
        const auto area = display.fieldArea();
        int outside = 0, inside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++(area.contains (x, y) ? inside : outside);
        // This requires a real drawing inside the area, so a count of zero outside cannot come
        // from an empty picture.
        EXPECT_GT (inside, 1000);
        return outside;
    };

    struct Case
    {
        const char* what;
        int width;
        float db;
        float drive;
    };
    for (const auto& c : { Case { "silent", 900, -90.0f, 30.0f }, Case { "loud peak, glow", 900, -3.0f, 80.0f },
                           Case { "silent", 600, -90.0f, 30.0f }, Case { "loud peak, glow", 1800, -3.0f, 0.0f } })
    {
        VellomarEyeCandy display (*shared, 21);
        // The shared unit is 1 % of the width, so the layout scales with each case's size.
        shared->unit = (float) c.width * 0.01f;
        display.setBounds (0, 0, c.width, c.width / 3);
        parameter ("Drive").setValueNotifyingHost (parameter ("Drive").convertTo0to1 (c.drive));
        display.setBandSource ([db = c.db, frames = std::uint64_t (0)] (VellomarEyeCandy::Bands& bands) mutable
        {
            bands.fill (-90.0f);
            bands[11] = db;
            bands[12] = db - 6.0f;
            return ++frames;
        });
        for (int i = 0; i < 4; ++i)
            display.updateLevels();
        // Only the loud cases must reach a peak above 0.25. The silent ones stay at -90 dB, below
        // the floor.
        if (c.db > -60.0f)
        {
            ASSERT_GT (display.peak().second, 0.25f) << c.what; // the glow is drawn
        }
        EXPECT_EQ (drawnOutside (display), 0) << c.what << " " << c.width;
        // The field at rest ends above the knob row, which starts about 55 % down the window.
        if (c.db < -60.0f)
        {
            // For 900 wide, the window is 300 tall and the bound is 186 pixels.
            EXPECT_LT (display.fieldArea().getBottom(), c.width / 3 * 62 / 100) << c.width;
        }
    }
}
