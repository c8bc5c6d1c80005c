#include "dsp/NoiseGenerator.h"

#include "dsp/SimdPath.h"
#include "dsp/simd/LaneFunctions.h"

#include <algorithm>
#include <complex>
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

// How many samples the hum and the fan work out at once, side by side.
constexpr int groupLength = 4;

// The filters run over chunks of at most this many samples, held on the stack.
constexpr int chunkLength = 64;

// A chunk of samples with room for the two inputs before it, which a biquad's feed-forward reads.
struct Chunk
{
    static constexpr int historyLength = 2;
    float values[historyLength + chunkLength];

    float* data() noexcept { return values + historyLength; }
};

// A biquad over a run in two passes: the feed-forward sums of every sample, four side by side,
// then the feedback sample by sample. These are BiquadSection::process's own operations in its
// order, so the samples are the same as one process call each. The section's two previous
// inputs are put in front of the run's.
VELLOMAR_KERNEL void biquadRun (BiquadSection<float>& section, Chunk& input, float* out, int numSamples) noexcept
{
    input.values[0] = section.x2;
    input.values[1] = section.x1;
    const float* x = input.data();

    const FloatLanes b0 = FloatLanes::broadcast (section.b0), b1 = FloatLanes::broadcast (section.b1),
                     b2 = FloatLanes::broadcast (section.b2);
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        ((b0 * FloatLanes::loadUnaligned (x + i) + b1 * FloatLanes::loadUnaligned (x + i - 1)) + b2 * FloatLanes::loadUnaligned (x + i - 2))
            .storeUnaligned (out + i);
    for (; i < numSamples; ++i)
        out[i] = (section.b0 * x[i] + section.b1 * x[i - 1]) + section.b2 * x[i - 2];

    section.x2 = x[numSamples - 2];
    section.x1 = x[numSamples - 1];

    // The offset's sign flips every sample, so two samples at a time it is +offset then -offset.
    const float a1 = section.a1, a2 = section.a2, offset = section.denormalOffset;
    float y1 = section.y1, y2 = section.y2;
    float* y = out;
    for (float* const pairsEnd = out + (numSamples & ~1); y != pairsEnd; y += 2)
    {
        const float first = (y[0] - a1 * y1) - a2 * y2;
        y2 = y1 + offset;
        y1 = first;
        const float second = (y[1] - a1 * y1) - a2 * y2;
        y2 = y1 - offset;
        y1 = second;
        y[0] = first;
        y[1] = second;
    }
    if ((numSamples & 1) != 0)
    {
        const float last = (y[0] - a1 * y1) - a2 * y2;
        y2 = y1 + offset;
        y1 = last;
        y[0] = last;
        section.denormalOffset = -offset;
    }
    section.y1 = y1;
    section.y2 = y2;
}

// The white source's next samples.
template <bool roundingInstruction>
VELLOMAR_KERNEL void whiteInto (qvsp_noise_white_fast& white, float* out, int numSamples) noexcept
{
    auto w = white;
    int i = 0;
    for (; i + 2 <= numSamples; i += 2)
    {
        out[i] = w.template nextSample<roundingInstruction>();
        out[i + 1] = w.template nextSample<roundingInstruction>();
    }
    if (i < numSamples)
        out[i] = w.template nextSample<roundingInstruction>();
    white.state = w.state;
}

// The white source's next samples, pinked.
template <bool roundingInstruction>
VELLOMAR_KERNEL void pinkInto (qvsp_noise_white_fast& white, qvsp_filter_pinken& pink, float* out, int numSamples) noexcept
{
    auto w = white;
    PinkSections sections = pink.sections; // in registers for the run
    int i = 0;
    for (; i + 2 <= numSamples; i += 2)
    {
        out[i] = sections.process (w.template nextSample<roundingInstruction>());
        out[i + 1] = sections.process (w.template nextSample<roundingInstruction>());
    }
    if (i < numSamples)
        out[i] = sections.process (w.template nextSample<roundingInstruction>());
    white.state = w.state;
    pink.sections.state = sections.state;
}

// Each sample times the amount's cube, taken a factor at a time as the noise has always been
// scaled; four at a time, the same products.
template <typename Make>
VELLOMAR_KERNEL void scaledInto (float* out, int numSamples, float amount, Make&& make) noexcept
{
    const FloatLanes a = FloatLanes::broadcast (amount);
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        (((make (i) * a) * a) * a).storeUnaligned (out + i);
    for (; i < numSamples; ++i)
        out[i] = ((make.one (i) * amount) * amount) * amount;
}

// White noise to the same level per octave at every rate (at 44.1 kHz the level is 1, and
// nothing changes).
VELLOMAR_KERNEL void levelled (float* x, int numSamples, float level) noexcept
{
    if (level == 1.0f)
        return;
    const FloatLanes l = FloatLanes::broadcast (level);
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        (FloatLanes::loadUnaligned (x + i) * l).storeUnaligned (x + i);
    for (; i < numSamples; ++i)
        x[i] *= level;
}

// A hum finished alone: times the amount's cube.
struct ScaledHum
{
    float amount;

    VELLOMAR_KERNEL FloatLanes operator() (FloatLanes hum, int) const noexcept
    {
        const FloatLanes a = FloatLanes::broadcast (amount);
        return ((hum * a) * a) * a;
    }
    VELLOMAR_KERNEL float one (float hum, int) const noexcept { return ((hum * amount) * amount) * amount; }
};

// The card reader's whine with its motor's rumble and its clicks, times the amount's cube.
struct ReaderSound
{
    const float* rumble;
    const float* clicks;
    float amount;

    VELLOMAR_KERNEL FloatLanes operator() (FloatLanes whine, int i) const noexcept
    {
        const FloatLanes a = FloatLanes::broadcast (amount);
        const FloatLanes c = (whine + FloatLanes::loadUnaligned (rumble + i) * FloatLanes::broadcast (0.18f)) + FloatLanes::loadUnaligned (clicks + i);
        return ((c * a) * a) * a;
    }
    VELLOMAR_KERNEL float one (float whine, int i) const noexcept
    {
        const float c = (whine + rumble[i] * 0.18f) + clicks[i];
        return ((c * amount) * amount) * amount;
    }
};

// A run's samples from one buffer, as lanes or one at a time.
struct From
{
    const float* x;

    VELLOMAR_KERNEL FloatLanes operator() (int i) const noexcept { return FloatLanes::loadUnaligned (x + i); }
    VELLOMAR_KERNEL float one (int i) const noexcept { return x[i]; }
};
} // namespace

void NoiseGenerator::clearFilters() noexcept
{
    pink.sections.state = FloatLanes::zero();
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
    whiteLevel = static_cast<float> (std::sqrt (1.0 / samplesOf44k));
    clickDecay = static_cast<float> (std::pow (0.6, samplesOf44k));
    clickShape = clickShapeAt (newSampleRate);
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

// A click is a sampled decay whose first sample is whole. At 44.1 kHz that first step carries
// much of the click's top octaves; at a higher rate the same decay in time has more samples and
// the step less weight, so the click loses level (1.5 dB at 192 kHz, nearer 3 dB at the top). The
// click at another rate is scaled by `rest`, its first sample by `first` instead, the two chosen so
// that its spectrum over the rate matches the 44.1 kHz click's over 44.1 kHz at 0 Hz and at
// 14 kHz (their level per octave then agrees within 0.1 dB from 20 Hz to 20 kHz).
NoiseGenerator::ClickShape NoiseGenerator::clickShapeAt (double rate) noexcept
{
    constexpr double referenceRate = 44100.0;
    ClickShape shape;
    if (rate == referenceRate || rate < 8000.0)
        return shape;

    const auto decayAt = [] (double r) { return (double) static_cast<float> (std::pow (0.6, 44100.0 / r)); };
    const double decay = decayAt (rate), referenceDecay = decayAt (referenceRate);
    const double samplesRatio = rate / referenceRate;
    const double frequency = std::min (14000.0, 0.3 * rate);
    const auto response = [] (double a, double theta) { return 1.0 / (std::complex<double> (1.0, 0.0) - a * std::polar (1.0, -theta)); };

    // With c = rest and e = first - rest: c / (1 - decay) + e = dc, |c u + e| = top.
    const double dc = samplesRatio / (1.0 - referenceDecay);
    const double top = samplesRatio * std::abs (response (referenceDecay, juce::MathConstants<double>::twoPi * frequency / referenceRate));
    const std::complex<double> v = response (decay, juce::MathConstants<double>::twoPi * frequency / rate) - 1.0 / (1.0 - decay);
    const double a = std::norm (v), b = 2.0 * dc * v.real(), c = dc * dc - top * top;
    const double discriminant = b * b - 4.0 * a * c;

    double rest = 1.0;
    if (a > 0.0 && discriminant >= 0.0)
    {
        const double r1 = (-b + std::sqrt (discriminant)) / (2.0 * a), r2 = (-b - std::sqrt (discriminant)) / (2.0 * a);
        rest = std::abs (r1 - 1.0) < std::abs (r2 - 1.0) ? r1 : r2;
    }
    const double step = dc - rest / (1.0 - decay);
    shape.rest = static_cast<float> (rest);
    shape.first = static_cast<float> (rest + step);
    return shape;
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

// The clicks of the next samples. Between clicks each sample draws once; the draw's 48-bit
// state is held shifted up by 16 bits, where the sequence's step needs no mask and the draw's
// 32 bits are the top half, so a start is one comparison of the whole state.
VELLOMAR_KERNEL void NoiseGenerator::clicksInto (float* out, int numSamples, std::uint32_t startBelow, float spread, float floor) noexcept
{
    constexpr std::uint64_t multiplier = 0x5deece66dULL, increment = 11ULL << 16;
    const std::uint64_t startsBelow = static_cast<std::uint64_t> (startBelow) << 32;
    std::uint64_t state = static_cast<std::uint64_t> (random.getSeed()) << 16;
    float click = impulse;

    const auto start = [&]
    {
        random.setSeed (static_cast<juce::int64> (state >> 16));
        const float sign = random.nextFloat() < 0.5f ? -1.0f : 1.0f;
        click = (spread * random.nextFloat() + floor) * sign;
        state = static_cast<std::uint64_t> (random.getSeed()) << 16;
    };

    const ClickShape shape = clickShape;
    bool started = false;
    std::fill (out, out + numSamples, 0.0f);
    for (int i = 0; i < numSamples; ++i)
    {
        if (click == 0.0f)
        {
            // No click sounds: only the draws, until one starts a click.
            // Two draws a turn; `left` counts the samples from the one that starts a click.
            int left = numSamples - i;
            bool found = false;
            for (; left >= 2; left -= 2)
            {
                state = state * multiplier + increment;
                if (state < startsBelow)
                {
                    found = true;
                    break;
                }
                state = state * multiplier + increment;
                if (state < startsBelow)
                {
                    --left;
                    found = true;
                    break;
                }
            }
            if (! found && left == 1)
            {
                state = state * multiplier + increment;
                found = state < startsBelow;
            }
            if (! found)
            {
                random.setSeed (static_cast<juce::int64> (state >> 16));
                impulse = 0.0f;
                return;
            }
            i = numSamples - left;
            start();
            started = true;
        }
        else
        {
            state = state * multiplier + increment;
            if (state < startsBelow)
            {
                start();
                started = true;
            }
        }

        out[i] = click * (started ? shape.first : shape.rest);
        started = false;
        click *= clickDecay;
        if (std::abs (click) < silentBelow)
            click = 0.0f;
    }

    if (numSamples > 0)
        random.setSeed (static_cast<juce::int64> (state >> 16));
    impulse = click;
}

// The hum sum of the next samples, normalised. Four samples at a time: the fundamental's point
// at the last group boundary turned by one to four steps, then its harmonics by the recurrence,
// every sample in its lane. Groups are counted from the start, not from the call, so any runs of
// samples give exactly the samples one at a time give.
template <typename Finish>
VELLOMAR_KERNEL void NoiseGenerator::humInto (float* out, int numSamples, const HumSteps& steps, const std::array<float, 5>& gains,
                                             float normaliser, const Finish& finish) noexcept
{
    const FloatLanes stepCosines = FloatLanes::load (steps.cosines), stepSines = FloatLanes::load (steps.sines);
    const FloatLanes g1 = FloatLanes::broadcast (gains[0]), g2 = FloatLanes::broadcast (gains[1]), g3 = FloatLanes::broadcast (gains[2]),
                     g4 = FloatLanes::broadcast (gains[3]), g5 = FloatLanes::broadcast (gains[4]);
    const FloatLanes scale = FloatLanes::broadcast (normaliser);
    float cosine = humCosine, sine = humSine;
    int stepInGroup = humStepInGroup;

    for (int i = 0; i < numSamples;)
    {
        const FloatLanes c = FloatLanes::broadcast (cosine), s = FloatLanes::broadcast (sine);
        const FloatLanes cosines = c * stepCosines - s * stepSines;
        const FloatLanes h1 = s * stepCosines + c * stepSines;
        const FloatLanes twiceCosines = cosines + cosines;
        const FloatLanes h2 = twiceCosines * h1;
        const FloatLanes h3 = twiceCosines * h2 - h1;
        const FloatLanes h4 = twiceCosines * h3 - h2;
        const FloatLanes h5 = twiceCosines * h4 - h3;
        const FloatLanes sum = ((((g1 * h1 + g2 * h2) + g3 * h3) + g4 * h4) + g5 * h5) * scale;

        const int count = std::min (groupLength - stepInGroup, numSamples - i);
        if (count == groupLength)
        {
            finish (sum, i).storeUnaligned (out + i);
        }
        else
        {
            alignas (16) float sums[groupLength];
            sum.store (sums);
            for (int k = 0; k < count; ++k)
                out[i + k] = finish.one (sums[stepInGroup + k], i + k);
        }
        i += count;
        stepInGroup += count;

        if (stepInGroup == groupLength)
        {
            // The point after the group, pulled back onto the unit circle so that rounding never
            // makes the hum grow or fade.
            const float nextCosine = cosines.laneAt<groupLength - 1>(), nextSine = h1.laneAt<groupLength - 1>();
            const float towardsOne = 1.5f - 0.5f * (nextCosine * nextCosine + nextSine * nextSine);
            cosine = nextCosine * towardsOne;
            sine = nextSine * towardsOne;
            stepInGroup = 0;
        }
    }

    humStepInGroup = stepInGroup;
    humCosine = cosine;
    humSine = sine;
}

// The fan's slow swell of the next samples; its phase steps after each sample, as one fan cycle
// of seconds.
VELLOMAR_KERNEL void NoiseGenerator::fanSwellInto (float* out, int numSamples) noexcept
{
    const float step = inverseSampleRate;
    float phase = rumblePhase;
    const auto advance = [&phase, step]
    {
        phase += step;
        if (phase >= fanPeriod)
            phase -= fanPeriod;
    };

    for (int i = 0; i < numSamples; i += groupLength)
    {
        const int count = std::min (groupLength, numSamples - i);
        FloatLanes phases;
        const float p0 = phase, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step, after = p3 + step;
        if (count == groupLength && after < fanPeriod)
        {
            // No wrap in the group (the phase only grows): four steps in a row.
            phases = FloatLanes::of (p0, p1, p2, p3);
            phase = after;
        }
        else
        {
            alignas (16) float each[groupLength];
            for (int k = 0; k < groupLength; ++k)
            {
                each[k] = phase;
                if (k < count)
                    advance();
            }
            phases = FloatLanes::load (each);
        }

        const FloatLanes angles = FloatLanes::broadcast (twoPi * fanRate) * phases;
        const FloatLanes swell = FloatLanes::broadcast (0.7f) + FloatLanes::broadcast (0.3f) * LaneFunctions::sine (angles);
        if (count == groupLength)
        {
            swell.storeUnaligned (out + i);
        }
        else
        {
            alignas (16) float swells[groupLength];
            swell.store (swells);
            std::copy (swells, swells + count, out + i);
        }
    }
    rumblePhase = phase;
}

// Dust's dropouts of the next samples: the signal's gain less one.
VELLOMAR_KERNEL void NoiseGenerator::dustInto (float* out, int numSamples) noexcept
{
    // 0.0004 per sample at 44.1 kHz and full amount: the same number of dropouts a second at
    // every rate. A draw below the chance is one whose bits are below the chance's limit.
    const float chance = perSampleOf44k * 0.0004f * amount;
    if (chance != dustChance)
    {
        dustChance = chance;
        dustStartsBelow = drawsBelow (chance);
    }

    // A dropout lasts 10 to 120 ms.
    const int lo = juce::roundToInt (0.01 * sampleRate);
    const int hi = juce::roundToInt (0.12 * sampleRate);
    const int range = std::max (hi, lo) - lo;

    constexpr std::uint64_t multiplier = 0x5deece66dULL, increment = 11ULL << 16;
    const std::uint64_t startsBelow = static_cast<std::uint64_t> (dustStartsBelow) << 32;
    std::uint64_t state = static_cast<std::uint64_t> (random.getSeed()) << 16;
    bool drawn = false;
    int countdown = dustCountdown;
    float gain = dustGain;
    const float fall = dustFall, rise = dustRise;

    for (int i = 0; i < numSamples; ++i)
    {
        if (countdown <= 0)
        {
            state = state * multiplier + increment;
            drawn = true;
            if (state < startsBelow)
            {
                random.setSeed (static_cast<juce::int64> (state >> 16));
                countdown = lo + (range > 0 ? random.nextInt (range) : 0);
                state = static_cast<std::uint64_t> (random.getSeed()) << 16;
            }
        }

        if (countdown > 0)
        {
            gain *= fall;
            if (gain < silentBelow)
                gain = 0.0f;
            --countdown;
        }
        else
        {
            gain += (1.0f - gain) * rise;
        }

        // The signal is scaled by the gain: the owner adds (gain - 1) times it.
        out[i] = gain - 1.0f;
    }

    if (drawn)
        random.setSeed (static_cast<juce::int64> (state >> 16));
    dustCountdown = countdown;
    dustGain = gain;
}

NoiseGenerator::Sample NoiseGenerator::nextSample() noexcept
{
    Sample sample;
    render (&sample.added, &sample.dropout, 1);
    return sample;
}

void NoiseGenerator::render (float* added, float* dropout, int numSamples) noexcept
{
    if (SimdPath::useAvx (avxAllowed))
        renderAvx (added, dropout, numSamples);
    else
        renderBaseline (added, dropout, numSamples);
}

VELLOMAR_AVX_BUILD void NoiseGenerator::renderAvx (float* added, float* dropout, int numSamples) noexcept
{
    renderRun<VELLOMAR_NATIVE_SSE != 0> (added, dropout, numSamples);
}

VELLOMAR_BASELINE_BUILD void NoiseGenerator::renderBaseline (float* added, float* dropout, int numSamples) noexcept
{
    renderRun<false> (added, dropout, numSamples);
}

template <bool roundingInstruction>
VELLOMAR_KERNEL void NoiseGenerator::renderRun (float* added, float* dropout, int numSamples) noexcept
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
        dustInto (dropout, numSamples);
        return;
    }

    std::fill (dropout, dropout + numSamples, 0.0f);

    if (type == typeHum60 || type == typeHum50)
    {
        humInto (added, numSamples, type == typeHum50 ? hum50Steps : hum60Steps, humGains, humNormaliser, ScaledHum { amount });
        return;
    }

    // The fan's swell first, for the whole run; the rest in chunks that fit on the stack.
    if (type == typeFanRumble)
        fanSwellInto (added, numSamples);

    for (int start = 0; start < numSamples; start += chunkLength)
        renderChunk<roundingInstruction> (added + start, std::min (chunkLength, numSamples - start));
}

// One chunk of a type's sound, scaled by the amount's cube (the cube keeps low settings very
// quiet: 10 % is -60 dB). `added` already holds the fan's swell for Fan Rumble. Every type
// that uses white noise draws exactly one white sample per sample.
template <bool roundingInstruction>
VELLOMAR_KERNEL void NoiseGenerator::renderChunk (float* added, int numSamples) noexcept
{
    Chunk noise, filtered;
    float* const n = noise.data();
    float* const f = filtered.data();
    const float a = amount;

    switch (type)
    {
        case typeHiss:
            whiteInto<roundingInstruction> (white, n, numSamples);
            levelled (n, numSamples, whiteLevel);
            biquadRun (hissHighPass, noise, f, numSamples);
            biquadRun (hissShelf, filtered, n, numSamples);
            scaledInto (added, numSamples, a, From { n });
            break;

        case typeCrackle:
            clicksInto (n, numSamples, crackleStartsBelow, 0.7f, 0.3f);
            scaledInto (added, numSamples, a, From { n });
            break;

        case typeFanRumble:
        {
            pinkInto<roundingInstruction> (white, pink, n, numSamples);
            biquadRun (rumbleLowPass, noise, f, numSamples);
            struct
            {
                const float* rumble;
                const float* swell;
                VELLOMAR_KERNEL FloatLanes operator() (int i) const noexcept
                {
                    return FloatLanes::loadUnaligned (rumble + i) * FloatLanes::loadUnaligned (swell + i);
                }
                VELLOMAR_KERNEL float one (int i) const noexcept { return rumble[i] * swell[i]; }
            } swelling { f, added };
            scaledInto (added, numSamples, a, swelling);
            break;
        }

        case typeWhite:
            whiteInto<roundingInstruction> (white, n, numSamples);
            levelled (n, numSamples, whiteLevel);
            scaledInto (added, numSamples, a, From { n });
            break;

        case typePink:
            pinkInto<roundingInstruction> (white, pink, n, numSamples);
            scaledInto (added, numSamples, a, From { n });
            break;

        case typeCardReader:
        {
            // The reader's whine, its motor's pink rumble and now and then a click.
            pinkInto<roundingInstruction> (white, pink, n, numSamples);
            biquadRun (readerLowPass, noise, f, numSamples);
            clicksInto (n, numSamples, readerClickStartsBelow, 0.6f, 0.4f);
            humInto (added, numSamples, hum60Steps, readerGains, readerNormaliser, ReaderSound { f, n, a });
            break;
        }

        default:
            break;
    }
}
