#pragma once

#include "editor/SharedInterface.h"

#include <array>

// The about view's moving background: a field of 8 × 24 hexagons on a tilted plane, a slow wave
// running through it and a random few cells changing colour on every tick. Frozen while the
// animation setting is off.
class AboutAnimator : public juce::Component,
                      private juce::Timer
{
public:
    // seed: the cells' random source (0 for a random seed).
    explicit AboutAnimator (SharedInterface& shared, juce::int64 seed = 0);
    ~AboutAnimator() override;

    void paint (juce::Graphics&) override;

    // One 33 ms step; the timer calls it, tests may too.
    void step();

    float getPhase() const noexcept { return phase; }
    const std::array<bool, 192>& getCells() const noexcept { return cells; }

    static constexpr int intervalMs = 33;

private:
    void timerCallback() override { step(); }

    SharedInterface& shared;
    float phase = 0.0f;
    std::array<bool, 192> cells {};
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (AboutAnimator)
};
