#pragma once

namespace clapwrapper
{
/** Starts JUCE's GUI and message machinery for the first plug-in instance and stops it after the
    last one. JUCE keeps its own start count in a plain int, so both calls must come from the
    host's main thread (plug-in init and destroy), never from the entry, which may run anywhere.
*/
struct JuceLifetime
{
    static void acquire();
    static void release();
    static int users();
};
} // namespace clapwrapper
