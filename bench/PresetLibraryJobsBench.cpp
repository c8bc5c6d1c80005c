#include <benchmark/benchmark.h>

#include "presets/PresetArchive.h"
#include "presets/qv_PresetManagerDeleteWindow.h"

namespace
{
// A scratch folder beside the system's temporary files, on the disk they live on.
struct ScratchFolder
{
    ScratchFolder() : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("vellomar-bench-" + juce::Uuid().toString()))
    {
        root.createDirectory();
    }
    ~ScratchFolder() { qv_PresetManagerDeleteWindow::deleteFileOrFolder (root); }
    juce::File root;
};

juce::String presetText (int n)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"Preset " + juce::String (n)
           + "\" Version=\"1.0.0\">\r\n  <Parameters>\r\n    <PARAM id=\"Drive\" value=\"30.0\"/>\r\n  </Parameters>\r\n</VellomarSettings>\r\n";
}

// Presets in folders of a thousand each.
juce::String presetPath (int n)
{
    return "Bank " + juce::String (n / 1000) + "/Preset " + juce::String (n) + ".qvpreset";
}

// Presets in folders of a thousand each, written without a sync each (replaceWithText waits for
// the disk every time).
void writePresets (const juce::File& folder, int count)
{
    for (int n = 0; n < count; ++n)
    {
        const auto file = folder.getChildFile (presetPath (n));
        if (n % 1000 == 0)
            file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        out << presetText (n);
    }
}

// Import of an archive of `count` presets into a fresh library: the archive's unpacking from
// its first byte to the last preset moved into place, written to the disk.
void importArchive (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    ScratchFolder scratch;
    const auto archive = scratch.root.getChildFile ("Big.zip");
    {
        // Made by the export from a folder of presets (JUCE's own builder is slow at this count).
        const auto source = scratch.root.getChildFile ("Source");
        writePresets (source, count);
        if (PresetArchive::writeFolderArchive (source, archive, 2).failed())
            state.SkipWithError ("the archive could not be made");
        qv_PresetManagerDeleteWindow::deleteFileOrFolder (source);
    }

    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto root = scratch.root.getChildFile ("Library " + juce::String (round++));
        root.createDirectory();
        state.ResumeTiming();

        const auto result = PresetArchive::unpack (archive, root, root.getChildFile ("Big"), {});

        state.PauseTiming();
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
        qv_PresetManagerDeleteWindow::deleteFileOrFolder (root);
        state.ResumeTiming();
    }
    state.counters["presets"] = count;
}

// The delete window's removal of a folder of `count` presets.
void deleteFolder (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    ScratchFolder scratch;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto folder = scratch.root.getChildFile ("Doomed");
        writePresets (folder, count);
        state.ResumeTiming();

        const bool removed = qv_PresetManagerDeleteWindow::deleteFileOrFolder (folder);

        state.PauseTiming();
        if (! removed || folder.exists())
            state.SkipWithError ("the folder was not removed");
        state.ResumeTiming();
    }
    state.counters["presets"] = count;
}
} // namespace

BENCHMARK (importArchive)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (deleteFolder)->Arg (20000)->Unit (benchmark::kMillisecond)->Iterations (1);
