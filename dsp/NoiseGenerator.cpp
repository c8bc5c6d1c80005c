#include "dsp/NoiseGenerator.h"

#include "dsp/simd/LaneFunctions.h"

#include <algorithm>
#include <utility>

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Harmonic weights of the mains hum and of the card reader's whine, and their normalisers.
const std::array<float, 5> humGains { 1.0f, 0.4f, 0.3f, 0.15f, 0.1f };
constexpr float humNormaliser = 0.5128205f; // 1 / 1.95, the sum of the weights
const std::array<float, 5> readerGains { 0.52f, 0.42f, 1.0f, 0.42f, 0.42f };
constexpr float readerNormaliser = 0.3057554f; // 0.85 / 2.78

// The fan's level swells once every 1 / 0.3 seconds.
constexpr float fanRate = 0.3f;
constexpr float fanPeriod = 3.3333333f;

constexpr float silentBelow = 1.0e-4f;

// A biquad's section copied into locals for the length of a loop, so its fields stay in
// registers; the section's own arithmetic, so the same samples as the filter alone.
struct RunningBiquad : BiquadSection<float>
{
    explicit RunningBiquad (const qvsp_filter_rbj& f) noexcept : BiquadSection<float> (f) {}

    void storeTo (qvsp_filter_rbj& f) const noexcept { static_cast<BiquadSection<float>&> (f) = *this; }
};

// The pinking filter's three states in locals: qvsp_filter_pinken::process.
struct RunningPink
{
    explicit RunningPink (const qvsp_filter_pinken& f) noexcept : pink (f) {}

    float process (float x) noexcept { return pink.qvsp_filter_pinken::process (x); }
    void storeTo (qvsp_filter_pinken& f) const noexcept
    {
        f.pink0 = pink.pink0;
        f.pink1 = pink.pink1;
        f.pink2 = pink.pink2;
    }

    qvsp_filter_pinken pink;
};

// The white source's state in a local: qvsp_noise_white_fast::nextSample.
struct RunningWhite
{
    explicit RunningWhite (const qvsp_noise_white_fast& w) noexcept : white (w) {}

    float next() noexcept { return white.nextSample(); }
    void storeTo (qvsp_noise_white_fast& w) const noexcept { w.state = white.state; }

    qvsp_noise_white_fast white;
};

// How many samples the hum and the fan work out at once, side by side.
constexpr int groupLength = 4;
} // namespace

void NoiseGenerator::clearFilters() noexcept
{
    pink.pink0 = pink.pink1 = pink.pink2 = 0.0f;
    for (auto* filter : { static_cast<qvsp_filter_rbj*> (&hissHighPass), static_cast<qvsp_filter_rbj*> (&hissShelf),
                          static_cast<qvsp_filter_rbj*> (&rumbleLowPass), static_cast<qvsp_filter_rbj*> (&readerLowPass) })
        filter->reset();
    impulse = 0.0f;
    dustGain = 1.0f;
    dustCountdown = 0;
}

void NoiseGenerator::prepare (double newSampleRate, int seed)
{
    sampleRate = newSampleRate;
    inverseSampleRate = 1.0f / static_cast<float> (newSampleRate);

    // Exactly the constants themselves at 44.1 kHz.
    const double samplesOf44k = 44100.0 / newSampleRate;
    perSampleOf44k = static_cast<float> (samplesOf44k);
    clickDecay = static_cast<float> (std::pow (0.6, samplesOf44k));
    dustFall = static_cast<float> (std::pow (0.85, samplesOf44k));
    dustRise = static_cast<float> (1.0 - std::pow (0.95, samplesOf44k));
    // Crackle starts a click on 0.3 % of the samples at 44.1 kHz, the card reader on 0.01 %.
    crackleStartsBelow = drawsBelow (0.003f * perSampleOf44k);
    readerClickStartsBelow = drawsBelow (1.0e-4f * perSampleOf44k);

    // Each generator starts its white sequence somewhere else.
    random.setSeed (static_cast<juce::int64> (seed));
    const int warmUp = random.nextInt (1008) + 16;
    for (int i = 0; i < warmUp; ++i)
        white.nextSample();

    const auto rate = static_cast<float> (newSampleRate);
    pink.setSampleRate (rate);
    hissHighPass.setSampleRate (rate);
    hissShelf.setSampleRate (rate);
    rumbleLowPass.setSampleRate (rate);
    readerLowPass.setSampleRate (rate);

    hissHighPass.setFrequency (2000.0f);
    hissShelf.setFrequency (6000.0f);
    hissShelf.setGain (6.0f);
    rumbleLowPass.setFrequency (120.0f);
    readerLowPass.setFrequency (900.0f);

    impulse = 0.0f;
    dustCountdown = 0;
    dustGain = 1.0f;
    rumblePhase = 0.0f;

    // One to four steps of each hum's fundamental, worked out in double precision.
    for (auto [steps, fundamental] : { std::pair<HumSteps*, double> { &hum60Steps, 60.0 }, { &hum50Steps, 50.0 } })
    {
        for (int k = 0; k < groupLength; ++k)
        {
            const double angle = juce::MathConstants<double>::twoPi * fundamental * (k + 1) / newSampleRate;
            steps->cosines[k] = static_cast<float> (std::cos (angle));
            steps->sines[k] = static_cast<float> (std::sin (angle));
        }
    }
    humCosine = 1.0f;
    humSine = 0.0f;
    humStepInGroup = 0;
}

// A float draw is its 32 bits over 2^32, so it is below a chance exactly when its bits are below
// the first whole number whose float is not below chance x 2^32.
std::uint32_t NoiseGenerator::drawsBelow (float chance) noexcept
{
    const float limit = chance * 4294967296.0f;
    std::uint64_t lo = 0, hi = 4294967296ull; // (float) hi is never below the limit of a chance < 1
    while (lo < hi)
    {
        const std::uint64_t mid = (lo + hi) / 2;
        if (static_cast<float> (static_cast<std::uint32_t> (mid)) < limit)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<std::uint32_t> (std::min<std::uint64_t> (lo, 0xffffffffull));
}

inline __attribute__ ((always_inline)) float NoiseGenerator::nextClick (std::uint32_t startBelow, float spread, float floor) noexcept
{
    if (static_cast<std::uint32_t> (random.nextInt()) < startBelow)
    {
        const float sign = random.nextFloat() < 0.5f ? -1.0f : 1.0f;
        impulse = (spread * random.nextFloat() + floor) * sign;
    }

    const float c = impulse;
    if (c != 0.0f)
    {
        impulse *= clickDecay;

        if (std::abs (impulse) < silentBelow)
            impulse = 0.0f;
    }

    return c;
}

// The hum sum of the next samples, normalised. Four samples at a time: the fundamental's point
// at the last group boundary turned by one to four steps, then its harmonics by the recurrence,
// every sample in its lane. Groups are counted from the start, not from the call, so any runs of
// samples give exactly the samples one at a time give.
void NoiseGenerator::humInto (float* out, int numSamples, const HumSteps& steps, const std::array<float, 5>& gains,
                              float normaliser) noexcept
{
    const FloatLanes stepCosines = FloatLanes::load (steps.cosines), stepSines = FloatLanes::load (steps.sines);
    const FloatLanes g1 = FloatLanes::broadcast (gains[0]), g2 = FloatLanes::broadcast (gains[1]), g3 = FloatLanes::broadcast (gains[2]),
                     g4 = FloatLanes::broadcast (gains[3]), g5 = FloatLanes::broadcast (gains[4]);
    const FloatLanes scale = FloatLanes::broadcast (normaliser);

    for (int i = 0; i < numSamples;)
    {
        const FloatLanes c = FloatLanes::broadcast (humCosine), s = FloatLanes::broadcast (humSine);
        const FloatLanes cosines = c * stepCosines - s * stepSines;
        const FloatLanes h1 = s * stepCosines + c * stepSines;
        const FloatLanes twiceCosines = cosines + cosines;
        const FloatLanes h2 = twiceCosines * h1;
        const FloatLanes h3 = twiceCosines * h2 - h1;
        const FloatLanes h4 = twiceCosines * h3 - h2;
        const FloatLanes h5 = twiceCosines * h4 - h3;
        const FloatLanes sum = ((((g1 * h1 + g2 * h2) + g3 * h3) + g4 * h4) + g5 * h5) * scale;

        alignas (16) float sums[groupLength];
        sum.store (sums);
        const int count = std::min (groupLength - humStepInGroup, numSamples - i);
        std::copy (sums + humStepInGroup, sums + humStepInGroup + count, out + i);
        i += count;
        humStepInGroup += count;

        if (humStepInGroup == groupLength)
        {
            // The point after the group, pulled back onto the unit circle so that rounding never
            // makes the hum grow or fade.
            const float nextCosine = cosines.lane (groupLength - 1), nextSine = h1.lane (groupLength - 1);
            const float towardsOne = 1.5f - 0.5f * (nextCosine * nextCosine + nextSine * nextSine);
            humCosine = nextCosine * towardsOne;
            humSine = nextSine * towardsOne;
            humStepInGroup = 0;
        }
    }
}

// The fan's slow swell of the next samples; its phase steps after each sample, as one fan cycle
// of seconds.
void NoiseGenerator::fanSwellInto (float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; i += groupLength)
    {
        alignas (16) float phases[groupLength];
        const int count = std::min (groupLength, numSamples - i);
        for (int k = 0; k < groupLength; ++k)
        {
            phases[k] = twoPi * fanRate * rumblePhase;
            if (k < count)
            {
                rumblePhase += inverseSampleRate;
                if (rumblePhase >= fanPeriod)
                    rumblePhase -= fanPeriod;
            }
        }

        alignas (16) float swell[groupLength];
        (FloatLanes::broadcast (0.7f) + FloatLanes::broadcast (0.3f) * LaneFunctions::sine (FloatLanes::load (phases))).store (swell);
        std::copy (swell, swell + count, out + i);
    }
}

float NoiseGenerator::nextDust() noexcept
{
    if (dustCountdown <= 0)
    {
        // 0.0004 per sample at 44.1 kHz and full amount: the same number of dropouts a second
        // at every rate.
        const float chance = perSampleOf44k * 0.0004f * amount;

        if (chance > random.nextFloat())
        {
            // A dropout of 10 to 120 ms.
            const int lo = juce::roundToInt (0.01 * sampleRate);
            const int hi = juce::roundToInt (0.12 * sampleRate);
            const int range = std::max (hi, lo) - lo;
            dustCountdown = lo + (range > 0 ? random.nextInt (range) : 0);
        }
    }

    if (dustCountdown > 0)
    {
        dustGain *= dustFall;

        if (dustGain < silentBelow)
            dustGain = 0.0f;

        --dustCountdown;
    }
    else
    {
        dustGain += (1.0f - dustGain) * dustRise;
    }

    // The signal is scaled by dustGain: the owner adds (dustGain - 1) times it.
    return dustGain - 1.0f;
}

NoiseGenerator::Sample NoiseGenerator::nextSample() noexcept
{
    Sample sample;
    render (&sample.added, &sample.dropout, 1);
    return sample;
}

void NoiseGenerator::render (float* added, float* dropout, int numSamples) noexcept
{
    if ((amount <= 0.0f && type != typeDust) || type < 0 || type >= numTypes)
    {
        std::fill (added, added + numSamples, 0.0f);
        std::fill (dropout, dropout + numSamples, 0.0f);
        return;
    }

    if (type == typeDust)
    {
        std::fill (added, added + numSamples, 0.0f);
        for (int i = 0; i < numSamples; ++i)
            dropout[i] = nextDust();
        return;
    }

    std::fill (dropout, dropout + numSamples, 0.0f);

    // The cube keeps low settings very quiet: 10 % is -60 dB. Taken a factor at a time, as
    // the noise has always been scaled.
    const float a = amount;
    const auto scaled = [a] (float c) { return c * a * a * a; };

    // Each type's loop keeps its filters in locals; every type that uses white noise draws
    // exactly one white sample per sample.
    switch (type)
    {
        case typeHiss:
        {
            RunningWhite w (white);
            RunningBiquad highPass (hissHighPass), shelf (hissShelf);
            for (int i = 0; i < numSamples; ++i)
                added[i] = scaled (shelf.process (highPass.process (w.next())));
            w.storeTo (white);
            highPass.storeTo (hissHighPass);
            shelf.storeTo (hissShelf);
            break;
        }

        case typeCrackle:
            for (int i = 0; i < numSamples; ++i)
                added[i] = scaled (nextClick (crackleStartsBelow, 0.7f, 0.3f));
            break;

        case typeFanRumble:
        {
            fanSwellInto (added, numSamples);
            RunningWhite w (white);
            RunningPink p (pink);
            RunningBiquad lowPass (rumbleLowPass);
            for (int i = 0; i < numSamples; ++i)
                added[i] = scaled (lowPass.process (p.process (w.next())) * added[i]);
            w.storeTo (white);
            p.storeTo (pink);
            lowPass.storeTo (rumbleLowPass);
            break;
        }

        case typeHum60:
        case typeHum50:
            humInto (added, numSamples, type == typeHum60 ? hum60Steps : hum50Steps, humGains, humNormaliser);
            for (int i = 0; i < numSamples; ++i)
                added[i] = scaled (added[i]);
            break;

        case typeWhite:
        {
            RunningWhite w (white);
            for (int i = 0; i < numSamples; ++i)
                added[i] = scaled (w.next());
            w.storeTo (white);
            break;
        }

        case typePink:
        {
            RunningWhite w (white);
            RunningPink p (pink);
            for (int i = 0; i < numSamples; ++i)
                added[i] = scaled (p.process (w.next()));
            w.storeTo (white);
            p.storeTo (pink);
            break;
        }

        case typeCardReader:
        {
            // The reader's whine, its motor's pink rumble and now and then a click.
            humInto (added, numSamples, hum60Steps, readerGains, readerNormaliser);
            RunningWhite w (white);
            RunningPink p (pink);
            RunningBiquad lowPass (readerLowPass);
            for (int i = 0; i < numSamples; ++i)
            {
                float c = added[i];
                c += lowPass.process (p.process (w.next())) * 0.18f;
                c += nextClick (readerClickStartsBelow, 0.6f, 0.4f);
                added[i] = scaled (c);
            }
            w.storeTo (white);
            p.storeTo (pink);
            lowPass.storeTo (readerLowPass);
            break;
        }

        default:
            break;
    }
}
