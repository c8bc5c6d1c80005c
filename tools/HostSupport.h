#pragma once

#include "clap/abi/Clap.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/** The CLAP id the product's wrapper gives a parameter id string. */
clapabi::clap_id clapIdOf (const std::string& idString);

/** The id string of a parameter: the product's ids are known by their hashes; any other
    parameter goes by its name without blanks, or by its number when that does not hash to it. */
std::string parameterIdStringOf (const clapabi::clap_param_info& info);

/** A loaded plug-in library: dlopen, the entry's init and factory, and the way back. */
class PluginLibrary
{
public:
    ~PluginLibrary() { close(); }

    bool open (const std::string& path, std::string& error);
    void close();

    const clapabi::clap_plugin_entry* entry = nullptr;
    const clapabi::clap_plugin_factory* factory = nullptr;
    const clapabi::clap_plugin_descriptor* descriptor() const;

private:
    void* handle = nullptr;
    std::string path;
};

/** Our host side of one plug-in instance: the callbacks and extensions real hosts offer,
    recording what the plug-in asked for. Main-loop pumping polls the descriptors the plug-in
    registered and runs its timers.
*/
class TestHost
{
public:
    explicit TestHost (bool offerExtensions = true);

    clapabi::clap_host host {};
    const clapabi::clap_plugin* plugin = nullptr;
    bool offersExtensions;
    std::string trackName = "Bass Track";

    int rescans = 0;
    std::uint32_t rescanFlags = 0;
    int latencyChanges = 0;
    int latencyChangesOutsideActivate = 0;
    int tailChanges = 0;
    std::thread::id tailChangeThread; // the thread of the last tail notice
    int restartRequests = 0;
    int callbackRequests = 0;
    int flushRequests = 0;
    int resizeRequests = 0;
    bool insideActivate = false;
    std::map<int, clapabi::clap_posix_fd_flags> fds;
    int fdRegistrationsWithOtherThanRead = 0;
    int presetsLoaded = 0;
    std::string lastLoadedPreset;
    std::vector<std::string> presetLoadErrors;
    struct Timer { clapabi::clap_id id; std::uint32_t periodMs; double nextDue; };
    std::vector<Timer> timers;

    /** Pumps the main loop for the given time: descriptors, timers, callbacks. */
    void pump (double seconds);

private:
    static TestHost& from (const clapabi::clap_host* h) { return *static_cast<TestHost*> (h->host_data); }
    const void* getExtension (const char* id) const;
    clapabi::clap_id nextTimerId = 1;

    clapabi::clap_host_params paramsExt {};
    clapabi::clap_host_latency latencyExt {};
    clapabi::clap_host_state stateExt {};
    clapabi::clap_host_timer_support timerExt {};
    clapabi::clap_host_posix_fd_support fdExt {};
    clapabi::clap_host_gui guiExt {};
    clapabi::clap_host_track_info trackExt {};
    clapabi::clap_host_tail tailExt {};
    clapabi::clap_host_preset_load presetLoadExt {};
};

/** A list of input events the host hands to process or flush. */
class InputEvents
{
public:
    InputEvents();
    void addValue (clapabi::clap_id id, double value, std::uint32_t time = 0);
    void clear() { events.clear(); }

    clapabi::clap_input_events list {};

private:
    std::vector<clapabi::clap_event_param_value> events;
};

/** Collects the plug-in's output events. */
class OutputEvents
{
public:
    explicit OutputEvents (std::size_t capacity = 1024);

    struct Event { std::uint16_t type; clapabi::clap_id id; double value; };
    std::vector<Event> events;
    clapabi::clap_output_events list {};

private:
    std::size_t capacity;
};

/** Audio buffers for one process call: stereo in, stereo or mono out, in place or not. */
class AudioBlock
{
public:
    AudioBlock (std::uint32_t maxFrames, std::uint32_t outputChannels, bool inPlace);

    std::vector<std::vector<float>> input, output; // output unused (aliases input) when in place
    bool inPlace;

    float* in (std::uint32_t channel) { return input[channel].data(); }
    float* out (std::uint32_t channel) { return inPlace ? input[channel].data() : output[channel].data(); }

    clapabi::clap_process makeProcess (std::uint32_t frames, const clapabi::clap_event_transport* transport,
                                       const clapabi::clap_input_events* in, const clapabi::clap_output_events* out);

private:
    std::vector<float*> inPointers, outPointers;
    clapabi::clap_audio_buffer inBuffer {}, outBuffer {};
};

/** A created and initialised instance. */
struct Instance
{
    Instance (PluginLibrary& library, TestHost& host);
    ~Instance();

    bool ok() const { return plugin != nullptr; }
    template <typename Ext> const Ext* ext (const char* id) const
    {
        return plugin != nullptr ? static_cast<const Ext*> (plugin->get_extension (plugin, id)) : nullptr;
    }

    bool activate (double rate, std::uint32_t maxFrames);
    void deactivate();

    const clapabi::clap_plugin* plugin = nullptr;
    TestHost& host;
    bool active = false;
};

/** Sets one parameter through the plug-in's params flush, as a host does outside process. */
void setParameter (const Instance& instance, clapabi::clap_id id, double value);

/** Every parameter's host info, in index order. */
std::vector<clapabi::clap_param_info> parameterInfosOf (const Instance& instance);

/** A transport event: playing or stopped, with a tempo. */
clapabi::clap_event_transport makeTransport (bool playing, double tempo);

/** Writes the product's global settings file with the given oversampling factor into
    $XDG_DATA_HOME/Quorvane/Vellomar/, the place an instance reads it from at construction.
    Without XDG_DATA_HOME a scratch folder is made and set first. False when it cannot write. */
bool writeGlobalSettings (int oversamplingFactor);
