#include "dsp/TapeDelay.h"

#include <algorithm>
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

void TapeDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    bufferLength = static_cast<int> (std::ceil (sampleRate * maximumSeconds)) + bufferMargin;

    line.prepare (bufferLength - 1);
    leftPending = false;

    // The lines' length bounds the tap.
    tapDelay = std::numeric_limits<float>::quiet_NaN();
    delaySmoother.reset (sampleRate, rampSeconds);
    updateDelayTime();
}

void TapeDelay::updateDelayTime() noexcept
{
    // Clear the request first: a flag set while we read is picked up again next sample.
    syncChanged.store (false);
    const bool isSynced = synced.load();

    if (bufferLength <= 12)
        return;

    const double seconds = delaySeconds (time, isSynced, bpm);

    auto d = static_cast<float> (seconds * sampleRate - static_cast<double> (latencyOffset));

    if (d < static_cast<float> (minimumDelay))
        d = static_cast<float> (minimumDelay);
    else
        d = std::min (d, static_cast<float> (bufferLength - endMargin));

    delaySmoother.setTarget (d);
}

double TapeDelay::delaySeconds (float v, bool isSynced, double tempo) noexcept
{
    v = juce::jlimit (0.0f, 1.0f, v);
    double seconds;

    if (isSynced)
    {
        const int index = juce::jlimit (0, numTempoDivisions - 1, tempoDivisionIndex (v));
        const double beat = tempo > 0.0 ? 60.0 / tempo : 0.5;
        seconds = beat / static_cast<double> (tempoDivisionValues.getUnchecked (index));
    }
    else
    {
        seconds = static_cast<double> (secondsRange.convertFrom0to1 (v));
    }

    return seconds;
}

double TapeDelay::echoDecaySeconds (double seconds, float feedback) noexcept
{
    seconds = juce::jlimit (0.0, maximumSeconds, seconds);

    if (! (feedback < 1.0f))
        return std::numeric_limits<double>::infinity();

    // The first echo comes after one pass; each further pass scales it by the feedback.
    if (! (feedback > 0.0f))
        return seconds;

    constexpr double sixtyDecibels = 0.001;
    const double passes = std::log (sixtyDecibels) / std::log ((double) feedback);
    return seconds * (1.0 + passes);
}

void TapeDelay::setTime (float v) noexcept
{
    time = juce::jlimit (0.0f, 1.0f, v);
    updateDelayTime();
}

void TapeDelay::setSynced (bool s) noexcept
{
    // Only flags are written here; the ramp belongs to the audio thread.
    synced.store (s);
    syncChanged.store (true);
}

void TapeDelay::setBpm (double b) noexcept
{
    if (b > 0.0 && std::abs (b - bpm) > bpmTolerance)
    {
        bpm = b;

        if (synced.load() || syncChanged.load())
            updateDelayTime();
    }
}

void TapeDelay::setLatencyOffset (int n) noexcept
{
    latencyOffset = std::max (0, n);
    updateDelayTime();
}

void TapeDelay::reset() noexcept
{
    line.reset();
    leftPending = false;
}
