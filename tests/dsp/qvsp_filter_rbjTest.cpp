/*
 * Tests the RBJ biquads and the block base they share. It covers settled gains at DC and Nyquist,
 * the alpha and omega terms, and the tiny alternating offset kept in the output history. It also
 * covers pass-through, which setters recompute coefficients, and block processing. Several tests
 * read or overwrite coefficient and history fields directly.
 */
#include <gtest/gtest.h>

#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_filter_rbj_high_shelf.h"
#include "dsp/qvsp_filter_rbj_low_pass.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Steady-state gain at DC (constant input) and at Nyquist (alternating input).
float settledGain (qvsp_filter_rbj& f, bool atNyquist)
{
    // After 4000 samples the output has settled. At Nyquist the last input, n = 3999, is -1, so
    // the absolute value reads a gain rather than a sign.
    float y = 0.0f;
    for (int n = 0; n < 4000; ++n)
        y = f.process (atNyquist && (n % 2) ? -1.0f : 1.0f);
    return std::abs (y);
}
} // namespace

struct ShelfCase
{
    float gainDb;
    float dcGain;
    float nyquistGain;
};

class RbjHighShelfGain : public ::testing::TestWithParam<ShelfCase> {};

TEST_P (RbjHighShelfGain, atDcAndNyquist)
{
    const auto c = GetParam();
    qvsp_filter_rbj_high_shelf shelf;
    shelf.setSampleRate (44100.0f);
    shelf.setFrequency (3000.0f);
    shelf.setSlope (0.5f);
    shelf.setGain (c.gainDb);

    EXPECT_NEAR (settledGain (shelf, false), c.dcGain, 1.0e-4f);
    shelf.reset();
    EXPECT_NEAR (settledGain (shelf, true), c.nyquistGain, 1.0e-4f);
}

// The Nyquist gains are 10^(gain / 20): 10^0.3 = 1.9953 and 10^-0.3 = 0.50119, while DC stays at 1
// for every shelf gain.
INSTANTIATE_TEST_SUITE_P (Shelves, RbjHighShelfGain,
                          ::testing::Values (ShelfCase { 6.0f, 1.0f, 1.9953f },
                                             ShelfCase { -6.0f, 1.0f, 0.50119f },
                                             ShelfCase { 0.0f, 1.0f, 1.0f }),
                          [] (const auto& testInfo) {
                              // The cast truncates toward zero, so 6 dB names the case plus6dB and
                              // 0 dB names it plus0dB.
                              const int db = static_cast<int> (testInfo.param.gainDb);
                              return (db < 0 ? "minus" : "plus") + std::to_string (std::abs (db)) + "dB";
                          });

TEST (RbjHighShelf, constructedAsUnityShelfAtOneKilohertz)
{
    qvsp_filter_rbj_high_shelf shelf;
    EXPECT_FLOAT_EQ (shelf.getFrequency(), 1000.0f);
    EXPECT_FLOAT_EQ (shelf.getQ(), 0.707f);
    EXPECT_FLOAT_EQ (shelf.slope, 0.5f);
    EXPECT_FLOAT_EQ (shelf.gainDb, 0.0f);
    EXPECT_NEAR (settledGain (shelf, true), 1.0f, 1.0e-5f);
}

TEST (RbjFilters, lowAndHighPassGains)
{
    qvsp_filter_rbj_low_pass lowPass;
    qvsp_filter_rbj_high_pass highPass;

    // The low-pass passes DC whole and blocks Nyquist, and the high-pass does the reverse. Each
    // filter is reset between its two runs.
    EXPECT_NEAR (settledGain (lowPass, false), 1.0f, 1.0e-4f);
    lowPass.reset();
    EXPECT_NEAR (settledGain (lowPass, true), 0.0f, 1.0e-4f);
    EXPECT_NEAR (settledGain (highPass, false), 0.0f, 1.0e-4f);
    highPass.reset();
    EXPECT_NEAR (settledGain (highPass, true), 1.0f, 1.0e-4f);
}

TEST (RbjFilters, alphaUsesSinhOfHalfInverseQ)
{
    qvsp_filter_rbj_low_pass lowPass;
    lowPass.setSampleRate (48000.0f);
    lowPass.setFrequency (2500.0f);
    // Q 0.707: 0.7677 sin(w0), broader than the cookbook's 0.7072 sin(w0).
    EXPECT_NEAR (lowPass.alpha / lowPass.sinOmega, 0.7677f, 1.0e-4f);
    // omega is 2π · 2500 / 48000, about 0.3272 radians. The alpha ratio checked above is sinh of 1
    // / (2 × 0.707) = 0.7072.
    EXPECT_NEAR (lowPass.omega, static_cast<float> (2.0 * 3.141592653589793 * 2500.0 / 48000.0), 1.0e-7f);
}

TEST (RbjFilters, storedOutputCarriesAlternatingOffset)
{
    qvsp_filter_rbj_high_pass filter;
    const float input[] = { 0.0f, 0.5f, -0.25f, 0.0f, 0.0f, 1.0f };
    float expectedOffset = 1.0e-12f;

    for (float x : input)
    {
        const float previousY1 = filter.y1;
        const float y = filter.process (x);
        // Each call stores the previous output plus an offset of 1e-12 whose sign flips on every
        // call. The first call, with y1 still 0, leaves exactly 1e-12 in y2, while y1 keeps the
        // output unchanged.
        EXPECT_EQ (filter.y2, previousY1 + expectedOffset);
        EXPECT_EQ (filter.y1, y);
        expectedOffset = -expectedOffset;
    }

    // reset clears the history but keeps the offset's phase.
    filter.reset();
    EXPECT_EQ (filter.y2, 0.0f);
    const float before = filter.denormalOffset;
    filter.process (0.0f);
    // With y1 cleared to 0, y2 after one call equals the offset as it stood, so reset did not
    // restart its sign.
    EXPECT_EQ (filter.y2, before);
}

TEST (RbjFilters, processWithoutOffsetStoresPlainHistory)
{
    qvsp_filter_rbj_low_pass filter;
    filter.processWithoutOffset (1.0f);
    const float firstY = filter.y1;
    filter.processWithoutOffset (0.0f);
    // y2 is the plain previous output, and the offset is neither added nor flipped.
    EXPECT_EQ (filter.y2, firstY);
    EXPECT_FLOAT_EQ (filter.denormalOffset, 1.0e-12f);
}

TEST (RbjFilters, passThroughOnAndOff)
{
    qvsp_filter_rbj_low_pass filter;
    filter.setFrequency (200.0f);
    const float b0 = filter.b0;

    filter.setPassThrough (true);
    for (float x : { 0.3f, -0.7f, 1.0f })
        EXPECT_NEAR (filter.process (x), x, 1.0e-6f);

    filter.setPassThrough (false);
    // Leaving pass-through clears the history but keeps the coefficients set for 200 Hz.
    EXPECT_EQ (filter.x1, 0.0f);
    EXPECT_EQ (filter.y1, 0.0f);
    EXPECT_EQ (filter.b0, b0);
}

TEST (RbjFilters, resonanceMapsToQ)
{
    qvsp_filter_rbj_low_pass filter;
    filter.setResonance (0.5f);
    EXPECT_FLOAT_EQ (filter.getQ(), 6.0f);
}

// Which setters recompute: the frequency and Q setters skip values within 1e-12,
// gain and slope always recompute.
struct RecomputeCase
{
    const char* name;
    // A captureless lambda, converted to this pointer, makes the one setter call under test.
    void (*call) (qvsp_filter_rbj_high_shelf&);
    bool recomputes;
};

TEST (RbjFilters, settersRecomputeOnlyWhenTheyShould)
{
    // The sample-rate case recomputes even at 44100, the rate a fresh qvsp_block reports.
    const RecomputeCase cases[] = {
        { "same frequency", [] (qvsp_filter_rbj_high_shelf& s) { s.setFrequency (s.getFrequency()); }, false },
        { "same Q", [] (qvsp_filter_rbj_high_shelf& s) { s.setQ (s.getQ()); }, false },
        { "new frequency", [] (qvsp_filter_rbj_high_shelf& s) { s.setFrequency (3000.0f); }, true },
        { "same gain", [] (qvsp_filter_rbj_high_shelf& s) { s.setGain (s.gainDb); }, true },
        { "same slope", [] (qvsp_filter_rbj_high_shelf& s) { s.setSlope (s.slope); }, true },
        { "sample rate", [] (qvsp_filter_rbj_high_shelf& s) { s.setSampleRate (44100.0f); }, true },
    };

    for (const auto& c : cases)
    {
        qvsp_filter_rbj_high_shelf shelf;
        shelf.setGain (6.0f);
        shelf.b0 = 123.0f; // a marker that only a recomputation overwrites
        c.call (shelf);
        EXPECT_EQ (shelf.b0 != 123.0f, c.recomputes) << c.name;
    }
}

TEST (DspBlock, processBlockWithCountZeroWritesNothingAndWorksInPlace)
{
    qvsp_filter_rbj_low_pass filter;
    std::vector<float> data { 1.0f, 0.5f, -0.5f, 0.25f };
    std::vector<float> out (4, 7.0f);

    // A count of zero must leave the 7.0 sentinels untouched.
    filter.processBlock (data.data(), out.data(), 0);
    for (float v : out)
        EXPECT_EQ (v, 7.0f);

    qvsp_filter_rbj_low_pass reference;
    std::vector<float> expected;
    for (float x : data)
        expected.push_back (reference.process (x));

    // Input and output share one pointer. A match with a fresh filter also shows that the
    // zero-count call left the state unchanged.
    filter.processBlock (data.data(), data.data(), 4);
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ (data[i], expected[i]);
}

TEST (DspBlock, sampleRateFields)
{
    qvsp_block block;
    EXPECT_FLOAT_EQ (block.sampleRate, 44100.0f);
    // 2.2675736e-5 is 1 / 44100, and samples per millisecond is the rate divided by 1000.
    EXPECT_FLOAT_EQ (block.inverseSampleRate, 2.2675736545352265e-05f);
    EXPECT_FLOAT_EQ (block.samplesPerMillisecond, 44.1f);

    block.setSampleRate (96000.0f);
    EXPECT_FLOAT_EQ (block.inverseSampleRate, 1.0f / 96000.0f);
    EXPECT_FLOAT_EQ (block.samplesPerMillisecond, 96.0f);
    EXPECT_EQ (block.process (0.375f), 0.375f);
}
