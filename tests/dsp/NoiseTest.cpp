#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "dsp/NoiseGenerator.h"
#include "dsp/NoisePair.h"
#include "dsp/SimdPath.h"
#include "dsp/qvsp_filter_pinken.h"
#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_filter_rbj_high_shelf.h"
#include "dsp/qvsp_filter_rbj_low_pass.h"
#include "dsp/qvsp_noise_white_fast.h"
#include "dsp/simd/LaneFunctions.h"

namespace
{
constexpr int testSeed = 12345;

NoiseGenerator makeGenerator (int type, float amount, double sampleRate = 44100.0, int seed = testSeed)
{
    NoiseGenerator g;
    g.setType (type);
    g.setAmount (amount);
    g.prepare (sampleRate, seed);
    return g;
}

std::vector<float> render (NoiseGenerator& g, int samples, float input = 0.0f)
{
    std::vector<float> out (static_cast<size_t> (samples));
    for (auto& x : out)
        x = g.processSample (input);
    return out;
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double> (v) * v;
    return std::sqrt (sum / static_cast<double> (x.size()));
}

int secondSeed (int seed)
{
    return static_cast<int> (static_cast<std::uint32_t> (seed) ^ 0x9E3779B9u);
}
} // namespace

TEST (NoiseGenerator, amountZeroIsSilentAndUnknownTypesAreSilent)
{
    for (int type = 0; type < 9; ++type)
    {
        auto g = makeGenerator (type, 0.0f);
        for (const float x : render (g, 20000, 0.7f))
            ASSERT_EQ (x, 0.0f) << type;
    }

    for (const int type : { -1, 9, 100 })
    {
        auto g = makeGenerator (type, 1.0f);
        for (const float x : render (g, 1000, 0.7f))
            ASSERT_EQ (x, 0.0f) << type;
    }
}

TEST (NoiseGenerator, everyTypeSoundsAtFullAmount)
{
    for (const int type : { 0, 3, 4, 5, 6, 7, 8 })
    {
        auto g = makeGenerator (type, 1.0f);
        EXPECT_GT (rms (render (g, 44100)), 0.01) << type;
    }
}

TEST (NoiseGenerator, amountScalesByItsCube)
{
    auto full = makeGenerator (NoiseGenerator::typeWhite, 1.0f);
    auto tenth = makeGenerator (NoiseGenerator::typeWhite, 0.1f);
    const auto a = render (full, 1000);
    const auto b = render (tenth, 1000);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (b[i], a[i] * 0.001f, 1.0e-7f);
}

TEST (NoiseGenerator, whiteStaysInsideMinusOneToOne)
{
    auto g = makeGenerator (NoiseGenerator::typeWhite, 1.0f);
    float lo = 0.0f, hi = 0.0f;
    for (const float x : render (g, 1000000))
    {
        lo = std::min (lo, x);
        hi = std::max (hi, x);
    }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LT (hi, 1.0f);
    EXPECT_LT (lo, -0.99f);
    EXPECT_GT (hi, 0.99f);
}

TEST (NoiseGenerator, seedsGiveDifferentButRepeatableSequences)
{
    auto a = makeGenerator (NoiseGenerator::typeWhite, 1.0f, 44100.0, 1);
    auto a2 = makeGenerator (NoiseGenerator::typeWhite, 1.0f, 44100.0, 1);
    auto b = makeGenerator (NoiseGenerator::typeWhite, 1.0f, 44100.0, secondSeed (1));
    const auto x = render (a, 64), x2 = render (a2, 64), y = render (b, 64);
    EXPECT_EQ (x, x2);
    EXPECT_NE (x, y);
}

TEST (NoiseGenerator, humsHaveEqualLevelAndTheirOwnHarmonics)
{
    // 40960 Hz and 8192 points put every multiple of 5 Hz on a bin.
    constexpr double sampleRate = 40960.0;
    constexpr int order = 13;
    constexpr int size = 1 << order;
    constexpr double binHz = sampleRate / size;

    struct Case { int type; double fundamental; };
    const Case cases[] = { { NoiseGenerator::typeHum60, 60.0 }, { NoiseGenerator::typeHum50, 50.0 } };
    const float gains[] = { 1.0f, 0.4f, 0.3f, 0.15f, 0.1f };

    double levels[2] {};
    int caseIndex = 0;

    for (const auto& c : cases)
    {
        auto g = makeGenerator (c.type, 0.5f, sampleRate);
        const auto out = render (g, size);
        levels[caseIndex++] = rms (out);

        std::vector<float> data (2 * size, 0.0f);
        std::copy (out.begin(), out.end(), data.begin());
        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());

        const auto binOf = [&] (double hz) { return static_cast<size_t> (std::lround (hz / binHz)); };
        const float fundamental = data[binOf (c.fundamental)];

        size_t loudest = 1;
        for (size_t k = 1; k < size / 2; ++k)
            if (data[k] > data[loudest])
                loudest = k;
        EXPECT_EQ (loudest, binOf (c.fundamental)) << c.fundamental;

        for (int h = 2; h <= 5; ++h)
            EXPECT_NEAR (data[binOf (h * c.fundamental)] / fundamental, gains[h - 1], 0.01f) << c.fundamental << " " << h;

        // Nothing above the fifth harmonic.
        for (size_t k = binOf (6 * c.fundamental); k < size / 2; ++k)
            ASSERT_LT (data[k], fundamental * 1.0e-3f) << c.fundamental << " bin " << k;
    }

    EXPECT_NEAR (levels[0], levels[1], levels[0] * 0.01);
    // Amount 0.5 scales by 0.125; the weights normalise the peak sum to 1.
    const double expectedRms = 0.125 / 1.95 * std::sqrt ((1.0 + 0.16 + 0.09 + 0.0225 + 0.01) / 2.0);
    EXPECT_NEAR (levels[0], expectedRms, expectedRms * 0.01);
}

TEST (NoiseGenerator, runsOfSamplesGiveWhatSampleBySampleGives)
{
    // The same generator run sample by sample and in runs of 1 to 37 samples: the same random
    // draws, filter states and sines (the hums' made four samples at a time), so the same samples.
    for (int type = 0; type < NoiseGenerator::numTypes; ++type)
    {
        for (const double rate : { 44100.0, 96000.0 })
        {
            auto one = makeGenerator (type, 1.0f, rate);
            auto runs = makeGenerator (type, 1.0f, rate);
            juce::Random input (3);

            for (int at = 0, length = 1; at < 50000; at += length, length = length % 37 + 1)
            {
                float added[37], dropout[37];
                runs.render (added, dropout, length);
                for (int k = 0; k < length; ++k)
                {
                    const float x = input.nextFloat() - 0.5f;
                    ASSERT_EQ (added[k] + dropout[k] * x, one.processSample (x)) << type << " at " << rate << " Hz, sample " << at + k;
                }
            }
        }
    }
}

namespace
{
// Each type's recipe in its plainest form, one sample at a time: the library's own filters and
// white source, juce::Random for every draw and the exact sines of the hums' harmonics.
struct NoiseRecipe
{
    NoiseRecipe (int t, float a, double rate, int seed) : type (t), amount (a), sampleRate (rate)
    {
        random.setSeed (seed);
        const int warmUp = random.nextInt (1008) + 16;
        for (int i = 0; i < warmUp; ++i)
            white.nextSample();

        for (qvsp_filter* f : std::initializer_list<qvsp_filter*> { &pink, &hissHighPass, &hissShelf, &rumbleLowPass, &readerLowPass })
            f->setSampleRate ((float) rate);
        hissHighPass.setFrequency (2000.0f);
        hissShelf.setFrequency (6000.0f);
        hissShelf.setGain (6.0f);
        rumbleLowPass.setFrequency (120.0f);
        readerLowPass.setFrequency (900.0f);

        // The clicks and dropouts keep their pace in time at every rate.
        perSampleOf44k = (float) (44100.0 / rate);
        // White noise keeps its level per octave: lifted by the root of the rate over 44.1 kHz.
        whiteLevel = (float) std::sqrt (1.0 / (44100.0 / rate));
        clickDecay = (float) std::pow (0.6, 44100.0 / rate);
        clickShape = NoiseGenerator::clickShapeAt (rate);
        dustFall = (float) std::pow (0.85, 44100.0 / rate);
        dustRise = (float) (1.0 - std::pow (0.95, 44100.0 / rate));
    }

    float click (float chance, float spread, float floor)
    {
        bool started = false;
        if (random.nextFloat() < chance * perSampleOf44k)
        {
            const float sign = random.nextFloat() < 0.5f ? -1.0f : 1.0f;
            impulse = (spread * random.nextFloat() + floor) * sign;
            started = true;
        }
        // A click keeps its level per octave at 48 kHz: its first sample and the rest scaled.
        const float c = impulse * (started ? clickShape.first : clickShape.rest);
        impulse *= clickDecay;
        if (std::abs (impulse) < 1.0e-4f)
            impulse = 0.0f;
        return c;
    }

    double hum (double fundamental, const double (&gains)[5])
    {
        ++humSteps;
        const double cycles = std::fmod (fundamental * (double) humSteps / sampleRate, 1.0);
        double sum = 0.0;
        for (int h = 1; h <= 5; ++h)
            sum += gains[h - 1] * std::sin (juce::MathConstants<double>::twoPi * h * cycles);
        return sum;
    }

    float next (float input)
    {
        if (type == NoiseGenerator::typeDust)
        {
            if (countdown <= 0 && perSampleOf44k * 0.0004f * amount > random.nextFloat())
            {
                const int lo = juce::roundToInt (0.01 * sampleRate), hi = juce::roundToInt (0.12 * sampleRate);
                countdown = lo + random.nextInt (hi - lo);
            }
            if (countdown > 0)
            {
                dustGain *= dustFall;
                if (dustGain < 1.0e-4f)
                    dustGain = 0.0f;
                --countdown;
            }
            else
            {
                dustGain += (1.0f - dustGain) * dustRise;
            }
            // The owner scales the signal by the dropout: 0 added, (gain - 1) times the input.
            return 0.0f + (dustGain - 1.0f) * input;
        }

        float c = 0.0f;
        switch (type)
        {
            case NoiseGenerator::typeHiss: c = hissShelf.process (hissHighPass.process (white.nextSample() * whiteLevel)); break;
            case NoiseGenerator::typeCrackle: c = click (0.003f, 0.7f, 0.3f); break;
            case NoiseGenerator::typeFanRumble:
                c = rumbleLowPass.process (pink.process (white.nextSample()))
                    * (0.7f + 0.3f * LaneFunctions::sine (juce::MathConstants<float>::twoPi * 0.3f * fanPhase));
                fanPhase += 1.0f / (float) sampleRate;
                if (fanPhase >= 3.3333333f)
                    fanPhase -= 3.3333333f;
                break;
            case NoiseGenerator::typeHum60: c = (float) (hum (60.0, { 1.0, 0.4, 0.3, 0.15, 0.1 }) / 1.95); break;
            case NoiseGenerator::typeHum50: c = (float) (hum (50.0, { 1.0, 0.4, 0.3, 0.15, 0.1 }) / 1.95); break;
            case NoiseGenerator::typeWhite: c = white.nextSample() * whiteLevel; break;
            case NoiseGenerator::typePink: c = pink.process (white.nextSample()); break;
            case NoiseGenerator::typeCardReader:
                c = (float) (hum (60.0, { 0.52, 0.42, 1.0, 0.42, 0.42 }) * 0.85 / 2.78);
                c += readerLowPass.process (pink.process (white.nextSample())) * 0.18f;
                c += click (1.0e-4f, 0.6f, 0.4f);
                break;
            default: break;
        }
        return c * amount * amount * amount;
    }

    int type;
    float amount;
    double sampleRate;
    juce::Random random;
    qvsp_noise_white_fast white;
    qvsp_filter_pinken pink;
    qvsp_filter_rbj_high_pass hissHighPass;
    qvsp_filter_rbj_high_shelf hissShelf;
    qvsp_filter_rbj_low_pass rumbleLowPass, readerLowPass;
    float perSampleOf44k = 1.0f, clickDecay = 0.6f, dustFall = 0.85f, dustRise = 0.05f, whiteLevel = 1.0f;
    NoiseGenerator::ClickShape clickShape;
    float impulse = 0.0f, fanPhase = 0.0f, dustGain = 1.0f;
    int countdown = 0;
    long long humSteps = 0;
};
} // namespace

TEST (NoiseGenerator, everyTypeFollowsItsRecipeInBothBuilds)
{
    // Runs of 1 to 70 samples (the generator's chunks are 64), at 44.1 and 96 kHz, in the plain
    // and the AVX-encoded build: every sample of the types without a hum exactly as the recipe
    // makes it; those with one within the hum's own rounding (-90 dB).
    for (const bool avx : { false, true })
    {
        if (avx && ! SimdPath::avxAvailable())
            continue;

        for (int type = 0; type < NoiseGenerator::numTypes; ++type)
        {
            const bool hasHum = type == NoiseGenerator::typeHum60 || type == NoiseGenerator::typeHum50 || type == NoiseGenerator::typeCardReader;
            for (const double rate : { 44100.0, 96000.0 })
            {
                auto generator = makeGenerator (type, 0.9f, rate);
                generator.allowAvx (avx);
                NoiseRecipe recipe (type, 0.9f, rate, testSeed);
                juce::Random input (11);

                for (int at = 0, length = 1; at < 60000; at += length, length = length % 70 + 1)
                {
                    float added[70], dropout[70];
                    generator.render (added, dropout, length);
                    for (int k = 0; k < length; ++k)
                    {
                        const float x = input.nextFloat() - 0.5f;
                        const float mine = added[k] + dropout[k] * x, expected = recipe.next (x);
                        if (hasHum)
                            ASSERT_NEAR (mine, expected, 3.0e-5f) << type << " at " << rate << " Hz, sample " << at + k << (avx ? " (AVX)" : "");
                        else
                            ASSERT_EQ (mine, expected) << type << " at " << rate << " Hz, sample " << at + k << (avx ? " (AVX)" : "");
                    }
                }
            }
        }
    }
}

TEST (NoiseGenerator, theHumsStayInTuneAndInLevelForMinutes)
{
    // Two minutes at 48 kHz in runs of 512: the last samples against the exact sum of the five
    // harmonics in double precision, within -80 dB of the hum's peak.
    constexpr double sampleRate = 48000.0;
    constexpr long long totalSamples = 120LL * 48000LL;
    const double gains[] = { 1.0, 0.4, 0.3, 0.15, 0.1 };

    auto g = makeGenerator (NoiseGenerator::typeHum50, 1.0f, sampleRate);
    std::vector<float> added (512), dropout (512);
    long long at = 0;
    for (; at + 512 <= totalSamples; at += 512)
        g.render (added.data(), dropout.data(), 512);

    double largest = 0.0;
    g.render (added.data(), dropout.data(), 512);
    for (int k = 0; k < 512; ++k)
    {
        const long long n = at + k + 1; // the phase steps before each sample
        const double cycles = std::fmod (50.0 * static_cast<double> (n) / sampleRate, 1.0);
        double exact = 0.0;
        for (int h = 1; h <= 5; ++h)
            exact += gains[h - 1] * std::sin (juce::MathConstants<double>::twoPi * h * cycles);
        exact /= 1.95;
        largest = std::max (largest, std::abs (exact - static_cast<double> (added[(size_t) k])));
    }
    EXPECT_LT (largest, 1.0e-4);
}

TEST (NoiseGenerator, crackleStartsClicksOnAboutThreeInAThousandSamplesAndEachDecays)
{
    auto g = makeGenerator (NoiseGenerator::typeCrackle, 1.0f);
    const auto out = render (g, 1000000);

    int clicks = 0;
    float previous = 0.0f;
    for (const float x : out)
    {
        const bool decayed = std::abs (x - previous * 0.6f) < 1.0e-6f || (x == 0.0f && std::abs (previous * 0.6f) < 1.0e-4f);
        if (! decayed)
        {
            ++clicks;
            EXPECT_GE (std::abs (x), 0.3f);
            EXPECT_LE (std::abs (x), 1.0f);
        }
        previous = x;
    }
    EXPECT_GT (clicks, 2700);
    EXPECT_LT (clicks, 3300);
}

TEST (NoiseGenerator, dustDropsTheSignalOutAndBringsItBack)
{
    auto g = makeGenerator (NoiseGenerator::typeDust, 1.0f);

    // With a constant input of 1 the signal left is 1 + noise, the dropout's gain.
    int firstDrop = -1;
    int i = 0;
    for (; i < 2000000 && firstDrop < 0; ++i)
        if (g.processSample (1.0f) < 0.0f)
            firstDrop = i;
    ASSERT_GE (firstDrop, 0);

    // Falls by 0.85 per sample, so it is gone within about 60 samples, and stays out 10..120 ms.
    int outSamples = 1;
    for (;; ++outSamples)
    {
        const float gain = 1.0f + g.processSample (1.0f);
        if (outSamples == 60)
        {
            EXPECT_LT (gain, 1.0e-4f);
        }
        if (gain > 0.01f && outSamples > 60)
            break;
        ASSERT_LT (outSamples, 6000);
    }
    EXPECT_GE (outSamples, 441);
    EXPECT_LE (outSamples, 5292 + 1);

    // Amount 0: no new dropout, the gain glides back to 1 and stays.
    g.setAmount (0.0f);
    float gain = 0.0f;
    for (int n = 0; n < 10000; ++n)
        gain = 1.0f + g.processSample (1.0f);
    EXPECT_NEAR (gain, 1.0f, 1.0e-5f);
    for (int n = 0; n < 200000; ++n)
        ASSERT_GT (1.0f + g.processSample (1.0f), 0.999f);
}

TEST (NoiseGenerator, clicksAndDropoutsAreSetInTime)
{
    // The same density of clicks and the same share of dropped-out signal at every rate, as
    // 44.1 kHz's per-sample figures give: a rate-bound chance would double them at 96 kHz.
    // (The card reader's clicks are made by the same code as the crackle's.)
    struct Measure
    {
        const char* name;
        int type;
        float amount;
        float input;
    };
    const Measure measures[] = {
        { "crackle clicks per second", NoiseGenerator::typeCrackle, 1.0f, 0.0f },
        { "dust: share of time the signal is out", NoiseGenerator::typeDust, 0.5f, 1.0f },
    };
    for (const auto& measure : measures)
    {
        double figures[2] {};
        for (int r = 0; r < 2; ++r)
        {
            const double rate = r == 0 ? 44100.0 : 96000.0;
            const int seconds = 20;
            auto g = makeGenerator (measure.type, measure.amount, rate);
            const auto out = render (g, (int) (rate * seconds), measure.input);
            if (measure.type == NoiseGenerator::typeDust)
            {
                size_t out50 = 0;
                for (const float x : out)
                    out50 += 1.0f + x < 0.5f;
                figures[r] = (double) out50 / (double) out.size();
            }
            else
            {
                // A click starts where the level jumps above what the decay leaves.
                int clicks = 0;
                const float decay = (float) std::pow (0.6, 44100.0 / rate);
                float clickLevel = 0.0f;
                for (const float x : out)
                {
                    const float level = std::abs (x);
                    if (level > clickLevel * decay + 0.2f)
                        ++clicks;
                    clickLevel = std::max (level, clickLevel * decay);
                }
                figures[r] = clicks / (double) seconds;
            }
        }
        std::printf ("[ measured ] %s: %.3g at 44.1 kHz, %.3g at 96 kHz\n", measure.name, figures[0], figures[1]);
        EXPECT_NEAR (figures[1] / figures[0], 1.0, 0.1) << measure.name;
    }
}

TEST (NoiseGenerator, dustIsNotScaledByTheAmountCube)
{
    // Dust returns (gain - 1) * input, so a silent input stays silent whatever the amount.
    auto g = makeGenerator (NoiseGenerator::typeDust, 1.0f);
    for (const float x : render (g, 200000, 0.0f))
        ASSERT_EQ (x, 0.0f);
}

namespace
{
// Reference generators seeded like the pair's, run side by side with it. A fresh pair plays
// "Hiss" on both generators, and runs only the heard one until a type change.
struct PairHarness
{
    PairHarness (double sampleRate, float amount)
        : a (makeGenerator (NoiseGenerator::typeHiss, amount, sampleRate, testSeed)),
          b (makeGenerator (NoiseGenerator::typeHiss, amount, sampleRate, secondSeed (testSeed)))
    {
        pair.prepare (sampleRate, testSeed);
        pair.setAmount (amount);
    }

    // One sample: the pair's output and the references' outputs. Each reference runs when the
    // pair runs its generator: the heard one always, the other only while a fade needs it.
    void step (float& out, float& fromA, float& fromB)
    {
        const bool both = pair.isCrossfading();
        fromA = both || pair.getActive() == 0 ? a.processSample (0.0f) : 0.0f;
        fromB = both || pair.getActive() == 1 ? b.processSample (0.0f) : 0.0f;
        out = pair.processSample (0.0f);
    }

    // Runs until the pair is done fading; returns the number of samples it took and checks
    // that the output moved linearly from one reference to the other.
    int fade (int alreadyRun, int fadeSteps, bool towardsB)
    {
        int n = alreadyRun;
        float out = 0.0f, fromA = 0.0f, fromB = 0.0f;
        while (pair.isCrossfading() && n < 10000)
        {
            step (out, fromA, fromB);
            ++n;
            const float x = static_cast<float> (n) / static_cast<float> (fadeSteps);
            const float expected = towardsB ? (1.0f - x) * fromA + x * fromB : x * fromA + (1.0f - x) * fromB;
            EXPECT_NEAR (out, expected, 1.0e-4f) << n;
        }
        return n;
    }

    void expectOnly (bool fromBOnly, int samples)
    {
        float out = 0.0f, fromA = 0.0f, fromB = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            step (out, fromA, fromB);
            ASSERT_EQ (out, fromBOnly ? fromB : fromA) << i;
        }
    }

    NoiseGenerator a, b;
    NoisePair pair;
};
} // namespace

TEST (NoisePair, crossfadesOver220SamplesThenOnlyTheNewTypeSounds)
{
    PairHarness h (44100.0, 1.0f);
    h.expectOnly (false, 300);
    EXPECT_EQ (h.pair.getActive(), 0);

    h.pair.setType (NoiseGenerator::typePink);
    h.b.setType (NoiseGenerator::typePink);
    EXPECT_TRUE (h.pair.isCrossfading());
    EXPECT_EQ (h.fade (0, 220, true), 220);
    EXPECT_EQ (h.pair.getActive(), 1);
    h.expectOnly (true, 2000);

    // The next change fades back to the first generator, at 48 kHz over 240 samples.
    PairHarness h48 (48000.0, 1.0f);
    h48.pair.setType (NoiseGenerator::typeHum50);
    h48.b.setType (NoiseGenerator::typeHum50);
    EXPECT_EQ (h48.fade (0, 240, true), 240);
    h48.pair.setType (NoiseGenerator::typeCrackle);
    h48.a.setType (NoiseGenerator::typeCrackle);
    EXPECT_EQ (h48.fade (0, 240, false), 240);
    EXPECT_EQ (h48.pair.getActive(), 0);
    h48.expectOnly (false, 2000);
}

TEST (NoisePair, aRetargetMidFadeDoesNotRestartIt)
{
    PairHarness h (44100.0, 1.0f);
    h.pair.setType (NoiseGenerator::typePink);
    h.b.setType (NoiseGenerator::typePink);

    float out = 0.0f, fromA = 0.0f, fromB = 0.0f;
    for (int i = 0; i < 100; ++i)
        h.step (out, fromA, fromB);

    h.pair.setType (NoiseGenerator::typeWhite);
    h.b.setType (NoiseGenerator::typeWhite);
    EXPECT_EQ (h.fade (100, 220, true), 220);
    h.expectOnly (true, 1000);
}

TEST (NoisePair, goingBackToTheHeardTypeLetsTheFadeRunToIt)
{
    PairHarness h (44100.0, 1.0f);
    h.pair.setType (NoiseGenerator::typePink);
    h.b.setType (NoiseGenerator::typePink);

    float out = 0.0f, fromA = 0.0f, fromB = 0.0f;
    for (int i = 0; i < 50; ++i)
        h.step (out, fromA, fromB);

    h.pair.setType (NoiseGenerator::typeHiss);
    h.b.setType (NoiseGenerator::typeHiss);
    EXPECT_EQ (h.fade (50, 220, true), 220);
    EXPECT_EQ (h.pair.getActive(), 1);
    h.expectOnly (true, 1000);
}

TEST (NoisePair, theSameTypeStartsNoFadeAndTheAmountIsClamped)
{
    PairHarness h (44100.0, 1.0f);
    h.pair.setType (NoiseGenerator::typeHiss);
    EXPECT_FALSE (h.pair.isCrossfading());

    // Amounts beyond 0..1 act as 0 and 1.
    h.pair.setAmount (3.0f);
    h.expectOnly (false, 500);
    h.pair.setAmount (-1.0f);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (h.pair.processSample (0.0f), 0.0f);
}
