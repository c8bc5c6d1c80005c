#pragma once

#include "dsp/TapeFilterLanes.h"

// One tape channel's filters around its hysteresis (see TapeFilterLanes): a lane holding their
// coefficients and state. The lane is the first of the channel's own set until four channels run
// side by side; runIn then moves it into a lane of theirs, where it stays. Running alone brings
// it back.
class TapeFilterLane
{
public:
    TapeFilterLane() = default;
    ~TapeFilterLane();

    // The channel's own set with its lane, the first, in it: for a lone channel's samples.
    TapeFilterSections& alone() noexcept
    {
        comeHome();
        return own;
    }

    // This channel's value of a field (an accessor such as FilterSections' eachState gives),
    // and a new value for it.
    template <typename Field>
    float valueOf (Field field) const noexcept
    {
        alignas (16) float v[4];
        Lane::store (v, field (static_cast<TapeFilterSections&> (*lanes)));
        return v[lane];
    }

    template <typename Field>
    void setValue (Field field, float value) noexcept
    {
        FloatLanes& target = field (static_cast<TapeFilterSections&> (*lanes));
        alignas (16) float v[4];
        Lane::store (v, target);
        v[lane] = value;
        target = Lane::load (v);
    }

    // Moves the state into a lane of a set (the lane's present holder takes its own back); a
    // no-op where it already is. Allocates nothing.
    void runIn (TapeFilterLanes& set, int laneInSet) noexcept;

    TapeFilterLane (const TapeFilterLane&) = delete;
    TapeFilterLane& operator= (const TapeFilterLane&) = delete;

private:
    friend struct TapeFilterLanes;
    void comeHome() noexcept;

    TapeFilterLanes own;
    TapeFilterLanes* lanes = &own;
    int lane = 0;
};
