#pragma once

#include "presets/PresetJob.h"
#include "presets/qv_PresetManagerDownloadListener.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// The small panel shown while factory content is fetched, and the steps it goes through: the
// transfer on a worker (qv_PresetManagerDownloadListener), then the check and unpacking of the
// archive into the library on another (a PresetJob). A timer drives it, so nothing waits on
// the message thread and the panel may be destroyed at any moment (the workers are stopped first).
class qv_PresetManagerDownloadPanel : public juce::Component,
                                      private juce::Timer
{
public:
    enum class State
    {
        idle,
        downloading,
        unpacking,
        succeeded,
        failed
    };

    struct Options
    {
        juce::URL address;
        juce::File presetRoot;
        // Where the transfer is written; deleted once the download has ended either way.
        juce::File archiveFile;
        int connectionTimeoutMs = qv_PresetManagerDownloadListener::defaultConnectionTimeoutMs;
        // The transfer's cap, deadline and clock (see the listener); the connection timeout above wins.
        qv_PresetManagerDownloadListener::Limits limits;
    };

    qv_PresetManagerDownloadPanel();
    ~qv_PresetManagerDownloadPanel() override;

    // Starts a download; ignored (false) while one runs.
    bool start (const Options& options);
    bool isRunning() const noexcept { return state == State::downloading || state == State::unpacking; }
    State getState() const noexcept { return state; }

    // One step; the panel's timer calls it every 10 ms while a download runs.
    void poll();

    // Called on the message thread once a download has ended: whether the presets were unpacked.
    // It may remove the panel from its parent, but not destroy it.
    std::function<void (bool)> onFinished;

    void setProgress (const juce::String& text, float value, bool done, bool lengthKnown = true);
    const juce::String& getStatus() const noexcept { return status; }
    float getProgress() const noexcept { return progress; }

    void paint (juce::Graphics&) override;

    // Whether the archive holds only readable presets under "Factory/" (folders allowed), at
    // least one of them, and no link. Every count and size is checked before any entry is read.
    static juce::Result checkArchive (const juce::File& archive, PresetJob::Context* context = nullptr);
    // The check, then the unpacking beside the user's presets: nothing existing is replaced.
    static juce::Result unpackArchive (const juce::File& archive, const juce::File& presetRoot,
                                       PresetJob::Context* context = nullptr);

    float unit = 9.0f;

private:
    void timerCallback() override;
    void finish (bool succeeded);

    std::unique_ptr<qv_PresetManagerDownloadListener> listener;
    std::unique_ptr<PresetJob> unpacking;
    // Held by pointer and only ever copy-constructed: JUCE 7's URL copy assignment copies an empty
    // block through a null pointer.
    std::unique_ptr<Options> options;
    State state = State::idle;
    juce::String status;
    float progress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerDownloadPanel)
};
