// The cost of opening a project through the CLAP boundary: a number of instances created and
// initialised one after another, each given a saved state before activation (as hosts restore
// projects), again once activated but before any audio, and once while audio runs on another
// thread (the only case where the load waits for its fade). Prints milliseconds per instance.
#include "tools/Checks.h"
#include "tools/HostSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace
{
double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct StateBytes
{
    std::vector<char> bytes;
    std::size_t readPosition = 0;

    clapabi::clap_ostream out { this, [] (const clapabi::clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<StateBytes*> (s->ctx);
        self.bytes.insert (self.bytes.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + size);
        return (std::int64_t) size;
    } };

    clapabi::clap_istream in { this, [] (const clapabi::clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<StateBytes*> (s->ctx);
        const auto n = std::min<std::uint64_t> (size, self.bytes.size() - self.readPosition);
        if (n > 0)
            std::memcpy (buffer, self.bytes.data() + self.readPosition, n);
        self.readPosition += n;
        return (std::int64_t) n;
    } };
};

struct Slot
{
    TestHost host;
    std::unique_ptr<Instance> instance;
};

// Loads the state into the instance and returns the milliseconds it took.
double timedLoad (const Instance& instance, StateBytes& state, bool& ok)
{
    const auto* ext = instance.ext<clapabi::clap_plugin_state> (clapabi::extState);
    state.readPosition = 0;
    const auto start = nowMs();
    ok = ok && ext != nullptr && ext->load (instance.plugin, &state.in);
    return nowMs() - start;
}

void processBlocks (const Instance& instance, AudioBlock& block, int count)
{
    for (int b = 0; b < count; ++b)
    {
        const auto p = block.makeProcess (256, nullptr, nullptr, nullptr);
        instance.plugin->process (instance.plugin, &p);
    }
}
} // namespace

int loadBenchmark (const std::string& pluginPath, int argc, char** argv)
{
    int count = 16;
    for (int i = 0; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--instances") == 0) count = std::max (1, std::atoi (argv[i + 1]));
        else { std::fprintf (stderr, "unknown option %s\n", argv[i]); return 2; }
    }

    // Settings and presets go to a scratch folder, never the user's own.
    char scratch[] = "/tmp/vellomar-load-bench-XXXXXX";
    if (mkdtemp (scratch) == nullptr)
        return 2;
    setenv ("XDG_DATA_HOME", scratch, 1);
    setenv ("HOME", scratch, 1);

    PluginLibrary library;
    std::string error;
    if (! library.open (pluginPath, error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
        return 2;
    }

    bool ok = true;
    StateBytes state;
    {
        // The first instance installs the factory presets; its state is the one every load uses.
        TestHost host;
        Instance first (library, host);
        const auto* ext = first.ext<clapabi::clap_plugin_state> (clapabi::extState);
        ok = first.ok() && ext != nullptr && ext->save (first.plugin, &state.out);
    }

    std::vector<std::unique_ptr<Slot>> slots;
    double create = 0.0, loadInactive = 0.0, loadActiveIdle = 0.0, loadIdleAfterAudio = 0.0, loadRunning = 0.0;

    for (int i = 0; i < count && ok; ++i)
    {
        auto slot = std::make_unique<Slot>();
        const auto start = nowMs();
        slot->instance = std::make_unique<Instance> (library, slot->host);
        create += nowMs() - start;
        ok = slot->instance->ok();
        if (ok)
            loadInactive += timedLoad (*slot->instance, state, ok);
        slots.push_back (std::move (slot));
    }

    AudioBlock block (256, 2, false);
    for (auto& slot : slots)
    {
        auto& instance = *slot->instance;
        ok = ok && instance.activate (48000.0, 256) && instance.plugin->start_processing (instance.plugin);
        if (! ok)
            break;
        loadActiveIdle += timedLoad (instance, state, ok);

        // Audio, then none for longer than the output fade: the host stopped calling.
        processBlocks (instance, block, 20);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        loadIdleAfterAudio += timedLoad (instance, state, ok);
    }

    // One instance with audio running in real time on another thread: the load keeps its fade.
    if (ok)
    {
        auto& instance = *slots.front()->instance;
        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            AudioBlock audioBlock (256, 2, false);
            while (! stop.load())
            {
                processBlocks (instance, audioBlock, 1);
                std::this_thread::sleep_for (std::chrono::microseconds (5333));
            }
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        loadRunning = timedLoad (instance, state, ok);
        stop.store (true);
        audio.join();
    }

    for (auto& slot : slots)
        if (slot->instance->active)
            slot->instance->plugin->stop_processing (slot->instance->plugin);
    slots.clear();
    library.close();

    std::error_code ignored;
    std::filesystem::remove_all (scratch, ignored);

    if (! ok)
    {
        std::fprintf (stderr, "an instance failed to create, activate or load\n");
        return 1;
    }

    const double n = count;
    std::printf ("| %d instances, ms per instance | |\n|---|---|\n", count);
    std::printf ("| create + init | %.2f |\n", create / n);
    std::printf ("| state load before activation | %.2f |\n", loadInactive / n);
    std::printf ("| state load, activated, before any audio | %.2f |\n", loadActiveIdle / n);
    std::printf ("| state load, 50 ms after the last block | %.2f |\n", loadIdleAfterAudio / n);
    std::printf ("| state load while audio runs (one instance) | %.2f |\n", loadRunning);
    return 0;
}
