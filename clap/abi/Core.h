// Our declarations of the CLAP 1.2 core ABI: version, entry, plug-in factory, descriptor,
// plug-in and host. Only what the wrapper and the test host use. Layouts follow the published
// C ABI; they live in a namespace so they can sit beside other declarations in one program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clapabi
{
struct clap_version
{
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// The version this boundary implements.
inline constexpr clap_version clapVersion { 1, 2, 7 };

// Every 1.x is compatible; 0.x were development versions.
constexpr bool isCompatibleVersion (clap_version v) { return v.major >= 1; }

using clap_id = std::uint32_t;
inline constexpr clap_id clapInvalidId = 0xffffffffu;

inline constexpr std::size_t clapNameSize = 256;
inline constexpr std::size_t clapPathSize = 1024;

struct clap_host;
struct clap_plugin;
struct clap_process;

struct clap_plugin_entry
{
    struct clap_version clap_version;
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    const void* (*get_factory) (const char* factoryId);
};

struct clap_plugin_descriptor
{
    struct clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
};

inline constexpr char pluginFactoryId[] = "clap.plugin-factory";

struct clap_plugin_factory
{
    std::uint32_t (*get_plugin_count) (const clap_plugin_factory*);
    const clap_plugin_descriptor* (*get_plugin_descriptor) (const clap_plugin_factory*, std::uint32_t index);
    const clap_plugin* (*create_plugin) (const clap_plugin_factory*, const clap_host*, const char* pluginId);
};

using clap_process_status = std::int32_t;
enum : clap_process_status
{
    processError = 0,
    processContinue = 1,
    processContinueIfNotQuiet = 2,
    processTail = 3,
    processSleep = 4
};

struct clap_plugin
{
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init) (const clap_plugin*);
    void (*destroy) (const clap_plugin*);
    bool (*activate) (const clap_plugin*, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void (*deactivate) (const clap_plugin*);
    bool (*start_processing) (const clap_plugin*);
    void (*stop_processing) (const clap_plugin*);
    void (*reset) (const clap_plugin*);
    clap_process_status (*process) (const clap_plugin*, const clap_process*);
    const void* (*get_extension) (const clap_plugin*, const char* id);
    void (*on_main_thread) (const clap_plugin*);
};

struct clap_host
{
    struct clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension) (const clap_host*, const char* extensionId);
    void (*request_restart) (const clap_host*);
    void (*request_process) (const clap_host*);
    void (*request_callback) (const clap_host*);
};

// Standard plug-in category strings the product uses.
inline constexpr char featureAudioEffect[] = "audio-effect";
} // namespace clapabi
