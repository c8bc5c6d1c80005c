// Our declarations of the CLAP 1.2 preset-discovery factory and the preset-load extension.
// Hosts of the 1.1 series asked for the draft ids; their layouts are the same as 1.2's, so
// both ids are served.
#pragma once

#include "clap/abi/Core.h"

namespace clapabi
{
// Both ids name a factory of the same layout, so a lookup that matches either one can return the
// same clap_preset_discovery_factory.
inline constexpr char presetDiscoveryFactoryId[] = "clap.preset-discovery-factory/2";
inline constexpr char presetDiscoveryFactoryIdCompat[] = "clap.preset-discovery-factory/draft-2";

using clap_timestamp = std::uint64_t;
// Zero is reserved for an unknown time, so a timestamp of 0 is never read as a real moment.
inline constexpr clap_timestamp timestampUnknown = 0;

// Pairs the name of a plug-in ABI with an id in that ABI. For this ABI the id would be a
// clap_plugin_descriptor::id.
struct clap_universal_plugin_id
{
    const char* abi;
    const char* id;
};

// The location kind that get_metadata, from_location and the host's preset-load calls take beside
// each location string.
enum : std::uint32_t
{
    presetLocationFile = 0,
    presetLocationPlugin = 1
};

// Content flags are bits: factory content marked as a favourite carries 1 | 8 = 9.
enum : std::uint32_t
{
    presetIsFactoryContent = 1u << 0,
    presetIsUserContent = 1u << 1,
    presetIsDemoContent = 1u << 2,
    presetIsFavorite = 1u << 3
};

// The host's side of get_metadata: the provider opens each preset with begin_preset, and the
// setter calls that follow describe that preset.
struct clap_preset_discovery_metadata_receiver
{
    void* receiver_data;
    void (*on_error) (const clap_preset_discovery_metadata_receiver*, std::int32_t osError, const char* message);
    // Returning false tells the provider to stop calling this receiver. loadKey picks the preset
    // within its location and is later given back to from_location.
    bool (*begin_preset) (const clap_preset_discovery_metadata_receiver*, const char* name, const char* loadKey);
    void (*add_plugin_id) (const clap_preset_discovery_metadata_receiver*, const clap_universal_plugin_id* pluginId);
    void (*set_soundpack_id) (const clap_preset_discovery_metadata_receiver*, const char* soundpackId);
    void (*set_flags) (const clap_preset_discovery_metadata_receiver*, std::uint32_t flags);
    void (*add_creator) (const clap_preset_discovery_metadata_receiver*, const char* creator);
    void (*set_description) (const clap_preset_discovery_metadata_receiver*, const char* description);
    void (*set_timestamps) (const clap_preset_discovery_metadata_receiver*, clap_timestamp creation, clap_timestamp modification);
    void (*add_feature) (const clap_preset_discovery_metadata_receiver*, const char* feature);
    void (*add_extra_info) (const clap_preset_discovery_metadata_receiver*, const char* key, const char* value);
};

struct clap_preset_discovery_filetype
{
    const char* name;
    const char* description;    // optional
    const char* file_extension; // without the dot; empty or null matches every file
};

// Declared by the provider through declare_location. kind decides whether location is a path or
// null (see presetLocationFile and presetLocationPlugin).
struct clap_preset_discovery_location
{
    std::uint32_t flags;
    const char* name;
    std::uint32_t kind;
    const char* location; // a folder or a file for presetLocationFile; null for presetLocationPlugin
};

struct clap_preset_discovery_soundpack
{
    std::uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
};

// id is the string that clap_preset_discovery_factory::create takes as providerId.
struct clap_preset_discovery_provider_descriptor
{
    struct clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

struct clap_preset_discovery_provider
{
    const clap_preset_discovery_provider_descriptor* desc;
    // Room for the provider's own state. The ABI never reads it.
    void* provider_data;
    bool (*init) (const clap_preset_discovery_provider*);
    void (*destroy) (const clap_preset_discovery_provider*);
    // Reports each preset found at one location to receiver. Returns false when the location
    // cannot be read.
    bool (*get_metadata) (const clap_preset_discovery_provider*, std::uint32_t locationKind, const char* location,
                          const clap_preset_discovery_metadata_receiver* receiver);
    const void* (*get_extension) (const clap_preset_discovery_provider*, const char* extensionId);
};

// The host's side, given to create. The provider declares its file types, locations and soundpacks
// through these calls.
struct clap_preset_discovery_indexer
{
    struct clap_version clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype) (const clap_preset_discovery_indexer*, const clap_preset_discovery_filetype* filetype);
    bool (*declare_location) (const clap_preset_discovery_indexer*, const clap_preset_discovery_location* location);
    bool (*declare_soundpack) (const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack* soundpack);
    const void* (*get_extension) (const clap_preset_discovery_indexer*, const char* extensionId);
};

// get_descriptor takes an index from 0 to count() - 1. create takes a descriptor's id.
struct clap_preset_discovery_factory
{
    std::uint32_t (*count) (const clap_preset_discovery_factory*);
    const clap_preset_discovery_provider_descriptor* (*get_descriptor) (const clap_preset_discovery_factory*, std::uint32_t index);
    const clap_preset_discovery_provider* (*create) (const clap_preset_discovery_factory*, const clap_preset_discovery_indexer* indexer,
                                                     const char* providerId);
};

//==============================================================================
inline constexpr char extPresetLoad[] = "clap.preset-load/2";
inline constexpr char extPresetLoadCompat[] = "clap.preset-load.draft/2";

struct clap_plugin_preset_load
{
    // Takes the same kind, location and load key that get_metadata reported for the preset.
    // Returns whether the load began.
    bool (*from_location) (const clap_plugin*, std::uint32_t locationKind, const char* location, const char* loadKey);
};

struct clap_host_preset_load
{
    // osError carries the operating system's error code, and message a readable description.
    void (*on_error) (const clap_host*, std::uint32_t locationKind, const char* location, const char* loadKey,
                      std::int32_t osError, const char* message);
    void (*loaded) (const clap_host*, std::uint32_t locationKind, const char* location, const char* loadKey);
};
} // namespace clapabi
