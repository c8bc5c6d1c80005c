/*
 * Times an eased progression from 0 to 1. start records the clock time and hands the eased start
 * value over at once. Each timer tick, or direct update call, maps the elapsed time onto progress.
 * The step that reaches the duration stops the timer, delivers exactly 1, then runs the completion
 * once.
 */
#include "editor/Animator.h"

Animator::Animator (double duration, std::function<float (float)> easingToUse, const Clock* clockToUse)
    : durationMs (duration), clock (clockToUse), easing (std::move (easingToUse))
{
}

Animator::~Animator()
{
    stopTimer();
}

double Animator::now() const
{
    // A pointer to an empty function also falls back to the JUCE counter.
    if (clock != nullptr && *clock)
        return (*clock)();
    return juce::Time::getMillisecondCounterHiRes();
}

void Animator::start (std::function<void (float)> onValue, std::function<void()> onComplete)
{
    valueCallback = std::move (onValue);
    completionCallback = std::move (onComplete);
    startTime = now();
    running = true;
    startTimer (frameIntervalMs);

    if (valueCallback)
        valueCallback (easing ? easing (0.0f) : 0.0f);
}

void Animator::cancel()
{
    running = false;
    stopTimer();
}

void Animator::update()
{
    if (! running)
        return;

    const double elapsed = now() - startTime;
    // A duration of zero or less finishes on the first update. With 300 ms and 150 ms elapsed,
    // linear is 0.5.
    const bool finished = durationMs <= 0.0 || elapsed >= durationMs;
    const float linear = finished ? 1.0f : (float) juce::jlimit (0.0, 1.0, elapsed / durationMs);
    const float eased = finished ? 1.0f : (easing ? easing (linear) : linear);

    if (finished)
    {
        running = false;
        stopTimer();
    }

    // Callbacks last: either may start this animator anew or delete what owns it.
    auto completion = finished ? std::move (completionCallback) : std::function<void()>();
    if (valueCallback)
        valueCallback (eased);
    if (completion)
        completion();
}
