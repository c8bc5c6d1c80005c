#pragma once

#include "presets/qv_PresetManager.h"
#include "presets/ResidentMemoryWatch.h"
#include "presets/qv_PresetManagerDeleteWindow.h"

#include <gtest/gtest.h>
#include <memory>

// Long library jobs run on workers and report through timers; tests step them as the timers
// would, for at most ten seconds (stretched under the sanitizers).
namespace JobSteps
{
// Waits for the job's work to end, then runs its one finishing step (which may destroy it).
inline bool finish (PresetJob* job)
{
    if (job == nullptr)
        return true;
    const auto end = juce::Time::getMillisecondCounter() + 10000 * ResidentMemoryWatch::slowdown;
    while (! job->isFinished() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    if (! job->isFinished())
        return false;
    job->poll();
    return true;
}

// The browser's rescans to the last (a finished one may start the next, asked for meanwhile),
// each ending with its one finishing step as the timer would run it.
inline bool finishRescans (qv_PresetManager& browser)
{
    for (int i = 0; i < 100 && browser.getRescan() != nullptr; ++i)
        if (! finish (browser.getRescan()))
            return false;
    return browser.getRescan() == nullptr;
}

// A new browser once its first scan has landed, as a user sees it a moment after opening it.
inline bool scanned (qv_PresetManager& browser)
{
    return finishRescans (browser) && browser.libraryReady();
}

template <typename... Arguments>
std::unique_ptr<qv_PresetManager> openScanned (Arguments&&... arguments)
{
    auto browser = std::make_unique<qv_PresetManager> (std::forward<Arguments> (arguments)...);
    EXPECT_TRUE (scanned (*browser)) << "the first scan did not land";
    return browser;
}

// An import or export: refused at once, or the result of the job it started.
inline juce::Result ofBrowser (qv_PresetManager& browser, const juce::Result& started)
{
    if (started.failed() || browser.getJob() == nullptr)
        return started;
    if (! finish (browser.getJob()))
        return juce::Result::fail ("the job did not end");
    return browser.lastJobResult;
}

// "Do it!" and, for a folder, its deletion to the end.
inline bool confirmAndFinish (qv_PresetManagerDeleteWindow& window)
{
    const bool started = window.confirm();
    return finish (window.getDeletion()) && started;
}
} // namespace JobSteps
