#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

// juce::Random's 48-bit linear congruential sequence, defined inline: the transport draws
// several numbers per sample for each tape, and an out-of-line call per draw costs more than
// the draw. Seeded alike, it gives exactly the numbers juce::Random gives.
class InlineRandom
{
public:
    void setSeed (juce::int64 newSeed) noexcept { seed = newSeed; }
    juce::int64 getSeed() const noexcept { return seed; }

    int nextInt() noexcept
    {
        seed = static_cast<juce::int64> ((static_cast<std::uint64_t> (seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
        return static_cast<int> (seed >> 16);
    }

    // 0 .. maxValue - 1; maxValue must be positive.
    int nextInt (int maxValue) noexcept
    {
        return static_cast<int> ((static_cast<std::uint64_t> (static_cast<unsigned int> (nextInt())) * static_cast<std::uint64_t> (maxValue)) >> 32);
    }

    // 0 .. just below 1.
    float nextFloat() noexcept
    {
        const auto result = static_cast<float> (static_cast<std::uint32_t> (nextInt()))
                            / (static_cast<float> (std::numeric_limits<std::uint32_t>::max()) + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

private:
    juce::int64 seed = 1;
};
