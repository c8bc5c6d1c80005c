#include <benchmark/benchmark.h>

#include "plugin/VellomarAudioProcessor.h"
#include "presets/qv_PresetManager.h"
#include "tests/common/TempHome.h"

#include <memory>

namespace
{
// A big library as sound-library users keep: ten thousand presets in one folder beside the
// factory presets, with a star on every fiftieth. Made once per run in a scratch home.
constexpr int libraryPresets = 10000;

struct BigLibrary
{
    BigLibrary()
    {
        juce::ScopedJuceInitialiser_GUI juce;
        root = VellomarAudioProcessor().getPresetRoot();
        const auto text = root.getChildFile ("Factory/05 - Pages Of Air.qvpreset").loadFileAsString();
        const auto folder = root.getChildFile ("User/Library");
        folder.createDirectory();
        juce::String favourites = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">\r\n";
        for (int i = 0; i < libraryPresets; ++i)
        {
            const auto name = "Library preset " + juce::String (i) + ".qvpreset";
            folder.getChildFile (name).replaceWithText (text);
            if (i % 50 == 0)
                favourites << "  <Favorite path=\"User/Library/" << name << "\"/>\r\n";
        }
        root.getChildFile ("favorites.xml").replaceWithText (favourites + "</Favorites>\r\n");
    }

    TempHome home;
    juce::File root;
};

BigLibrary& bigLibrary()
{
    static BigLibrary library;
    return library;
}

// What a host pays to make an instance while the library is there.
void newInstanceOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    for (auto _ : state)
    {
        auto processor = std::make_unique<VellomarAudioProcessor>();
        benchmark::DoNotOptimize (processor->getNumPrograms());
    }
    state.counters["presets"] = (double) libraryPresets;
    benchmark::DoNotOptimize (library.root);
}
BENCHMARK (newInstanceOverBigLibrary)->Unit (benchmark::kMillisecond);

// Opening the browser on the library once its name cache is written (a browser opened before).
void browserOpenOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    VellomarAudioProcessor processor;
    { qv_PresetManager warm (processor, library.root); }
    int filesRead = 0;
    for (auto _ : state)
    {
        qv_PresetManager browser (processor, library.root);
        filesRead = browser.presetFilesRead;
    }
    state.counters["filesRead"] = filesRead;
}
BENCHMARK (browserOpenOverBigLibrary)->Unit (benchmark::kMillisecond);

// The rebuild after every save, delete, move or star.
void browserRescanOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    VellomarAudioProcessor processor;
    qv_PresetManager browser (processor, library.root);
    for (auto _ : state)
        browser.rescanPresets();
    state.counters["filesRead"] = browser.presetFilesRead;
}
BENCHMARK (browserRescanOverBigLibrary)->Unit (benchmark::kMillisecond);

#ifdef NDEBUG
// The name cache of a library of 100,000 presets written and read back (the writer's and the
// reader's part of a browser open; Release builds only, it takes half a minute in Debug).
void nameCacheOf100000Presets (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;
    VellomarAudioProcessor processor;
    qv_PresetManager browser (processor, processor.getPresetRoot());
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i)
        browser.presetCache.insert_or_assign ("Sound Library/Bank " + juce::String (i / 1000) + "/Category/Library preset " + juce::String (i) + ".qvpreset",
                                              qv_PresetManager::PresetCacheEntry { "Library preset " + juce::String (i), 2, 1234, 1734370000123456789 });
    bool restored = false;
    for (auto _ : state)
    {
        browser.savePresetCache();
        browser.presetCache.clear();
        restored = browser.restorePresetCache();
    }
    state.counters["entriesRead"] = restored ? (double) browser.presetCache.size() : 0.0;
    state.counters["fileMB"] = (double) processor.getPresetRoot().getChildFile ("preset_info.xml").getSize() / 1.0e6;
}
BENCHMARK (nameCacheOf100000Presets)->Unit (benchmark::kMillisecond);
#endif
} // namespace
