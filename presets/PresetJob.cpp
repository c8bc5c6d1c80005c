#include "presets/PresetJob.h"

class PresetJob::WorkContext : public PresetJob::Context
{
public:
    explicit WorkContext (PresetJob& j) : job (j) {}

    void setProgress (double fraction) override
    {
        job.progress.store ((float) juce::jlimit (0.0, 1.0, fraction), std::memory_order_relaxed);
    }

    bool shouldStop() const override { return job.threadShouldExit(); }

private:
    PresetJob& job;
};

PresetJob::PresetJob (juce::String jobName, Work workToRun)
    : juce::Thread ("Preset library job"), name (std::move (jobName)), work (std::move (workToRun))
{
}

PresetJob::~PresetJob()
{
    stopTimer();
    // Every loop of the work looks at shouldStop at least once per file, so the wait is short.
    stopThread (-1);
}

void PresetJob::start()
{
    startThread();
    if (onFinished || onProgress)
        startTimer (pollIntervalMs);
}

void PresetJob::poll()
{
    if (takeFinished())
    {
        stopTimer();
        if (onFinished)
        {
            // Copied first: the callback may destroy this job, so nothing of it is touched after.
            const auto finishedCallback = onFinished;
            const auto outcome = result;
            finishedCallback (outcome);
        }
        return;
    }
    if (! isFinished() && onProgress)
        onProgress (getProgress());
}

void PresetJob::run()
{
    WorkContext context (*this);
    auto outcome = work ? work (context) : juce::Result::ok();
    if (threadShouldExit() && outcome.wasOk())
        outcome = juce::Result::fail ("Stopped.");
    result = outcome;
    finished.store (true, std::memory_order_release);
}

bool PresetJob::takeFinished()
{
    if (reported || ! isFinished())
        return false;
    reported = true;
    return true;
}
