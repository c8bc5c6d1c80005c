// The CLAP entry of the plug-in. Until the wrapper lands this is a minimal valid entry that
// offers no factory.
#include <cstdint>

namespace
{
struct ClapVersion { std::uint32_t major, minor, revision; };
struct ClapPluginEntry
{
    ClapVersion clapVersion;
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory) (const char* factoryId);
};

bool entryInit (const char*) { return true; }
void entryDeinit() {}
const void* entryGetFactory (const char*) { return nullptr; }
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const ClapPluginEntry clap_entry { { 1, 2, 7 }, entryInit, entryDeinit, entryGetFactory };
