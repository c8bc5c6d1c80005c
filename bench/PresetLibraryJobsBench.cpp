#include <benchmark/benchmark.h>

#include "plugin/VellomarAudioProcessor.h"
#include "presets/LibraryFiles.h"
#include "presets/PresetArchive.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"
#include "presets/qv_PresetManagerDeleteWindow.h"
#include "tests/common/TempHome.h"
#include "tests/presets/ResidentMemoryWatch.h"

#include <cstdlib>
#include <ctime>

// The browser's long file jobs over big libraries: the work itself, its peak memory, and what
// the message thread pays while it runs. CI runs every case once in Debug to keep it working, so
// by default the cases are small; VELLOMAR_BENCH_LARGE=1 in the environment adds the sizes the
// figures are quoted at (folders of 10,000 to 100,000 presets, a 2 GB preset).
namespace
{
// Named as well: the benchmarks compile as one batch.
namespace libraryJobs
{
// A scratch folder beside the system's temporary files, on the disk they live on.
struct ScratchFolder
{
    ScratchFolder() : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("vellomar-bench-" + juce::Uuid().toString()))
    {
        root.createDirectory();
    }
    ~ScratchFolder() { LibraryFiles::removeTree (root); }
    juce::File root;
};

juce::String presetText (int n)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"Preset " + juce::String (n)
           + "\" Version=\"1.0.0\">\r\n  <Parameters>\r\n    <PARAM id=\"Drive\" value=\"30.0\"/>\r\n  </Parameters>\r\n</VellomarSettings>\r\n";
}

// Presets in folders of perFolder each, written without a sync each (replaceWithText waits for
// the disk every time).
void writePresets (const juce::File& folder, int count, int perFolder = 1000)
{
    for (int n = 0; n < count; ++n)
    {
        const auto file = folder.getChildFile ("Bank " + juce::String (n / perFolder) + "/Preset " + juce::String (n) + ".qvpreset");
        if (n % perFolder == 0)
            file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        out << presetText (n);
    }
}

// A file of that size that takes no room on the disk.
void writeSparse (const juce::File& file, juce::int64 bytes)
{
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    out.setPosition (bytes - 1);
    out.writeByte ('>');
}

// An archive of count presets, made by the export from a folder of them (JUCE's own builder is
// slow at this count).
juce::Result makeArchive (const juce::File& scratch, const juce::File& archive, int count)
{
    const auto source = scratch.getChildFile ("Source");
    writePresets (source, count);
    const auto made = PresetArchive::writeFolderArchive (source, archive, 2);
    LibraryFiles::removeTree (source);
    return made;
}

constexpr double megabyte = 1024.0 * 1024.0;

// Import of an archive of `count` presets into a fresh library: the archive's unpacking from
// its first byte to the last preset moved into place, written to the disk.
void importArchive (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    ScratchFolder scratch;
    const auto archive = scratch.root.getChildFile ("Big.zip");
    if (const auto made = makeArchive (scratch.root, archive, count); made.failed())
        state.SkipWithError (made.getErrorMessage().toRawUTF8());

    int round = 0;
    juce::int64 peak = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto root = scratch.root.getChildFile ("Library " + juce::String (round++));
        root.createDirectory();
        ResidentMemoryWatch memory;
        state.ResumeTiming();

        const auto result = PresetArchive::unpack (archive, root, root.getChildFile ("Big"), {});

        state.PauseTiming();
        peak = juce::jmax (peak, memory.peakGrowth());
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
        LibraryFiles::removeTree (root);
        state.ResumeTiming();
    }
    state.counters["presets"] = count;
    state.counters["peakGrowthMB"] = (double) peak / megabyte;
}

// The delete window's removal of a folder of `count` presets, perFolder to a sub-folder.
void deleteFolder (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    ScratchFolder scratch;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto folder = scratch.root.getChildFile ("Doomed");
        writePresets (folder, count, (int) state.range (1));
        state.ResumeTiming();

        const bool removed = qv_PresetManagerDeleteWindow::deleteFileOrFolder (folder);

        state.PauseTiming();
        if (! removed || folder.exists())
            state.SkipWithError ("the folder was not removed");
        state.ResumeTiming();
    }
    state.counters["presets"] = count;
    state.counters["perFolder"] = (double) state.range (1);
}

// The folder's export into target, timed, as often as the state asks; the peak memory growth.
juce::int64 timeExports (benchmark::State& state, const juce::File& folder, const juce::File& target)
{
    juce::int64 peak = 0;
    for (auto _ : state)
    {
        ResidentMemoryWatch memory;
        const auto result = PresetArchive::writeFolderArchive (folder, target, 2);
        peak = juce::jmax (peak, memory.peakGrowth());
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
    }
    return peak;
}

// Export of a folder of `count` presets that also holds a 2 GB file no listing shows (one
// beside the presets, one in a hidden folder): neither may be read or written.
void exportFolderBesideHugeFiles (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    ScratchFolder scratch;
    const auto folder = scratch.root.getChildFile ("Drums");
    writePresets (folder, count);
    constexpr juce::int64 huge = (juce::int64) 2048 * 1024 * 1024;
    writeSparse (folder.getChildFile ("Recording.wav"), huge);
    writeSparse (folder.getChildFile (".cache/Huge.qvpreset"), huge);
    const auto target = scratch.root.getChildFile ("Drums.zip");

    const auto peak = timeExports (state, folder, target);
    state.counters["presets"] = count;
    state.counters["zipMB"] = (double) target.getSize() / megabyte;
    state.counters["peakGrowthMB"] = (double) peak / megabyte;
}

// Export of a folder whose one listed preset is `megabytes` large (sparse on the disk, read and
// written in full): memory stays the same for any size.
void exportLargePreset (benchmark::State& state)
{
    ScratchFolder scratch;
    const auto folder = scratch.root.getChildFile ("Big");
    writeSparse (folder.getChildFile ("Big.qvpreset"), (juce::int64) state.range (0) * 1024 * 1024);
    const auto target = scratch.root.getChildFile ("Big.zip");

    const auto peak = timeExports (state, folder, target);
    state.counters["presetMB"] = (double) state.range (0);
    state.counters["peakGrowthMB"] = (double) peak / megabyte;
}

//==============================================================================
// The calling thread's CPU time in milliseconds: on a loaded machine the wall clock of a short
// step also counts the time the thread waited for a core.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// The longest wall and CPU time of one kind of message-thread step.
struct StepTimes
{
    template <typename Step>
    void time (Step&& step)
    {
        const auto wall = juce::Time::getMillisecondCounterHiRes();
        const auto cpu = threadCpuMs();
        step();
        longestWall = juce::jmax (longestWall, juce::Time::getMillisecondCounterHiRes() - wall);
        longestCpu = juce::jmax (longestCpu, threadCpuMs() - cpu);
        ++count;
    }

    double longestWall = 0.0, longestCpu = 0.0;
    int count = 0;
};

// Runs a job as its timer would, one poll a frame, timing every poll while the work runs and
// the one that takes its result.
void stepJob (PresetJob* job, StepTimes& running, StepTimes& finishing)
{
    if (job == nullptr)
        return;
    while (! job->isFinished())
    {
        juce::Thread::sleep (PresetJob::pollIntervalMs);
        if (! job->isFinished())
            running.time ([job] { job->poll(); });
    }
    finishing.time ([job] { job->poll(); });
}

enum class BrowserJob
{
    importArchive,
    exportFolder,
    deleteFolder
};

// What the message thread pays for an import of an archive of `count` presets, the export of a
// folder of them, or the deletion of a folder of them through the browser: the
// step that starts the job (the chooser's or the window's callback), each timer step while it
// runs, the step that takes its result, and the rescan's swap that shows it. The time is the
// longest of them (wall clock); the counters give each kind's longest wall and CPU time.
void browserJobMessageThreadSteps (benchmark::State& state)
{
    const auto kind = (BrowserJob) state.range (0);
    const auto count = (int) state.range (1);
    TempHome home;
    ScratchFolder scratch;
    juce::ScopedJuceInitialiser_GUI juce;
    VellomarAudioProcessor processor;
    const auto root = processor.getPresetRoot();
    const auto user = root.getChildFile ("User");
    user.createDirectory();
    const auto archive = scratch.root.getChildFile ("Bank.zip");

    if (kind == BrowserJob::importArchive)
        makeArchive (scratch.root, archive, count);
    else
        writePresets (user.getChildFile ("Bank"), count);

    StepTimes starting, running, finishing, swapping, opening, openingSwap;
    for (auto _ : state)
    {
        qv_PresetManager browser (processor, root);
        browser.setBounds (0, 0, 900, 300);
        // The open's own scan lands first, as it does before a user can choose anything; then
        // the folders are opened as a user would (User, and Bank but for an import), so the
        // swap after the job has open columns to replace and open again.
        stepJob (browser.getRescan(), opening, openingSwap);
        const auto openRow = [&browser] (int k, const juce::String& name)
        {
            auto* column = browser.getColumn (k);
            for (int r = 0; column != nullptr && r < column->getNumRows(); ++r)
                if (column->getRowNode (r).getProperty ("name").toString() == name)
                    return column->selectRowAndOpen (r);
        };
        openRow (0, "User");
        if (kind != BrowserJob::importArchive)
            openRow (1, "Bank");
        browser.selectedPath = (kind == BrowserJob::importArchive ? user : user.getChildFile ("Bank")).getFullPathName();

        auto started = juce::Result::ok();
        PresetJob* job = nullptr;
        if (kind == BrowserJob::deleteFolder)
        {
            browser.buttonClicked (dynamic_cast<juce::Button*> (browser.findChildWithID ("4")));
            auto* window = dynamic_cast<qv_PresetManagerDeleteWindow*> (browser.deleteWindow.get());
            if (window == nullptr)
                state.SkipWithError ("no delete window");
            else
            {
                starting.time ([window] { window->confirm(); });
                job = window->getDeletion();
            }
        }
        else
        {
            starting.time ([&] { started = kind == BrowserJob::importArchive ? browser.importFile (archive)
                                                                             : browser.exportTo (scratch.root); });
            job = browser.getJob();
        }

        stepJob (job, running, finishing);
        for (int i = 0; i < 10 && browser.getRescan() != nullptr; ++i)
            stepJob (browser.getRescan(), running, swapping);

        if (started.failed() || browser.lastJobResult.failed())
            state.SkipWithError ("the job failed");
        state.SetIterationTime (juce::jmax (starting.longestWall, running.longestWall, finishing.longestWall, swapping.longestWall) / 1000.0);
    }

    state.counters["presets"] = count;
    state.counters["startMs"] = starting.longestWall;
    state.counters["startCpuMs"] = starting.longestCpu;
    state.counters["runningStepMaxMs"] = running.longestWall;
    state.counters["runningStepCpuMaxMs"] = running.longestCpu;
    state.counters["resultMs"] = finishing.longestWall;
    state.counters["resultCpuMs"] = finishing.longestCpu;
    state.counters["rescanSwapMs"] = swapping.longestWall;
    state.counters["rescanSwapCpuMs"] = swapping.longestCpu;
    state.counters["openSwapMs"] = openingSwap.longestWall;
    LibraryFiles::removeTree (root);
}

bool largeCases()
{
    const char* large = std::getenv ("VELLOMAR_BENCH_LARGE");
    return large != nullptr && juce::String (large) == "1";
}

const bool registered = []
{
    const bool large = largeCases();
    // The largest archive an import takes.
    auto* import = benchmark::RegisterBenchmark ("importArchive", importArchive)->Arg (PresetArchive::maximumEntries);
    auto* removal = benchmark::RegisterBenchmark ("deleteFolder", deleteFolder)->Args ({ 20000, 1000 });
    auto* huge = benchmark::RegisterBenchmark ("exportFolderBesideHugeFiles", exportFolderBesideHugeFiles)->Arg (1000);
    auto* big = benchmark::RegisterBenchmark ("exportLargePreset", exportLargePreset)->Arg (64);
    auto* steps = benchmark::RegisterBenchmark ("browserJobMessageThreadSteps", browserJobMessageThreadSteps)->UseManualTime();
    for (const auto kind : { BrowserJob::importArchive, BrowserJob::exportFolder, BrowserJob::deleteFolder })
        steps->Args ({ (int) kind, 1000 });
    if (large)
    {
        removal->Args ({ 20000, 20000 })->Args ({ 100000, 1000 })->Args ({ 100000, 100000 });
        huge->Arg (10000);
        big->Arg (2048);
        steps->Args ({ (int) BrowserJob::importArchive, PresetArchive::maximumEntries })
            ->Args ({ (int) BrowserJob::exportFolder, 10000 })
            ->Args ({ (int) BrowserJob::deleteFolder, 20000 });
    }
    for (auto* b : { import, removal, huge, big, steps })
        b->Unit (benchmark::kMillisecond)->Iterations (1);
    return true;
}();
} // namespace libraryJobs
} // namespace
