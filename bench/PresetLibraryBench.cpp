#include <benchmark/benchmark.h>

#include "plugin/VellomarAudioProcessor.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"
#include "tests/common/TempHome.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
// Big libraries as sound-library users keep them, each with 200 stars: ten thousand presets in
// one folder beside the factory presets, and (Release builds only, the files take a while to
// make) a hundred thousand in a hundred banks. Each is made once per run in a scratch home.
struct BigLibrary
{
    explicit BigLibrary (int presetCount) : presets (presetCount)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        root = VellomarAudioProcessor().getPresetRoot();
        const auto text = root.getChildFile ("Factory/05 - Pages Of Air.qvpreset").loadFileAsString();
        const int banks = presets > 10000 ? 100 : 1;
        const int favouriteEvery = presets / 200;
        juce::String favourites = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">\r\n";
        for (int i = 0; i < presets; ++i)
        {
            const auto folder = banks > 1 ? "User/Library/Bank " + juce::String (i % banks) : juce::String ("User/Library");
            const auto relative = folder + "/Library preset " + juce::String (i) + ".qvpreset";
            const auto file = root.getChildFile (relative);
            if (i < banks)
                file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
            if (i % favouriteEvery == 0)
                favourites << "  <Favorite path=\"" << relative << "\"/>\r\n";
        }
        root.getChildFile ("favorites.xml").replaceWithText (favourites + "</Favorites>\r\n");
    }

    // Points the environment at this library's home: a new processor finds its presets there.
    void use() const
    {
        setenv ("HOME", home.home().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.dataHome().getFullPathName().toRawUTF8(), 1);
    }

    const int presets;
    TempHome home;
    juce::File root;
};

BigLibrary& bigLibrary (int presets = 10000)
{
    static BigLibrary tenThousand (10000);
    if (presets <= 10000)
    {
        tenThousand.use();
        return tenThousand;
    }
    static BigLibrary hundredThousand (100000);
    hundredThousand.use();
    return hundredThousand;
}

// The library sizes the open and rescan cases run over.
void librarySizes (benchmark::internal::Benchmark* b)
{
    b->Arg (10000);
#ifdef NDEBUG
    b->Arg (100000);
#endif
}

// What a host pays to make an instance while the library is there.
void newInstanceOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary ((int) state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    for (auto _ : state)
    {
        auto processor = std::make_unique<VellomarAudioProcessor>();
        benchmark::DoNotOptimize (processor->getNumPrograms());
    }
    state.counters["presets"] = (double) library.presets;
}
BENCHMARK (newInstanceOverBigLibrary)->Apply (librarySizes)->Unit (benchmark::kMillisecond);

// Waits for the browser's rescan to end and runs its finishing step, as its timer would.
void finishRescan (qv_PresetManager& browser)
{
    if (auto* job = browser.getRescan())
    {
        while (! job->isFinished())
            juce::Thread::sleep (1);
        job->poll();
    }
}

// Opening the browser on the library once its name cache is written (a browser opened before),
// from the construction to the first column's rows (the worker's scan included). The counters
// give the message thread's part: the construction and the step that swaps the rows in.
void browserOpenOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary ((int) state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    VellomarAudioProcessor processor;
    {
        qv_PresetManager warm (processor, library.root);
        finishRescan (warm);
    }
    int filesRead = 0;
    double longestConstruction = 0.0, longestSwap = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        qv_PresetManager browser (processor, library.root);
        longestConstruction = juce::jmax (longestConstruction, juce::Time::getMillisecondCounterHiRes() - start);
        auto* job = browser.getRescan();
        while (job != nullptr && ! job->isFinished())
            juce::Thread::sleep (1);
        const auto ended = juce::Time::getMillisecondCounterHiRes();
        if (job != nullptr)
            job->poll();
        longestSwap = juce::jmax (longestSwap, juce::Time::getMillisecondCounterHiRes() - ended);
        filesRead = browser.presetFilesRead;
    }
    state.counters["filesRead"] = filesRead;
    state.counters["constructMaxMs"] = longestConstruction;
    state.counters["swapMaxMs"] = longestSwap;
}
BENCHMARK (browserOpenOverBigLibrary)->Apply (librarySizes)->Unit (benchmark::kMillisecond);

// The rebuild after every save, delete, move or star, from the request to the new rows (the
// worker's scan included).
void browserRescanOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary ((int) state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    VellomarAudioProcessor processor;
    qv_PresetManager browser (processor, library.root);
    finishRescan (browser);
    for (auto _ : state)
    {
        browser.rescanPresets();
        finishRescan (browser);
    }
    state.counters["filesRead"] = browser.presetFilesRead;
}
BENCHMARK (browserRescanOverBigLibrary)->Apply (librarySizes)->Unit (benchmark::kMillisecond);

// The calling thread's CPU time in milliseconds: on a loaded machine the wall clock of a short
// step also counts the time the thread waited for a core.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// What the message thread pays of a rescan: the request, and the step that swaps in its result.
// The time is the longer of the two (wall clock); the counters give the median wall time and
// the longest CPU time of each, and the time nine steps in ten stay under.
// With argument 1 a preset comes or goes before every rescan, so every scan finds a new list.
void browserRescanMessageThreadSteps (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    VellomarAudioProcessor processor;
    qv_PresetManager browser (processor, library.root);
    browser.setBounds (0, 0, 900, 300);
    finishRescan (browser);
    const bool listChanges = state.range (0) != 0;
    const auto extra = library.root.getChildFile ("User/Library/Extra preset.qvpreset");
    const auto text = library.root.getChildFile ("Factory/05 - Pages Of Air.qvpreset").loadFileAsString();
    std::vector<double> requests, swaps;
    double longestRequestCpu = 0.0, longestSwapCpu = 0.0;
    for (auto _ : state)
    {
        if (listChanges)
        {
            if (extra.existsAsFile())
                extra.deleteFile();
            else
                extra.replaceWithText (text);
        }
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto startCpu = threadCpuMs();
        browser.rescanPresets();
        const auto requested = juce::Time::getMillisecondCounterHiRes();
        const auto requestCpu = threadCpuMs() - startCpu;
        auto* job = browser.getRescan();
        while (job != nullptr && ! job->isFinished())
            juce::Thread::sleep (1);
        const auto ended = juce::Time::getMillisecondCounterHiRes();
        const auto endedCpu = threadCpuMs();
        if (job != nullptr)
            job->poll();
        const auto swapped = juce::Time::getMillisecondCounterHiRes();
        longestRequestCpu = juce::jmax (longestRequestCpu, requestCpu);
        longestSwapCpu = juce::jmax (longestSwapCpu, threadCpuMs() - endedCpu);
        requests.push_back (requested - start);
        swaps.push_back (swapped - ended);
        state.SetIterationTime (juce::jmax (requested - start, swapped - ended) / 1000.0);
    }
    extra.deleteFile();
    auto share = [] (std::vector<double> v, double fraction)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[juce::jmin (v.size() - 1, (size_t) ((double) v.size() * fraction))];
    };
    state.counters["requestMedianMs"] = share (requests, 0.5);
    state.counters["request90Ms"] = share (requests, 0.9);
    state.counters["requestCpuMaxMs"] = longestRequestCpu;
    state.counters["swapMedianMs"] = share (swaps, 0.5);
    state.counters["swap90Ms"] = share (swaps, 0.9);
    state.counters["swapCpuMaxMs"] = longestSwapCpu;
}
BENCHMARK (browserRescanMessageThreadSteps)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseManualTime();

// The row of that name in column k, -1 when there is none.
int rowNamed (qv_PresetManager& browser, int k, const juce::String& name)
{
    auto* column = browser.getColumn (k);
    for (int r = 0; column != nullptr && r < column->getNumRows(); ++r)
        if (column->getRowNode (r).getProperty ("name").toString() == name)
            return r;
    return -1;
}

// A browser over the library, sized as in the editor, with the library's folder open.
struct OpenLibrary
{
    explicit OpenLibrary (const juce::File& root) : browser (processor, root)
    {
        browser.setBounds (0, 0, 900, 300);
        finishRescan (browser);
        browser.getColumn (0)->selectRowAndOpen (rowNamed (browser, 0, "User"));
        browser.getColumn (1)->selectRowAndOpen (rowNamed (browser, 1, "Library"));
    }

    VellomarAudioProcessor processor;
    qv_PresetManager browser;
};

// A click on a preset row of the ten thousand: the preset loads (two rows taken in turn).
void browserPresetRowClickOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    OpenLibrary open (library.root);
    int row = 0;
    for (auto _ : state)
    {
        open.browser.getColumn (2)->selectRowAndOpen (row);
        row = 1 - row;
    }
}
BENCHMARK (browserPresetRowClickOverBigLibrary)->Unit (benchmark::kMillisecond);

// A click on the folder of ten thousand presets: its column is made again.
void browserFolderRowClickOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    OpenLibrary open (library.root);
    const int row = rowNamed (open.browser, 1, "Library");
    for (auto _ : state)
        open.browser.getColumn (1)->selectRowAndOpen (row);
}
BENCHMARK (browserFolderRowClickOverBigLibrary)->Unit (benchmark::kMillisecond);

// A click on the favourites row (a star on every fiftieth preset of the library).
void browserFavouritesRowClickOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    OpenLibrary open (library.root);
    const int favouritesRow = rowNamed (open.browser, 0, "Favorites");
    const int userRow = rowNamed (open.browser, 0, "User");
    int k = 0;
    for (auto _ : state)
    {
        open.browser.getColumn (0)->selectRowAndOpen (k == 0 ? favouritesRow : userRow);
        k = 1 - k;
    }
}
BENCHMARK (browserFavouritesRowClickOverBigLibrary)->Unit (benchmark::kMillisecond);

// A click on a preset row in the favourites' column, and the browser's frame after it.
void browserFavouritePresetClickOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    OpenLibrary open (library.root);
    open.browser.getColumn (0)->selectRowAndOpen (rowNamed (open.browser, 0, "Favorites"));
    int row = 0;
    for (auto _ : state)
    {
        open.browser.getColumn (1)->selectRowAndOpen (row);
        row = 1 - row;
        benchmark::DoNotOptimize (open.browser.createComponentSnapshot (open.browser.getLocalBounds()));
    }
}
BENCHMARK (browserFavouritePresetClickOverBigLibrary)->Unit (benchmark::kMillisecond);

// A star on a preset row, as the message thread pays it: the favourites file holds 200 stars
// (each iteration gives or takes the same one).
void browserStarOverBigLibrary (benchmark::State& state)
{
    auto& library = bigLibrary();
    juce::ScopedJuceInitialiser_GUI juce;
    OpenLibrary open (library.root);
    const auto preset = library.root.getChildFile ("User/Library/Library preset 1.qvpreset").getFullPathName();
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        open.browser.toggleFavourite (preset);
        longest = juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - start);
    }
    state.counters["longestMs"] = longest;
}
BENCHMARK (browserStarOverBigLibrary)->Iterations (40)->Unit (benchmark::kMillisecond);

#ifdef NDEBUG
// The name cache of a library of 100,000 presets written and read back (the writer's and the
// reader's part of a browser open; Release builds only, it takes half a minute in Debug).
void nameCacheOf100000Presets (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;
    VellomarAudioProcessor processor;
    qv_PresetManager browser (processor, processor.getPresetRoot());
    finishRescan (browser);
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
