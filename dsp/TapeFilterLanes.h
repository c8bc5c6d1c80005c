#pragma once

#include "dsp/FilterSections.h"

#include <array>

class TapeFilterLane;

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
    ~TapeFilterLanes();

    // Moves a lane's coefficients and state into a lane of another set.
    static void moveLane (TapeFilterLanes& from, int fromLane, TapeFilterLanes& to, int toLane) noexcept;

    std::array<TapeFilterLane*, 4> holders {}; // the channel each lane belongs to, if another set's

    TapeFilterLanes (const TapeFilterLanes&) = delete;
    TapeFilterLanes& operator= (const TapeFilterLanes&) = delete;
};
