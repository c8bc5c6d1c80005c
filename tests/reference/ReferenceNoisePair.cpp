#include "reference/ReferenceNoisePair.h"

#include <cmath>
#include <cstdint>

namespace
{
// The golden-ratio constant: a second seed unrelated to the first.
constexpr std::uint32_t seedScramble = 2654435769u;
constexpr double crossfadeSeconds = 0.005;
} // namespace

void ReferenceNoisePair::prepare (double sampleRate, int seed)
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

void ReferenceNoisePair::setType (int type) noexcept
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

void ReferenceNoisePair::setAmount (float v) noexcept
{
    const float clamped = juce::jlimit (0.0f, 1.0f, v);
    generatorA.setAmount (clamped);
    generatorB.setAmount (clamped);
}

NoiseGenerator::Sample ReferenceNoisePair::nextSample() noexcept
{
    const auto a = generatorA.nextSample();
    const auto b = generatorB.nextSample();

    const float x = crossfade.next();
    const int heard = active;

    if (crossfadePending && std::abs (crossfade.current - 1.0f) < 1.0e-4f)
    {
        // The fade has arrived: the other generator is now the heard one.
        active = 1 - heard;
        crossfade.current = 0.0f;
        crossfade.target = 0.0f;
        crossfade.countdown = 1;
        crossfadePending = false;
    }

    const float shareA = heard == 0 ? 1.0f - x : x;
    const float shareB = heard == 0 ? x : 1.0f - x;
    return { shareA * a.added + shareB * b.added, shareA * a.dropout + shareB * b.dropout };
}
