#include "reference/ReferenceTapeDelay.h"

#include <cmath>

#include "dsp/TempoDivisions.h"

namespace
{
// Ten seconds of audio plus a few samples for the interpolator's reach.
constexpr double maximumSeconds = 10.0;
constexpr int bufferMargin = 8;
constexpr int minimumDelay = 2;
constexpr int endMargin = 10;
constexpr double rampSeconds = 0.08;
constexpr double bpmTolerance = 0.001;

// The free (unsynced) reading of Time: the same seconds range the Time knob shows.
const juce::NormalisableRange<float> secondsRange { 0.02f, 10.0f, 0.0f, 0.3f };
} // namespace

void ReferenceTapeDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    bufferLength = static_cast<int> (std::ceil (sampleRate * maximumSeconds)) + bufferMargin;

    const juce::dsp::ProcessSpec spec { sampleRate, 4096, 1 };

    for (auto* line : { &delayLineL, &delayLineR })
    {
        *line = Line (bufferLength - 1);
        line->prepare (spec);
        line->reset();
    }

    delaySmoother.reset (sampleRate, rampSeconds);
    updateDelayTime();
}

void ReferenceTapeDelay::updateDelayTime() noexcept
{
    // Clear the request first: a flag set while we read is picked up again next sample.
    syncChanged.store (false);
    const bool isSynced = synced.load();

    if (bufferLength <= 12)
        return;

    double seconds;

    if (isSynced)
    {
        const int index = juce::jlimit (0, numTempoDivisions - 1, tempoDivisionIndex (time));
        const double beat = bpm > 0.0 ? 60.0 / bpm : 0.5;
        seconds = beat / static_cast<double> (tempoDivisionValues.getUnchecked (index));
    }
    else
    {
        seconds = static_cast<double> (secondsRange.convertFrom0to1 (time));
    }

    auto d = static_cast<float> (seconds * sampleRate - static_cast<double> (latencyOffset));

    if (d < static_cast<float> (minimumDelay))
        d = static_cast<float> (minimumDelay);
    else
        d = std::min (d, static_cast<float> (bufferLength - endMargin));

    delaySmoother.setTarget (d);
}

void ReferenceTapeDelay::setTime (float v) noexcept
{
    time = juce::jlimit (0.0f, 1.0f, v);
    updateDelayTime();
}

void ReferenceTapeDelay::setSynced (bool s) noexcept
{
    // Only flags are written here; the ramp belongs to the audio thread.
    synced.store (s);
    syncChanged.store (true);
}

void ReferenceTapeDelay::setBpm (double b) noexcept
{
    if (b > 0.0 && std::abs (b - bpm) > bpmTolerance)
    {
        bpm = b;

        if (synced.load() || syncChanged.load())
            updateDelayTime();
    }
}

void ReferenceTapeDelay::setLatencyOffset (int n) noexcept
{
    latencyOffset = std::max (0, n);
    updateDelayTime();
}

void ReferenceTapeDelay::reset() noexcept
{
    delayLineL.reset();
    delayLineR.reset();
}
