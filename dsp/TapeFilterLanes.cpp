/*
 * Moves lanes of filter state between sets byte by byte. When a set is destroyed, it returns each
 * held lane to its channel.
 */
#include "dsp/TapeFilterLanes.h"

#include "dsp/TapeFilterLane.h"

#include <cstring>
#include <type_traits>

TapeFilterLanes::~TapeFilterLanes()
{
    for (auto* holder : holders)
        if (holder != nullptr)
            holder->comeHome();
}

void TapeFilterLanes::moveLane (TapeFilterLanes& from, int fromLane, TapeFilterLanes& to, int toLane) noexcept
{
    static_assert (sizeof (FloatLanes) == 16 && sizeof (TapeFilterSections) % 16 == 0);
    static_assert (std::is_trivially_copyable_v<TapeFilterSections>);
    auto* const source = reinterpret_cast<const unsigned char*> (static_cast<const TapeFilterSections*> (&from));
    auto* const target = reinterpret_cast<unsigned char*> (static_cast<TapeFilterSections*> (&to));
    // Lane 2 of each 16-byte field is that field's bytes 8 to 11. Trivial copyability is what lets
    // memcpy move them.
    for (size_t field = 0; field < sizeof (TapeFilterSections); field += 16)
        std::memcpy (target + field + 4 * (size_t) toLane, source + field + 4 * (size_t) fromLane, 4);
}
