#pragma once

#include "presets/PresetJob.h"

// Bulk file work on the preset library, done the way the system's own tools do it: through
// folder handles, so that nothing is looked up by path twice and a link is never followed.
struct LibraryFiles
{
    // Deepest folder nesting removeTree descends into; a deeper tree is left in part.
    static constexpr int maximumDepth = 256;

    // Removes a file, or a real folder with everything in it. Links inside are removed as
    // links; a target that is itself a link is refused. Progress goes to context, which may
    // also stop the work (what is gone stays gone). True when nothing is left.
    static bool removeTree (const juce::File& target, PresetJob::Context* context = nullptr);

    // Entries below a real folder at any depth, links counted as entries and not followed.
    static juce::int64 countEntries (const juce::File& folder);

    // Writes every changed file of the file system that holds path to the disk: one wait for a
    // whole batch of new files instead of one per file. True when the system reports no error.
    static bool syncFileSystem (const juce::File& path);
};
