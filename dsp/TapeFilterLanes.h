#pragma once

#include "dsp/FilterSections.h"
#include "dsp/LaneHome.h"

#include <array>

// The filters of four tape channels around their hysteresis, one channel a lane: emphasis, the
// DC blocker and the tone tilt's shelves, their coefficients and state. Every field is 16 bytes,
// a lane's 4 of them at 4 * lane, so a lane moves between two sets as those bytes.
struct TapeFilterSections
{
    BiquadSection<FloatLanes> preEmphasis, deEmphasis;
    DcBlockSection<FloatLanes> dcBlock;
    OnePoleSection<FloatLanes> highShelf, lowShelf;
};

// Where the tape filters' state lives: a lone channel (TapeFilterLane) runs the first lane of its
// own set, four channels side by side a lane each of one set.
struct TapeFilterLanes : TapeFilterSections
{
    TapeFilterLanes() = default;
    // Gives each lane back to the channel it holds.
    ~TapeFilterLanes() { LaneHome<TapeFilterLanes>::giveBack (*this); }

    // Moves a lane's coefficients and state into a lane of another set.
    static void moveLane (TapeFilterLanes& from, int fromLane, TapeFilterLanes& to, int toLane) noexcept
    {
        moveLaneBytes<TapeFilterSections> (from, fromLane, to, toLane);
    }

    // A lane's value of a field (an accessor such as FilterSections' eachState gives), and a new
    // value for it.
    template <typename Field>
    float valueOf (Field field, int lane) const noexcept
    {
        alignas (16) float v[4];
        Lane::store (v, field (static_cast<const TapeFilterSections&> (*this)));
        return v[lane];
    }

    template <typename Field>
    void setValue (Field field, int lane, float value) noexcept
    {
        FloatLanes& target = field (static_cast<TapeFilterSections&> (*this));
        alignas (16) float v[4];
        Lane::store (v, target);
        v[lane] = value;
        target = Lane::load (v);
    }

    std::array<LaneHome<TapeFilterLanes>*, 4> holders {}; // the channel each lane belongs to, if another set's

    TapeFilterLanes (const TapeFilterLanes&) = delete;
    TapeFilterLanes& operator= (const TapeFilterLanes&) = delete;
};

// One tape channel's filters: a lane holding their coefficients and state.
using TapeFilterLane = LaneHome<TapeFilterLanes>;
