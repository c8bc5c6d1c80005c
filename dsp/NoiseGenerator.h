#pragma once

#include <array>
#include <cstdint>

#include <juce_core/juce_core.h>

#include "dsp/qvsp_filter_pinken.h"
#include "dsp/qvsp_filter_rbj_high_pass.h"
#include "dsp/qvsp_filter_rbj_high_shelf.h"
#include "dsp/qvsp_filter_rbj_low_pass.h"
#include "dsp/qvsp_noise_white_fast.h"
#include "dsp/InlineRandom.h"

// One of the nine sounds of a worn machine and its room, in the order of the noise-type choice:
// Hiss, Crackle, Dust, Fan Rumble, 60Hz Hum, 50Hz Hum, White, Pink, Card Reader. Every type but
// Dust is scaled by the cube of the amount; Dust is a dropout of the signal itself.
class NoiseGenerator
{
public:
    enum Type
    {
        typeHiss = 0,
        typeCrackle,
        typeDust,
        typeFanRumble,
        typeHum60,
        typeHum50,
        typeWhite,
        typePink,
        typeCardReader,
        numTypes
    };

    // Seeds the generator's own random source and sets the filters for the rate.
    // Type and amount keep their values.
    void prepare (double newSampleRate, int seed);

    // One noise sample in two parts: `added` is sound laid over the signal, `dropout` scales the
    // signal itself (Dust's gain less one; 0 for every other type). A signal x becomes
    // x + added + dropout * x, so each channel drops out of its own sound.
    struct Sample
    {
        float added = 0.0f;
        float dropout = 0.0f;

        float on (float x) const noexcept { return added + dropout * x; }
    };
    Sample nextSample() noexcept;

    // The next numSamples samples at once, in their two parts: the same sound as as many
    // nextSample calls (exactly).
    void render (float* added, float* dropout, int numSamples) noexcept;

    // One noise sample for the given signal sample: nextSample().on (input).
    float processSample (float input) noexcept { return nextSample().on (input); }

    // Clears every filter's history and the click in flight (not the phases or the seed), for
    // a generator whose state stopped being finite.
    void clearFilters() noexcept;

    // How a click is scaled at a rate: its first sample by `first`, the rest of its decay by
    // `rest`. Both are 1 at 44.1 kHz; elsewhere they keep the click's level per octave there.
    struct ClickShape
    {
        float first = 1.0f;
        float rest = 1.0f;
    };
    static ClickShape clickShapeAt (double sampleRate) noexcept;

    void setType (int newType) noexcept { type = newType; }
    int getType() const noexcept { return type; }
    void setAmount (float newAmount) noexcept { amount = newAmount; }

    // Whether the AVX build may run where the processor has it (see SimdPath).
    void allowAvx (bool allowed) noexcept { avxAllowed = allowed; }

private:
    bool avxAllowed = true;

    // The cosines and sines of one to four steps of a hum's fundamental.
    struct HumSteps
    {
        alignas (16) float cosines[4];
        alignas (16) float sines[4];
    };

    // render's two builds (see SimdPath), and their one body.
    void renderAvx (float* added, float* dropout, int numSamples) noexcept;
    void renderBaseline (float* added, float* dropout, int numSamples) noexcept;
    // (Inlined into each build, so compiled for it.)
    template <bool roundingInstruction>
    __attribute__ ((always_inline)) void renderRun (float* added, float* dropout, int numSamples) noexcept;
    template <bool roundingInstruction>
    __attribute__ ((always_inline)) void renderChunk (float* added, int numSamples) noexcept;

    // A click starts when a draw's bits are below startBelow (the same draws as a float draw
    // below the chance); it then falls by clickDecay every sample.
    void clicksInto (float* out, int numSamples, std::uint32_t startBelow, float spread, float floor) noexcept;
    static std::uint32_t drawsBelow (float chance) noexcept;
    // The hum sum, finished by `finish` (its operator () on a group of four, one() on a sample).
    template <typename Finish>
    __attribute__ ((always_inline)) void humInto (float* out, int numSamples, const HumSteps& steps, const std::array<float, 5>& gains,
                                                  float normaliser, const Finish& finish) noexcept;
    void fanSwellInto (float* out, int numSamples) noexcept;
    void dustInto (float* out, int numSamples) noexcept;

    int type = typeHiss;
    float amount = 0.0f;
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
    // Per-sample constants that hold for 44.1 kHz, carried over to the present rate so that the
    // clicks and dropouts sound the same in time at every rate.
    float perSampleOf44k = 1.0f;   // 44100 / rate: scales chances per sample
    // sqrt (rate / 44100): white noise spreads its level over the whole band up to half the
    // rate, so at a higher rate it is lifted by as much to keep its level per octave.
    float whiteLevel = 1.0f;
    float clickDecay = 0.6f;       // a click falls to 0.6 of itself every 1/44100 s
    ClickShape clickShape;
    float dustFall = 0.85f;        // a dropout falls by 0.85 every 1/44100 s
    float dustRise = 0.05f;        // and comes back by 0.05 of the gap every 1/44100 s
    std::uint32_t crackleStartsBelow = 0, readerClickStartsBelow = 0;
    // Dust's chance per sample follows the amount; its draw limit is worked out when it moves.
    float dustChance = 0.0f;
    std::uint32_t dustStartsBelow = 0;
    qvsp_noise_white_fast white;
    qvsp_filter_pinken pink;
    qvsp_filter_rbj_high_pass hissHighPass;
    qvsp_filter_rbj_high_shelf hissShelf;
    qvsp_filter_rbj_low_pass rumbleLowPass;
    qvsp_filter_rbj_low_pass readerLowPass;
    float rumblePhase = 0.0f;
    float impulse = 0.0f;
    int dustCountdown = 0;
    float dustGain = 1.0f;
    // The hums' fundamental as a point on the unit circle, turned one step per sample; its
    // harmonics follow from it (sin (k + 1) p = 2 cos p sin k p - sin (k - 1) p), so five sines
    // cost a few multiplications. Both hums and the card reader share it.
    float humCosine = 1.0f, humSine = 0.0f;
    int humStepInGroup = 0; // samples taken since the point was last set, 0 to 3
    HumSteps hum60Steps {}, hum50Steps {};
    InlineRandom random;
};
