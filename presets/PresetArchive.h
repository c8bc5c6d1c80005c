#pragma once

#include "presets/PresetJob.h"

#include <juce_core/juce_core.h>

// Zip archives of presets, which come from strangers: every entry is vetted before anything is
// written, and nothing is ever unpacked by JUCE's own uncompressTo/uncompressEntry (which
// follow a link written by an earlier entry of the same archive). Each call may take long: it
// runs on a worker (PresetJob), reporting to and stoppable through the optional context.
struct PresetArchive
{
    enum class Collision
    {
        keepBoth,     // the incoming item takes the next free name: "Name 2", "Name 3", ...
        skipExisting  // folders merge; a file whose name is taken is left out
    };

    struct UnpackOptions
    {
        juce::String requiredTopFolder;    // "" = any; "Factory" = every kept entry must lie under Factory/
        juce::StringArray protectedNames;  // root-level names never written (favorites.xml, preset_info.xml)
        Collision collision = Collision::keepBoth;
        // A user's archive is a few presets; the factory package is far larger and comes from our server.
        juce::int64 maximumUnpackedBytes = PresetArchive::maximumUnpackedBytes;
    };

    static constexpr int maximumEntries = 10000;
    static constexpr juce::int64 maximumUnpackedBytes = 50 * 1024 * 1024;
    // The factory package is a few hundred megabytes and comes from our server.
    static constexpr juce::int64 factoryUnpackedBytes = (juce::int64) 1024 * 1024 * 1024;
    // Headers and names on top of the stored bytes; a bigger file is not even opened.
    static constexpr juce::int64 archiveOverheadBytes = 16 * 1024 * 1024;

    // Vets every entry first (refuses the whole archive, writing nothing, on any hostile entry), streams the
    // vetted entries into a fresh staging folder inside presetRoot, then moves them into destinationFolder
    // (which must lie inside presetRoot, or be presetRoot itself). Returns a Result with a user-readable message.
    // Refused: a symbolic link or other special file, a name that is absolute, has a drive letter, an empty,
    // "." or ".." part or a control character; more than maximumEntries entries or the options' maximumUnpackedBytes.
    // Kept: folders and preset files; "__MACOSX" and dot-files are skipped. With keepBoth, an item that
    // meets an existing name at the top of destinationFolder is kept beside it under the next free name.
    // Everything is written to the disk once, when the staging folder is complete.
    static juce::Result unpack (const juce::File& zipFile, const juce::File& presetRoot,
                                const juce::File& destinationFolder, const UnpackOptions&,
                                PresetJob::Context* context = nullptr);

    // Reads only the archive's closing record (never its entries) and refuses, before anything
    // parses the entry list: a file that is no zip archive, one split over several disks or in
    // the 64-bit form, more than maximumEntries entries, or an entry list over archiveOverheadBytes.
    // JUCE's reader takes a file without a closing record as one whose list is the whole file.
    static juce::Result checkDirectory (const juce::File& zipFile);

    // Removes the staging folders an interrupted unpack left directly inside presetRoot: only real
    // folders (no links) named exactly as unpack names them. Returns how many went.
    static int removeAbandonedStaging (const juce::File& presetRoot);

    // Zips a folder (stored, no links followed) to a temporary file beside target, then moves it into place.
    // Entries are the presets the browser lists below the folder (depth folder levels down), named
    // by their path relative to it. Each file is streamed in blocks, so memory stays small for
    // any size; a file over 4 GB is refused (the plain zip form), and so are more presets than
    // maximumEntries, which unpack would refuse to take back.
    static juce::Result writeFolderArchive (const juce::File& folder, const juce::File& target, int depth,
                                            PresetJob::Context* context = nullptr);

    //==============================================================================
    // The first of wanted, "Name 2", "Name 3", ... (extension kept) that names nothing yet.
    static juce::File nextFreeName (const juce::File& wanted);

    // stat: what the user chose ends, perhaps through a link, at a regular file (a pipe would block).
    static bool endsAtRegularFile (const juce::File& file);
};
