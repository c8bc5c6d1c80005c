/*
 * Declares the CLAP plug-in object that wraps one owned juce::AudioProcessor. The host reaches it
 * only through the clap_plugin returned by getClapPlugin and through the static extension tables.
 * Both hand back a const clap_plugin*, which from() turns back into the instance. Parameter,
 * gesture and change notifications from the processor arrive through the private
 * AudioProcessorListener overrides. They reach the host as HostBoundEvent records in toHost, which
 * the thread running process or flush drains.
 */
#pragma once

#include "clap/ClapEntry.h"
#include "clap/ClapPlayHead.h"
#include "clap/EditorEmbedding.h"
#include "clap/OutputEventQueue.h"
#include "clap/ParameterTable.h"
#include "clap/abi/Clap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace clapwrapper
{
/** One CLAP plug-in instance around one juce::AudioProcessor, which it owns. It knows nothing
    of the product: parameters, buses, state and editor all come from the processor.
*/
class ClapPluginInstance final : private juce::AudioProcessorListener
{
public:
    ClapPluginInstance (const PluginDefinition& definition, const clapabi::clap_host* host);
    ~ClapPluginInstance() override;

    // This is the address of the embedded plugin member, so it stays the same for the instance's
    // whole life; the class is not copyable.
    const clapabi::clap_plugin* getClapPlugin() const noexcept { return &plugin; }

private:
    // Precondition: p->plugin_data points at a live ClapPluginInstance. The cast is unchecked, so
    // any other clap_plugin gives undefined behaviour.
    static ClapPluginInstance& from (const clapabi::clap_plugin* p) noexcept { return *static_cast<ClapPluginInstance*> (p->plugin_data); }
    // These function tables are shared by every instance. Each CLAP extension call receives the
    // clap_plugin pointer and reaches its own instance through from().
    static const clapabi::clap_plugin_params paramsExtension;
    static const clapabi::clap_plugin_state stateExtension;
    static const clapabi::clap_plugin_latency latencyExtension;
    static const clapabi::clap_plugin_tail tailExtension;
    static const clapabi::clap_plugin_render renderExtension;
    static const clapabi::clap_plugin_audio_ports audioPortsExtension;
    static const clapabi::clap_plugin_note_ports notePortsExtension;
    static const clapabi::clap_plugin_note_name noteNameExtension;
    static const clapabi::clap_plugin_track_info trackInfoExtension;
    static const clapabi::clap_plugin_timer_support timerExtension;
    static const clapabi::clap_plugin_posix_fd_support fdExtension;
    static const clapabi::clap_plugin_gui guiExtension;
    static const clapabi::clap_plugin_preset_load presetLoadExtension;
    static const RandomSeedExtension randomSeedExtension;

    // Lifecycle
    bool init();
    // The host's sample rate and block-size bounds for this activation; CLAP forbids process calls
    // before activation succeeds.
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    void reset();
    clapabi::clap_process_status process (const clapabi::clap_process& data);
    const void* getExtension (const char* id) const;
    void onMainThread();

    // Parameters
    bool getParamInfo (std::uint32_t index, clapabi::clap_param_info& info) const;
    bool getParamValue (clapabi::clap_id id, double& value) const;
    bool paramValueToText (clapabi::clap_id id, double value, char* display, std::uint32_t size) const;
    bool paramTextToValue (clapabi::clap_id id, const char* display, double& value) const;
    void flush (const clapabi::clap_input_events* in, const clapabi::clap_output_events* out);
    void applyInputEvents (const clapabi::clap_input_events* in) noexcept;
    void applyParameterValue (const clapabi::clap_event_param_value& event) noexcept;
    void sendOutputEvents (const clapabi::clap_output_events* out) noexcept;

    // State
    bool saveState (const clapabi::clap_ostream& stream);
    bool loadState (const clapabi::clap_istream& stream);
    bool isReadableState (const juce::MemoryBlock& block) const;
    void rememberValuesBeforeLoad();
    void rescanIfValuesChanged();

    // Presets
    bool offersPresets() const noexcept;
    bool loadPreset (std::uint32_t locationKind, const char* location, const char* loadKey);

    // Ports and host information
    std::uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (std::uint32_t index, bool isInput, clapabi::clap_audio_port_info& info) const;
    void readTrackInfo();
    std::uint32_t tailSamples() const;

    // Host notifications
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void queueForHost (const HostBoundEvent& event);
    bool isApplyingHostValuesOnThisThread() const noexcept;
    void handlePendingHostCalls();

    // Renders frames samples starting at offset inside the host's buffers, so one process call can
    // be split into several chunks.
    void processChunk (const clapabi::clap_process& data, std::uint32_t offset, std::uint32_t frames) noexcept;

    clapabi::clap_plugin plugin {};
    // A reference: the definition must outlive the instance.
    const PluginDefinition& definition;
    const clapabi::clap_host* host;

    // Host extensions, null until obtained. A host that lacks one leaves it null, so each must be
    // checked before use.
    const clapabi::clap_host_params* hostParams = nullptr;
    const clapabi::clap_host_latency* hostLatency = nullptr;
    const clapabi::clap_host_gui* hostGui = nullptr;
    const clapabi::clap_host_timer_support* hostTimers = nullptr;
    const clapabi::clap_host_posix_fd_support* hostFds = nullptr;
    const clapabi::clap_host_track_info* hostTrackInfo = nullptr;
    const clapabi::clap_host_tail* hostTail = nullptr;
    const clapabi::clap_host_preset_load* hostPresetLoad = nullptr;

    bool juceStarted = false;
    bool attachedToEventLoop = false;
    // Holds clapInvalidId until a host timer id is stored.
    clapabi::clap_id timerId = clapabi::clapInvalidId;

    // Members are destroyed in reverse order, so gui and parameters, which refer to the processor,
    // go before it.
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ParameterTable> parameters;
    std::unique_ptr<EditorEmbedding> gui;
    ClapPlayHead playHead;

    juce::AudioBuffer<float> scratch;   // sized at activation for the host's largest block
    juce::AudioBuffer<float> blockView; // refers into scratch, never owns
    juce::MidiBuffer midi;
    // Per-parameter snapshot used by rememberValuesBeforeLoad and rescanIfValuesChanged around a
    // state load.
    std::vector<float> valuesBeforeLoad;

    double sampleRate = 0.0;
    std::uint32_t maxFrames = 0;
    bool active = false;
    std::atomic<bool> activating { false };
    // Atomic because the latency may be read on a different thread from the one that sets it.
    std::atomic<int> reportedLatency { 0 };
    std::uint32_t reportedTail = 0; // the tail the host last heard of; audio thread once active
    // Threads now applying host values (process or flush, state load): their parameter
    // notifications are the host's own changes and must not be echoed back.
    std::atomic<juce::Thread::ThreadID> processValueThread { nullptr };
    std::atomic<juce::Thread::ThreadID> loadValueThread { nullptr };
    // Pending host requests, which may be set and cleared on different threads, hence atomic.
    std::atomic<bool> rescanPending { false };
    std::atomic<bool> restartPending { false };

    // Holds at most 4096 events and push fails when it is full, so the thread running process or
    // flush must keep draining it.
    OutputEventQueue toHost;
    juce::CriticalSection stateLock;

    JUCE_DECLARE_NON_COPYABLE (ClapPluginInstance)
};
} // namespace clapwrapper
