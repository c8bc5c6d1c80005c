#pragma once

#include "editor/Easing.h"

#include <juce_events/juce_events.h>
#include <functional>

// Runs one value from 0 to 1 over a duration, eased, on the message thread: every timer tick
// hands the eased progress to the value callback; at the end the callback gets exactly 1 and
// the completion callback runs once. Time comes from the clock its owner hands in (the editor's
// SharedInterface::animationClock), which tests set.
class Animator : private juce::Timer
{
public:
    using Clock = std::function<double()>; // milliseconds

    // The clock is read at every step; null, or an empty function, means JUCE's millisecond
    // counter. It must outlive the animator.
    Animator (double durationMs, std::function<float (float)> easing, const Clock* clock = nullptr);
    ~Animator() override;

    // Starts from 0 (calling onValue with it at once); a running animation is replaced.
    void start (std::function<void (float)> onValue, std::function<void()> onComplete = {});

    // Stops without calling either callback again.
    void cancel();

    bool isRunning() const noexcept { return running; }
    double getDurationMs() const noexcept { return durationMs; }

    // One step at the clock's current time; the timer calls it, tests may too.
    void update();

    static constexpr int frameIntervalMs = 16;

private:
    void timerCallback() override { update(); }
    double now() const;

    double durationMs;
    const Clock* clock;
    std::function<float (float)> easing;
    std::function<void (float)> valueCallback;
    std::function<void()> completionCallback;
    double startTime = 0.0;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (Animator)
};
