#include "dsp/NoisePair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The golden-ratio constant: a second seed unrelated to the first.
constexpr std::uint32_t seedScramble = 2654435769u;
constexpr double crossfadeSeconds = 0.005;
// The fade is made in pieces of at most this many samples, held on the stack.
constexpr int fadePiece = 64;
} // namespace

void NoisePair::clearFilters() noexcept
{
    generatorA.clearFilters();
    generatorB.clearFilters();
}

void NoisePair::prepare (double sampleRate, int seed)
{
    generatorA.prepare (sampleRate, seed);
    generatorB.prepare (sampleRate, static_cast<int> (static_cast<std::uint32_t> (seed) ^ seedScramble));

    crossfade.steps = static_cast<int> (std::floor (crossfadeSeconds * sampleRate));
    crossfade.countdown = 1;
    crossfade.current = 0.0f;
    crossfade.target = 0.0f;
    active = 0;
    crossfadePending = false;
}

void NoisePair::setType (int type) noexcept
{
    auto& other = otherGenerator();

    if (type != activeGenerator().getType())
    {
        other.setType (type);

        // A fade in progress just carries on, now towards the new type.
        if (crossfadePending)
            return;

        if (crossfade.target != 1.0f)
            crossfade.setTarget (1.0f);

        crossfadePending = true;
    }
    else if (crossfadePending)
    {
        // Back to the heard type: the fade runs to the same sound.
        other.setType (type);
    }
}

void NoisePair::setTypeAtOnce (int type) noexcept
{
    generatorA.setType (type);
    generatorB.setType (type);
    crossfade.current = crossfade.target = 0.0f;
    crossfade.countdown = 1;
    crossfadePending = false;
}

void NoisePair::setAmount (float v) noexcept
{
    const float clamped = juce::jlimit (0.0f, 1.0f, v);
    generatorA.setAmount (clamped);
    generatorB.setAmount (clamped);
}

int NoisePair::renderFade (float* added, float* dropout, int numSamples) noexcept
{
    int done = 0;
    while (done < numSamples && crossfadePending)
    {
        // The fade's values first, to find where it arrives: the generator heard until then
        // must not run past it.
        float fades[fadePiece];
        const int most = std::min (fadePiece, numSamples - done);
        int length = 0;
        bool arrived = false;
        while (length < most && ! arrived)
        {
            fades[length++] = crossfade.next();
            arrived = std::abs (crossfade.current - 1.0f) < 1.0e-4f;
        }

        float addedA[fadePiece], dropoutA[fadePiece], addedB[fadePiece], dropoutB[fadePiece];
        generatorA.render (addedA, dropoutA, length);
        generatorB.render (addedB, dropoutB, length);

        const int heard = active;
        for (int k = 0; k < length; ++k)
        {
            const float x = fades[k];
            const float shareA = heard == 0 ? 1.0f - x : x;
            const float shareB = heard == 0 ? x : 1.0f - x;
            added[done + k] = shareA * addedA[k] + shareB * addedB[k];
            dropout[done + k] = shareA * dropoutA[k] + shareB * dropoutB[k];
        }
        done += length;

        if (arrived)
        {
            // The other generator is now the heard one.
            active = 1 - heard;
            crossfade.current = 0.0f;
            crossfade.target = 0.0f;
            crossfade.countdown = 1;
            crossfadePending = false;
        }
    }
    return done;
}
