#pragma once

#include "dsp/HysteresisModel.h"
#include "dsp/LaneHome.h"
#include "dsp/simd/Lanes.h"

#include <array>

// Every value of four tape channels' hysteresis, one channel a lane: 16 bytes a field, a lane's
// 4 of them at 4 * lane, so a lane moves between two sets as those bytes.
struct HysteresisLaneValues
{
    FloatLanes saturation, shape, meanField, reversibility, coercivity, driveGain; // the settings
    FloatLanes magnetisation, previousField, direction;                           // the state
    HysteresisModel<FloatLanes> model;               // the settings above, folded by takeSettings
    FloatLanes limit, negativeLimit;                 // the magnetisation's bounds, 1.05 Ms
    FloatLanes subStepsPerUnitField;                 // as the integrator asks
    FloatLanes exponentialStepsPerUnitField;         // and the exponential step
};

// The Jiles-Atherton step of four channels at once: each lane's result is what its channel
// alone gives. The per-sample step is in HysteresisLanesKernel.h.
struct HysteresisStep : HysteresisLaneValues
{
    bool fourthOrder = true;

    // Derives the quotients from the settings; call after any of them changed.
    void takeSettings() noexcept;

    // One sub-sample of the model; with subSteps, by the step and in as many sub-steps as
    // each lane's field change needs (without, every lane's change must suit one explicit step).
    template <bool subSteps>
    inline FloatLanes step (FloatLanes x) noexcept;

    // The same from the sub-sample's field h and its change from the previous one.
    template <bool subSteps>
    inline FloatLanes stepTo (FloatLanes h, FloatLanes dH, FloatLanes absDH) noexcept;

    // Whether any lane's field moves far enough across these sub-samples to need sub-steps.
    inline bool needsSubSteps (const FloatLanes* sub, int count) const noexcept;
    inline FloatLanes integrate (FloatLanes coercivityTerm, FloatLanes h0, FloatLanes m0, FloatLanes dH) const noexcept;
    inline FloatLanes integrateInSubSteps (FloatLanes coercivityTerm, FloatLanes h0, FloatLanes m0, FloatLanes dH,
                                           FloatLanes absDH) const noexcept;
};

// Where the hysteresis state lives: a lone channel (qvsp_tape_hysteresis) runs the first lane of
// its own set, four channels side by side a lane each of one set.
struct HysteresisLanes : HysteresisStep
{
    // Every lane at rest: no magnetisation, no field, rising.
    HysteresisLanes() : HysteresisStep {} { direction = FloatLanes::broadcast (1.0f); }
    // Gives each lane back to the channel it holds.
    ~HysteresisLanes() { LaneHome<HysteresisLanes>::giveBack (*this); }

    // Moves a lane's settings and state into a lane of another set.
    static void moveLane (HysteresisLanes& from, int fromLane, HysteresisLanes& to, int toLane) noexcept
    {
        moveLaneBytes<HysteresisLaneValues> (from, fromLane, to, toLane);
    }

    // A lane's value of a field, and a new value for it.
    float valueOf (FloatLanes HysteresisLaneValues::*field, int lane) const noexcept
    {
        alignas (16) float v[4];
        Lane::store (v, this->*field);
        return v[lane];
    }

    void setValue (FloatLanes HysteresisLaneValues::*field, int lane, float value) noexcept
    {
        alignas (16) float v[4];
        Lane::store (v, this->*field);
        v[lane] = value;
        this->*field = Lane::load (v);
    }

    std::array<LaneHome<HysteresisLanes>*, 4> holders {}; // the channel each lane belongs to, if another set's

    HysteresisLanes (const HysteresisLanes&) = delete;
    HysteresisLanes& operator= (const HysteresisLanes&) = delete;
};
