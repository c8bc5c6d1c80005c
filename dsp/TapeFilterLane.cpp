/*
 * Tracks which set and lane hold one channel's filter state. A shared set's holders entry points
 * back here, so either side can undo the link.
 */
#include "dsp/TapeFilterLane.h"

TapeFilterLane::~TapeFilterLane()
{
    if (lanes != &own)
        lanes->holders[(size_t) lane] = nullptr;
}

void TapeFilterLane::runIn (TapeFilterLanes& set, int laneInSet) noexcept
{
    if (lanes == &set && lane == laneInSet)
        return;
    // The lane's present holder moves its state home first, so the move overwrites nothing live.
    if (auto* holder = set.holders[(size_t) laneInSet])
        holder->comeHome();
    TapeFilterLanes::moveLane (*lanes, lane, set, laneInSet);
    if (lanes != &own)
        lanes->holders[(size_t) lane] = nullptr;
    lanes = &set;
    lane = laneInSet;
    set.holders[(size_t) laneInSet] = this;
}

void TapeFilterLane::comeHome() noexcept
{
    if (lanes == &own)
        return;
    TapeFilterLanes::moveLane (*lanes, lane, own, 0);
    lanes->holders[(size_t) lane] = nullptr;
    lanes = &own;
    lane = 0;
}
