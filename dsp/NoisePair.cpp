#include "dsp/NoisePair.h"

#include <cmath>
#include <cstdint>

namespace
{
// The golden-ratio constant: a second seed unrelated to the first.
constexpr std::uint32_t seedScramble = 2654435769u;
constexpr double crossfadeSeconds = 0.005;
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

void NoisePair::setAmount (float v) noexcept
{
    const float clamped = juce::jlimit (0.0f, 1.0f, v);
    generatorA.setAmount (clamped);
    generatorB.setAmount (clamped);
}
