// The preset-discovery factory and preset-load extension are newer than Debian's CLAP header
// set, so their layouts are checked against the offsets the published C declarations give on
// x86-64 (8-byte pointers, 4-byte uint32_t, clap_version 12 bytes padded to 16 before a pointer).
#include "clap/abi/Clap.h"

#include <gtest/gtest.h>

#include <cstddef>

// Every expected offset below assumes 8-byte pointers. On a 32-bit build, compilation stops here
// with one clear message instead of failing at each FIELD check.
static_assert (sizeof (void*) == 8, "the offsets below are those of a 64-bit target");

// LAYOUT checks the size of the whole struct. This catches an extra or missing trailing member,
// which the field offsets alone would not show. The stringized type name appears in the compiler's
// diagnostic.
#define LAYOUT(type, bytes) static_assert (sizeof (clapabi::type) == (bytes), #type " size differs")
// FIELD checks the byte offset of one member with offsetof. All checks run at compile time, so a
// mismatch fails the build rather than a test run.
#define FIELD(type, field, offset) static_assert (offsetof (clapabi::type, field) == (offset), #type "." #field " offset differs")

// Two pointer-sized members back to back: abi at 0 and id at 8, with no padding, for 16 bytes in
// all.
LAYOUT (clap_universal_plugin_id, 16);
FIELD (clap_universal_plugin_id, abi, 0);
FIELD (clap_universal_plugin_id, id, 8);

// Eleven pointer-sized slots, receiver_data plus ten callbacks, each 8 bytes after the last: 11 ×
// 8 = 88.
LAYOUT (clap_preset_discovery_metadata_receiver, 88);
FIELD (clap_preset_discovery_metadata_receiver, receiver_data, 0);
FIELD (clap_preset_discovery_metadata_receiver, on_error, 8);
FIELD (clap_preset_discovery_metadata_receiver, begin_preset, 16);
FIELD (clap_preset_discovery_metadata_receiver, add_plugin_id, 24);
FIELD (clap_preset_discovery_metadata_receiver, set_soundpack_id, 32);
FIELD (clap_preset_discovery_metadata_receiver, set_flags, 40);
FIELD (clap_preset_discovery_metadata_receiver, add_creator, 48);
FIELD (clap_preset_discovery_metadata_receiver, set_description, 56);
FIELD (clap_preset_discovery_metadata_receiver, set_timestamps, 64);
FIELD (clap_preset_discovery_metadata_receiver, add_feature, 72);
FIELD (clap_preset_discovery_metadata_receiver, add_extra_info, 80);

// Three pointers with no gaps: 3 × 8 = 24.
LAYOUT (clap_preset_discovery_filetype, 24);
FIELD (clap_preset_discovery_filetype, name, 0);
FIELD (clap_preset_discovery_filetype, description, 8);
FIELD (clap_preset_discovery_filetype, file_extension, 16);

// flags and kind each start an 8-byte step. Any member narrower than a pointer is padded up to the
// next 8-byte boundary before the following pointer, and these offsets pin that padding down.
LAYOUT (clap_preset_discovery_location, 32);
FIELD (clap_preset_discovery_location, flags, 0);
FIELD (clap_preset_discovery_location, name, 8);
FIELD (clap_preset_discovery_location, kind, 16);
FIELD (clap_preset_discovery_location, location, 24);

// Eight 8-byte slots, 8 × 8 = 64, with release_timestamp in the last one at 56.
LAYOUT (clap_preset_discovery_soundpack, 64);
FIELD (clap_preset_discovery_soundpack, flags, 0);
FIELD (clap_preset_discovery_soundpack, id, 8);
FIELD (clap_preset_discovery_soundpack, name, 16);
FIELD (clap_preset_discovery_soundpack, description, 24);
FIELD (clap_preset_discovery_soundpack, homepage_url, 32);
FIELD (clap_preset_discovery_soundpack, vendor, 40);
FIELD (clap_preset_discovery_soundpack, image_path, 48);
FIELD (clap_preset_discovery_soundpack, release_timestamp, 56);

// Three pointers follow the padded version: 16 + 3 × 8 = 40.
LAYOUT (clap_preset_discovery_provider_descriptor, 40);
FIELD (clap_preset_discovery_provider_descriptor, clap_version, 0);
FIELD (clap_preset_discovery_provider_descriptor, id, 16);
FIELD (clap_preset_discovery_provider_descriptor, name, 24);
FIELD (clap_preset_discovery_provider_descriptor, vendor, 32);

// The desc pointer, provider_data and four callbacks: 6 × 8 = 48.
LAYOUT (clap_preset_discovery_provider, 48);
FIELD (clap_preset_discovery_provider, desc, 0);
FIELD (clap_preset_discovery_provider, provider_data, 8);
FIELD (clap_preset_discovery_provider, init, 16);
FIELD (clap_preset_discovery_provider, destroy, 24);
FIELD (clap_preset_discovery_provider, get_metadata, 32);
FIELD (clap_preset_discovery_provider, get_extension, 40);

// Nine pointer-sized members follow the padded version, from name through get_extension: 16 + 9 ×
// 8 = 88.
LAYOUT (clap_preset_discovery_indexer, 88);
FIELD (clap_preset_discovery_indexer, clap_version, 0);
FIELD (clap_preset_discovery_indexer, name, 16);
FIELD (clap_preset_discovery_indexer, vendor, 24);
FIELD (clap_preset_discovery_indexer, url, 32);
FIELD (clap_preset_discovery_indexer, version, 40);
FIELD (clap_preset_discovery_indexer, indexer_data, 48);
FIELD (clap_preset_discovery_indexer, declare_filetype, 56);
FIELD (clap_preset_discovery_indexer, declare_location, 64);
FIELD (clap_preset_discovery_indexer, declare_soundpack, 72);
FIELD (clap_preset_discovery_indexer, get_extension, 80);

// Three pointer-sized slots: 3 × 8 = 24.
LAYOUT (clap_preset_discovery_factory, 24);
FIELD (clap_preset_discovery_factory, count, 0);
FIELD (clap_preset_discovery_factory, get_descriptor, 8);
FIELD (clap_preset_discovery_factory, create, 16);

// A single pointer-sized slot.
LAYOUT (clap_plugin_preset_load, 8);
FIELD (clap_plugin_preset_load, from_location, 0);

// Two pointer-sized slots, on_error at 0 and loaded at 8.
LAYOUT (clap_host_preset_load, 16);
FIELD (clap_host_preset_load, on_error, 0);
FIELD (clap_host_preset_load, loaded, 8);

// An 8-byte timestamp is why release_timestamp fills exactly the last slot of the soundpack
// struct.
static_assert (sizeof (clapabi::clap_timestamp) == 8, "timestamps are 64-bit");
// These constants are checked by value because they cross the ABI as plain integers. Location
// kinds count up from 0, and the content flags are distinct single bits (1, 2, 4, 8), so they can
// be ORed together.
static_assert (clapabi::presetLocationFile == 0 && clapabi::presetLocationPlugin == 1, "location kinds differ");
static_assert (clapabi::presetIsFactoryContent == 1 && clapabi::presetIsUserContent == 2 && clapabi::presetIsDemoContent == 4
                   && clapabi::presetIsFavorite == 8,
               "preset flags differ");

// Both the final identifiers and their draft-era compatibility strings are checked. EXPECT_STREQ
// compares contents, not pointers, so a difference of one character fails.
TEST (ClapAbi, presetIdentifiersAreThoseOfOnePointTwoAndItsDraft)
{
    EXPECT_STREQ (clapabi::presetDiscoveryFactoryId, "clap.preset-discovery-factory/2");
    EXPECT_STREQ (clapabi::presetDiscoveryFactoryIdCompat, "clap.preset-discovery-factory/draft-2");
    EXPECT_STREQ (clapabi::extPresetLoad, "clap.preset-load/2");
    EXPECT_STREQ (clapabi::extPresetLoadCompat, "clap.preset-load.draft/2");
}
