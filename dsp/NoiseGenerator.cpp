#include "dsp/NoiseGenerator.h"

#include "dsp/simd/LaneFunctions.h"

#include <algorithm>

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
    harmonicPhases.fill (0.0f);
}

float NoiseGenerator::nextClick (float chance, float spread, float floor) noexcept
{
    if (random.nextFloat() < chance * perSampleOf44k)
    {
        const float sign = random.nextFloat() < 0.5f ? -1.0f : 1.0f;
        impulse = (spread * random.nextFloat() + floor) * sign;
    }

    const float c = impulse;
    impulse *= clickDecay;

    if (std::abs (impulse) < silentBelow)
        impulse = 0.0f;

    return c;
}

float NoiseGenerator::humSum (float fundamental, const std::array<float, 5>& gains) noexcept
{
    // The first four harmonics side by side and the fifth alone, each phase stepped as its own
    // and the sum taken in the harmonics' order.
    const auto stepOf = [&] (auto harmonic) { return Lane::constant<decltype (harmonic)> (twoPi) * harmonic
                                                     * Lane::constant<decltype (harmonic)> (fundamental)
                                                     * Lane::constant<decltype (harmonic)> (inverseSampleRate); };
    const auto wrapped = [] (auto phase)
    {
        const auto turn = Lane::constant<decltype (phase)> (twoPi);
        return Lane::select (phase >= turn, phase - turn, phase);
    };

    const FloatLanes phases = wrapped (FloatLanes::loadUnaligned (harmonicPhases.data()) + stepOf (FloatLanes::of (1.0f, 2.0f, 3.0f, 4.0f)));
    phases.storeUnaligned (harmonicPhases.data());
    harmonicPhases[4] = wrapped (harmonicPhases[4] + stepOf (5.0f));

    alignas (16) float terms[4];
    (FloatLanes::of (gains[0], gains[1], gains[2], gains[3]) * LaneFunctions::sine (phases)).store (terms);
    return (((terms[0] + terms[1]) + terms[2]) + terms[3]) + gains[4] * LaneFunctions::sine (harmonicPhases[4]);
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
    if ((amount <= 0.0f && type != typeDust) || type < 0 || type >= numTypes)
        return {};

    float c = 0.0f;

    switch (type)
    {
        case typeHiss:
            c = hissShelf.process (hissHighPass.process (white.nextSample()));
            break;

        case typeCrackle:
            c = nextClick (0.003f, 0.7f, 0.3f);
            break;

        case typeDust:
            return { 0.0f, nextDust() };

        case typeFanRumble:
            c = rumbleLowPass.process (pink.process (white.nextSample()))
              * (0.7f + 0.3f * LaneFunctions::sine (twoPi * fanRate * rumblePhase));
            rumblePhase += inverseSampleRate;

            if (rumblePhase >= fanPeriod)
                rumblePhase -= fanPeriod;
            break;

        case typeHum60:
            c = humSum (60.0f, humGains) * humNormaliser;
            break;

        case typeHum50:
            c = humSum (50.0f, humGains) * humNormaliser;
            break;

        case typeWhite:
            c = white.nextSample();
            break;

        case typePink:
            c = pink.process (white.nextSample());
            break;

        case typeCardReader:
            c = humSum (60.0f, readerGains) * readerNormaliser;
            c += readerLowPass.process (pink.process (white.nextSample())) * 0.18f;
            c += nextClick (1.0e-4f, 0.6f, 0.4f);
            break;

        default:
            return {};
    }

    // The cube keeps low settings very quiet: 10 % is -60 dB.
    return { c * amount * amount * amount, 0.0f };
}
