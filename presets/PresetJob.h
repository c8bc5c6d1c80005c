#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>

// One long piece of library file work (an import, an export, the deletion of a folder, the check
// and unpacking of a download) run on a worker thread, so the message thread only ever looks at
// a few atomics. The work must not touch components or the processor; it reports how far it got
// and stops early when asked. Destroying the job asks the work to stop and waits for it.
// With onFinished or onProgress set, a timer hands both to the message thread.
class PresetJob : private juce::Thread,
                  private juce::Timer
{
public:
    // What the work sees of its job.
    class Context
    {
    public:
        virtual ~Context() = default;
        // Fraction done, 0..1.
        virtual void setProgress (double fraction) = 0;
        // True once the job is being destroyed: the work should return (any result) soon.
        virtual bool shouldStop() const = 0;
    };

    using Work = std::function<juce::Result (Context&)>;

    PresetJob (juce::String name, Work work);
    ~PresetJob() override;

    void start();
    // Asks the work to stop without waiting for it; it still ends and reports as usual.
    void requestStop() { signalThreadShouldExit(); }

    const juce::String& getName() const noexcept { return name; }
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
    bool isFinished() const noexcept { return finished.load (std::memory_order_acquire); }
    // Valid once finished.
    juce::Result getResult() const { return isFinished() ? result : juce::Result::fail ("The work has not ended."); }

    // The message thread's look at the job: true exactly once, on the first call after the work ended.
    bool takeFinished();

    // One step of the timer: onProgress while the work runs, onFinished once when it has ended.
    void poll();
    static constexpr int pollIntervalMs = 16;

    // Called on the message thread; onFinished may destroy the job.
    std::function<void (float)> onProgress;
    std::function<void (const juce::Result&)> onFinished;

private:
    class WorkContext;
    void run() override;
    void timerCallback() override { poll(); }

    const juce::String name;
    Work work;
    juce::Result result { juce::Result::ok() };
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> finished { false };
    bool reported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetJob)
};
