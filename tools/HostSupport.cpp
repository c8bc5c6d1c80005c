/*
 * Loads a plug-in shared library through its entry and factory, runs an in-process host that
 * answers the plug-in's host calls by counting and recording them, and supplies the event lists,
 * audio buffers and process structure a test drives the plug-in with. A PluginLibrary must be
 * opened before an Instance is made from it. The Instance registers its plug-in with the TestHost,
 * so that pump can deliver fd readiness, timer ticks and main-thread callbacks to it. The host,
 * event-list and buffer structures hold pointers back to their owning C++ objects, so those
 * objects must stay at one address while the plug-in can reach them.
 */
#include "tools/HostSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <thread>

// Hashes the string with a multiply-by-31 rolling hash over its bytes, read as unsigned values and
// wrapping modulo 2^32. For "ab": h = 97, then 31 * 97 + 98 = 3105. An empty string gives 0.
clapabi::clap_id clapIdOf (const std::string& idString)
{
    std::uint32_t h = 0;

    for (const auto c : idString)
        h = 31u * h + (unsigned char) c;

    return h;
}

std::string parameterIdStringOf (const clapabi::clap_param_info& info)
{
    // The known id strings are tried first, so a parameter whose display name differs from its id
    // string still maps back when its CLAP id is the hash of one of these.
    static const char* const productIds[] = { "Drive", "Flutter", "Wow", "Tone", "Time", "Sync", "Feedback", "Width", "NoiseType",
                                              "NoiseAmount", "Gated", "Mix", "Bypass", "PostDelay", "SpliceFreq", "SpliceDepth",
                                              "SplicePitch", "SpliceAmp", "DelayOn" };
    for (const auto* id : productIds)
        if (clapIdOf (id) == info.id)
            return id;

    // Otherwise the display name with spaces removed is tried: a name "Dry Level" gives
    // "DryLevel". It is returned only when its hash equals info.id; failing that, the decimal id
    // is returned.
    std::string name;
    for (const char* c = info.name; *c != '\0'; ++c)
        if (*c != ' ')
            name += *c;

    return clapIdOf (name) == info.id ? name : std::to_string (info.id);
}

//==============================================================================
bool PluginLibrary::open (const std::string& libraryPath, std::string& error)
{
    // Reopening first releases any library already held. path is kept as a member because its
    // characters are handed to the entry's init. RTLD_NOW resolves every symbol at load, so
    // missing symbols fail here rather than in the middle of a test. RTLD_LOCAL keeps the
    // library's symbols out of the process-wide namespace.
    close();
    path = libraryPath;
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = dlerror();
        return false;
    }

    entry = static_cast<const clapabi::clap_plugin_entry*> (dlsym (handle, "clap_entry"));

    // When there is no entry or init refuses, the library is closed without deinit, because deinit
    // pairs only with a successful init. All pointers are reset so that close() later finds
    // nothing open.
    if (entry == nullptr || ! entry->init (path.c_str()))
    {
        error = "no clap_entry, or its init failed";
        dlclose (handle);
        handle = nullptr;
        entry = nullptr;
        return false;
    }

    // factory may still be null if the entry offers no plug-in factory; descriptor() and its
    // callers test for that.
    factory = static_cast<const clapabi::clap_plugin_factory*> (entry->get_factory (clapabi::pluginFactoryId));
    return true;
}

void PluginLibrary::close()
{
    // handle is non-null only after a successful open, so entry is valid here and deinit runs once
    // per successful init.
    if (handle == nullptr)
        return;

    entry->deinit();
    dlclose (handle);
    handle = nullptr;
    entry = nullptr;
    factory = nullptr;
}

const clapabi::clap_plugin_descriptor* PluginLibrary::descriptor() const
{
    // Only the first descriptor is used. The result is null when there is no factory or it lists
    // no plug-ins.
    return factory != nullptr && factory->get_plugin_count (factory) > 0 ? factory->get_plugin_descriptor (factory, 0) : nullptr;
}

//==============================================================================
namespace
{
double now()
{
    // Monotonic seconds as a double, so timer due times are not disturbed by wall-clock changes.
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

TestHost::TestHost (bool offer) : offersExtensions (offer)
{
    // host_data points back at this object. Every callback below is a captureless lambda, so it
    // converts to the C function pointer, and it finds its TestHost through from(). The TestHost
    // must therefore not be moved or copied once a plug-in holds host.
    host.clap_version = clapabi::clapVersion;
    host.host_data = this;
    host.name = "vellomar-host";
    host.vendor = "Quorvane test tools";
    host.url = "https://www.example.com";
    host.version = "1.0.0";
    host.get_extension = [] (const clapabi::clap_host* h, const char* id) { return from (h).getExtension (id); };
    host.request_restart = [] (const clapabi::clap_host* h) { ++from (h).restartRequests; };
    // Process requests are accepted and ignored. Main-thread callback requests are only counted
    // here and are served by pump.
    host.request_process = [] (const clapabi::clap_host*) {};
    host.request_callback = [] (const clapabi::clap_host* h) { ++from (h).callbackRequests; };

    paramsExt.rescan = [] (const clapabi::clap_host* h, clapabi::clap_param_rescan_flags flags)
    {
        ++from (h).rescans;
        // Flags are ORed across calls, so the field tells which kinds of rescan were ever asked
        // for, not which came last.
        from (h).rescanFlags |= flags;
    };
    paramsExt.clear = [] (const clapabi::clap_host*, clapabi::clap_id, clapabi::clap_param_clear_flags) {};
    paramsExt.request_flush = [] (const clapabi::clap_host* h) { ++from (h).flushRequests; };

    latencyExt.changed = [] (const clapabi::clap_host* h)
    {
        auto& self = from (h);
        ++self.latencyChanges;

        // insideActivate is set by Instance::activate around the plug-in's activate, which
        // separates notices sent during activation from later ones.
        if (! self.insideActivate)
            ++self.latencyChangesOutsideActivate;
    };

    tailExt.changed = [] (const clapabi::clap_host* h)
    {
        auto& self = from (h);
        ++self.tailChanges;
        // Keeps the calling thread so a test can compare it with the main thread.
        self.tailChangeThread = std::this_thread::get_id();
    };

    stateExt.mark_dirty = [] (const clapabi::clap_host*) {};

    timerExt.register_timer = [] (const clapabi::clap_host* h, std::uint32_t period, clapabi::clap_id* id)
    {
        auto& self = from (h);
        *id = self.nextTimerId++;
        // Ids start at 1 and only grow, so an unregistered id is never handed out again. The first
        // tick is due one period from now: a 30 ms period registered at t = 10.0 s is first due at
        // 10.03 s.
        self.timers.push_back ({ *id, period, now() + period / 1000.0 });
        return true;
    };
    timerExt.unregister_timer = [] (const clapabi::clap_host* h, clapabi::clap_id id)
    {
        auto& registered = from (h).timers;
        // Unknown ids return false. The loop returns right after erasing, so the invalidated
        // iterator is never advanced.
        for (auto it = registered.begin(); it != registered.end(); ++it)
            if (it->id == id) { registered.erase (it); return true; }
        return false;
    };

    fdExt.register_fd = [] (const clapabi::clap_host* h, int fd, clapabi::clap_posix_fd_flags flags)
    {
        auto& self = from (h);
        // A second registration of the same descriptor is refused and leaves its flags unchanged.
        if (self.fds.count (fd) != 0)
            return false;
        // Registrations asking for anything other than read alone are counted, because pump only
        // ever polls for reading.
        if (flags != clapabi::posixFdRead)
            ++self.fdRegistrationsWithOtherThanRead;
        self.fds[fd] = flags;
        return true;
    };
    fdExt.modify_fd = [] (const clapabi::clap_host* h, int fd, clapabi::clap_posix_fd_flags flags)
    {
        auto& self = from (h);
        if (self.fds.count (fd) == 0)
            return false;
        self.fds[fd] = flags;
        return true;
    };
    // map::erase returns how many entries it removed, 0 or 1, so an unknown descriptor gives
    // false.
    fdExt.unregister_fd = [] (const clapabi::clap_host* h, int fd) { return from (h).fds.erase (fd) == 1; };

    guiExt.resize_hints_changed = [] (const clapabi::clap_host*) {};
    // Resize requests are counted and granted; show and hide requests are always declined.
    guiExt.request_resize = [] (const clapabi::clap_host* h, std::uint32_t, std::uint32_t) { ++from (h).resizeRequests; return true; };
    guiExt.request_show = [] (const clapabi::clap_host*) { return false; };
    guiExt.request_hide = [] (const clapabi::clap_host*) { return false; };
    guiExt.closed = [] (const clapabi::clap_host*, bool) {};

    presetLoadExt.on_error = [] (const clapabi::clap_host* h, std::uint32_t, const char* location, const char*, std::int32_t, const char* message)
    {
        // Each error is stored as "location: message", with placeholders for null strings, so the
        // record names the file at fault.
        from (h).presetLoadErrors.push_back (std::string (location != nullptr ? location : "(no location)") + ": "
                                             + (message != nullptr ? message : "(no message)"));
    };
    presetLoadExt.loaded = [] (const clapabi::clap_host* h, std::uint32_t, const char* location, const char*)
    {
        ++from (h).presetsLoaded;
        // A null location is recorded as the empty string.
        from (h).lastLoadedPreset = location != nullptr ? location : "";
    };

    trackExt.get = [] (const clapabi::clap_host* h, clapabi::clap_track_info* info)
    {
        // Zero-filling first keeps the name terminated even when strncpy copies size - 1
        // characters of a longer track name, which is then cut off.
        std::memset (info, 0, sizeof (*info));
        info->flags = clapabi::trackInfoHasTrackName | clapabi::trackInfoHasTrackColor;
        std::strncpy (info->name, from (h).trackName.c_str(), sizeof (info->name) - 1);
        info->color = { 255, 200, 40, 10 };
        return true;
    };
}

const void* TestHost::getExtension (const char* id) const
{
    // A host built with offerExtensions false answers every extension request with null. This lets
    // a test see how a plug-in copes without host extensions.
    if (! offersExtensions || id == nullptr)
        return nullptr;

    const auto is = [id] (const char* other) { return std::strcmp (id, other) == 0; };

    if (is (clapabi::extParams)) return &paramsExt;
    if (is (clapabi::extLatency)) return &latencyExt;
    if (is (clapabi::extState)) return &stateExt;
    if (is (clapabi::extTimerSupport)) return &timerExt;
    if (is (clapabi::extPosixFdSupport)) return &fdExt;
    if (is (clapabi::extGui)) return &guiExt;
    if (is (clapabi::extTrackInfo)) return &trackExt;
    if (is (clapabi::extTail)) return &tailExt;
    if (is (clapabi::extPresetLoad)) return &presetLoadExt;
    return nullptr;
}

void TestHost::pump (double seconds)
{
    const auto end = now() + seconds;
    // The plug-in's fd and timer extensions are looked up once per pump. Without them, readiness
    // and due timers are not delivered, and timers keep their due time.
    const auto* fdSupport = plugin != nullptr ? static_cast<const clapabi::clap_plugin_posix_fd_support*> (plugin->get_extension (plugin, clapabi::extPosixFdSupport)) : nullptr;
    const auto* timerSupport = plugin != nullptr ? static_cast<const clapabi::clap_plugin_timer_support*> (plugin->get_extension (plugin, clapabi::extTimerSupport)) : nullptr;

    // The do-while makes at least one pass even for zero or negative seconds, so pump(0) still
    // delivers pending work once.
    do
    {
        std::vector<pollfd> polled;
        // Only read interest is polled. A descriptor registered without the read flag is polled
        // with no events and is never reported.
        for (const auto& [fd, flags] : fds)
            polled.push_back ({ fd, (short) ((flags & clapabi::posixFdRead) != 0 ? POLLIN : 0), 0 });

        // Each pass waits up to 5 ms, in poll or, when nothing is registered, in a sleep. This
        // sets the granularity of timer ticks.
        if (! polled.empty())
            poll (polled.data(), polled.size(), 5);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        // fds is checked again because an earlier on_fd in this pass may have unregistered this
        // descriptor.
        for (const auto& p : polled)
            if ((p.revents & POLLIN) != 0 && fdSupport != nullptr && fds.count (p.fd) != 0)
                fdSupport->on_fd (plugin, p.fd, clapabi::posixFdRead);

        const auto t = now();
        // The loop walks a copy because on_timer may register or unregister timers, which would
        // invalidate iterators into timers. The next due time is set before the call, from the
        // current time rather than the old due time, so a late timer fires once and does not catch
        // up. For example, with a 30 ms period due at 10.03 and fired at 10.05, the next due time
        // is 10.08.
        for (auto& timer : std::vector<Timer> (timers))
        {
            if (t >= timer.nextDue && timerSupport != nullptr)
            {
                for (auto& stored : timers)
                    if (stored.id == timer.id)
                        stored.nextDue = t + timer.periodMs / 1000.0;

                timerSupport->on_timer (plugin, timer.id);
            }
        }

        if (callbackRequests > 0 && plugin != nullptr)
        {
            // The counter is cleared before the call. Any number of requests since the last pass
            // become one on_main_thread call, and requests made inside that call are served on the
            // next pass.
            callbackRequests = 0;
            plugin->on_main_thread (plugin);
        }
    } while (now() < end);
}

//==============================================================================
InputEvents::InputEvents()
{
    // ctx is this, so the list must not be used after its InputEvents moves or dies. The reserve
    // keeps event addresses stable for the first 256 events; a pointer returned by get stays valid
    // until an addValue that grows the vector.
    events.reserve (256);
    list.ctx = this;
    list.size = [] (const clapabi::clap_input_events* l) { return (std::uint32_t) static_cast<InputEvents*> (l->ctx)->events.size(); };
    list.get = [] (const clapabi::clap_input_events* l, std::uint32_t index) -> const clapabi::clap_event_header*
    {
        auto& stored = static_cast<InputEvents*> (l->ctx)->events;
        // Out-of-range indices give null rather than reading past the stored events.
        return index < stored.size() ? &stored[index].header : nullptr;
    };
}

void InputEvents::addValue (clapabi::clap_id id, double value, std::uint32_t time)
{
    clapabi::clap_event_param_value e {};
    // The header size is the whole event's size and its flags are 0. time is the sample offset
    // within the block.
    e.header = { (std::uint32_t) sizeof (e), time, clapabi::coreEventSpaceId, clapabi::eventParamValue, 0 };
    e.param_id = id;
    // A value of -1 for note id, port, channel and key is CLAP's wildcard, so the value applies to
    // the parameter as a whole.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    events.push_back (e);
}

OutputEvents::OutputEvents (std::size_t capacityToUse) : capacity (capacityToUse)
{
    // Only parameter value and gesture events are stored, and gestures store the value 0.0. Other
    // event types are accepted with true but not kept.
    events.reserve (capacity);
    list.ctx = this;
    list.try_push = [] (const clapabi::clap_output_events* l, const clapabi::clap_event_header* header)
    {
        auto& self = *static_cast<OutputEvents*> (l->ctx);

        // Once capacity events are held, pushes fail. With the default 1024, the 1025th push
        // returns false, which lets a test check how the plug-in treats a full output queue.
        if (self.events.size() >= self.capacity)
            return false;

        if (header->type == clapabi::eventParamValue)
        {
            const auto* e = reinterpret_cast<const clapabi::clap_event_param_value*> (header);
            self.events.push_back ({ header->type, e->param_id, e->value });
        }
        else if (header->type == clapabi::eventParamGestureBegin || header->type == clapabi::eventParamGestureEnd)
        {
            const auto* e = reinterpret_cast<const clapabi::clap_event_param_gesture*> (header);
            self.events.push_back ({ header->type, e->param_id, 0.0 });
        }

        return true;
    };
}

//==============================================================================
AudioBlock::AudioBlock (std::uint32_t maxFrames, std::uint32_t outputChannels, bool inPlaceToUse)
    : input (2, std::vector<float> (maxFrames)), output (outputChannels, std::vector<float> (maxFrames)), inPlace (inPlaceToUse)
{
    // The input always has two channels. When in place, each output pointer aliases the matching
    // input channel, so outputChannels may be at most 2 and the plug-in writes over the input.
    // Otherwise outputs go to separate buffers.
    for (auto& c : input) inPointers.push_back (c.data());

    for (std::uint32_t c = 0; c < outputChannels; ++c)
        outPointers.push_back (inPlace ? input[c].data() : output[c].data());

    // The buffer structures point into inPointers and outPointers, which are not resized after
    // this, so the pointers stay valid for the block's life.
    inBuffer.data32 = inPointers.data();
    inBuffer.channel_count = 2;
    outBuffer.data32 = outPointers.data();
    outBuffer.channel_count = outputChannels;
}

clapabi::clap_process AudioBlock::makeProcess (std::uint32_t frames, const clapabi::clap_event_transport* transport,
                                               const clapabi::clap_input_events* in, const clapabi::clap_output_events* out)
{
    clapabi::clap_process p {};
    // steady_time -1 tells the plug-in that no steady sample counter is given. frames must not
    // exceed the maxFrames the block was built with.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = &inBuffer;
    p.audio_outputs = &outBuffer;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = in;
    p.out_events = out;
    return p;
}

//==============================================================================
Instance::Instance (PluginLibrary& library, TestHost& h) : host (h)
{
    // The plug-in is created from the library's first descriptor. If there is none or creation
    // fails, plugin stays null and ok() reports false.
    const auto* desc = library.descriptor();

    if (desc == nullptr)
        return;

    plugin = library.factory->create_plugin (library.factory, &host.host, desc->id);

    if (plugin == nullptr)
        return;

    // The host learns of the plug-in before init, so pump and host callbacks made during init can
    // already reach it.
    host.plugin = plugin;

    // A plug-in that fails init is destroyed at once, and the host's pointer is cleared so the
    // plug-in is not called again.
    if (! plugin->init (plugin))
    {
        plugin->destroy (plugin);
        plugin = nullptr;
        host.plugin = nullptr;
    }
}

Instance::~Instance()
{
    if (plugin == nullptr)
        return;

    // Deactivation comes first because a plug-in must not be destroyed while active.
    deactivate();
    plugin->destroy (plugin);

    // The host pointer is cleared only if it still names this plug-in, so a later Instance
    // registered with the same host keeps its own.
    if (host.plugin == plugin)
        host.plugin = nullptr;
}

bool Instance::activate (double rate, std::uint32_t maxFrames)
{
    // The flag is held only for the duration of the activate call; the latency callback uses it to
    // count notices sent outside activation. The minimum frame count passed is 1.
    host.insideActivate = true;
    active = plugin->activate (plugin, rate, 1, maxFrames);
    host.insideActivate = false;
    return active;
}

void Instance::deactivate()
{
    // Returns at once unless the last activate succeeded, so the plug-in's deactivate is only
    // called while it is active.
    if (! active)
        return;

    plugin->deactivate (plugin);
    active = false;
}

//==============================================================================
void setParameter (const Instance& instance, clapabi::clap_id id, double value)
{
    // A single value event at time 0 is flushed through fresh lists, and the plug-in's output
    // events are dropped along with out. Without a params extension nothing happens.
    InputEvents in;
    OutputEvents out;
    in.addValue (id, value);
    if (const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams))
        params->flush (instance.plugin, &in.list, &out.list);
}

std::vector<clapabi::clap_param_info> parameterInfosOf (const Instance& instance)
{
    std::vector<clapabi::clap_param_info> infos;
    const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);

    // count is asked again on every pass. Entries whose get_info fails are skipped, so a position
    // in the result need not equal the plug-in's parameter index.
    for (std::uint32_t i = 0; params != nullptr && i < params->count (instance.plugin); ++i)
    {
        clapabi::clap_param_info info {};
        if (params->get_info (instance.plugin, i, &info))
            infos.push_back (info);
    }

    return infos;
}

clapabi::clap_event_transport makeTransport (bool playing, double tempo)
{
    // Tempo and the beats timeline are flagged as present, but the beat position fields stay zero
    // from the value-initialisation.
    clapabi::clap_event_transport transport {};
    transport.header = { (std::uint32_t) sizeof (transport), 0, clapabi::coreEventSpaceId, clapabi::eventTransport, 0 };
    transport.flags = clapabi::transportHasTempo | clapabi::transportHasBeatsTimeline | (playing ? clapabi::transportIsPlaying : 0u);
    transport.tempo = tempo;
    return transport;
}

bool writeGlobalSettings (int oversamplingFactor)
{
    namespace fs = std::filesystem;
    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used. Otherwise a fresh folder under /tmp is made and
    // exported, so later lookups of XDG_DATA_HOME in this process see the same folder.
    std::string home = dataHome != nullptr && dataHome[0] == '/' ? dataHome : "";

    if (home.empty())
    {
        char scratch[] = "/tmp/vellomar-host-XXXXXX";
        if (mkdtemp (scratch) == nullptr)
            return false;
        home = scratch;
        setenv ("XDG_DATA_HOME", home.c_str(), 1);
    }

    std::error_code error;
    const auto folder = fs::path (home) / "Quorvane" / "Vellomar";
    // A failure to create the folders is not reported here; it shows up as the file failing to
    // open.
    fs::create_directories (folder, error);

    std::ofstream file (folder / "Vellomar_globals.txt", std::ios::binary | std::ios::trunc);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
         << "<VellomarGlobals uiWidth=\"0\" uiHeight=\"0\" openGLmode=\"0\" toolTips=\"1\" animationPlayer=\"1\"\r\n"
         << "                 glowRenderer=\"1\" oversamplingFactor=\"" << oversamplingFactor << "\"/>\r\n";
    // The stream's state after writing decides the result, so both a file that cannot be opened
    // and a failed write give false.
    return (bool) file;
}
