// The preset browser's library: the tree of the preset folder, the flat preset list, the name
// cache and the favourites.
#include "presets/qv_PresetManager.h"

#include "plugin/Favourites.h"
#include "plugin/PresetScan.h"
#include "plugin/SafeFile.h"
#include "presets/RetiredWorkers.h"
#include "presets/qv_PresetManagerColumn.h"

#include <cstring>

void qv_PresetManager::rescanPresets (std::function<void()> then)
{
    if (then)
        afterRescan.push_back (std::move (then));

    // The running scan may have listed a folder this request's change has touched since.
    if (rescanJob != nullptr)
    {
        rescanAgain = true;
        rescanJob->requestStop();
        return;
    }
    startRescan();
}

void qv_PresetManager::startRescan()
{
    rescanAgain = false;
    auto scan = std::make_unique<PresetLibraryScan> (rootFolder, processor.getName());
    scan->cache = std::move (presetCache);
    presetCache.clear();
    scan->cacheStamp = presetCacheStamp;
    scan->scanNumber = scanNumber;
    scan->expectedPresets = flatPresetList.size();
    scan->previousList = flatPresetList;
    scan->handList = listHandOver (processor.getPresetFolder());

    auto* work = scan.get();
    runningScan = std::move (scan);
    rescanJob = std::make_unique<PresetJob> (TRANS ("Scanning"), [work, gate = scanGate, writer = favouritesWriter] (PresetJob::Context& context)
    {
        if (gate)
            gate();
        // The scan reads the favourites file: every star given before it is there first.
        while (writer != nullptr && ! writer->waitUntilWritten (20))
            if (context.shouldStop())
                return juce::Result::fail ("Stopped.");
        return work->run (&context) ? juce::Result::ok() : juce::Result::fail ("Stopped.");
    });
    rescanJob->onProgress = [this] (float) { if (job == nullptr) repaint(); };
    rescanJob->onFinished = [this] (const juce::Result& result) { finishRescan (result); };
    rescanJob->start();
}

void qv_PresetManager::finishRescan (const juce::Result& result)
{
    // The work has ended: what it holds is the message thread's again.
    rescanJob.reset();
    auto scan = std::move (runningScan);
    presetCache = std::move (scan->cache);
    presetCacheStamp = scan->cacheStamp;

    if (rescanAgain || result.failed())
    {
        RetiredWorkers::retire (std::shared_ptr<PresetLibraryScan> (std::move (scan)));
        startRescan();
        return;
    }

    applyRescan (*scan);

    auto continuations = std::move (afterRescan);
    afterRescan.clear();
    for (auto& then : continuations)
        then();
    repaint();

    // The scan now holds the old rows' tree and flat list: freeing twenty thousand nodes would
    // hold the message thread for a frame, so they go on the retiring thread. Nothing else
    // holds them (the old columns are gone), and the shared texts count their users atomically.
    RetiredWorkers::retire (std::shared_ptr<PresetLibraryScan> (std::move (scan)));
}

void qv_PresetManager::applyRescan (PresetLibraryScan& scan)
{
    {
        const juce::ScopedLock lock (columnLock);
        columns.clear();
    }

    // Swapped, so the old tree and list leave with the scan.
    std::swap (presetTree, scan.tree);
    std::swap (favouritesTree, scan.favouritesTree);
    flatPresetList.swapWith (scan.flatPresetList);
    favourites = scan.favourites;
    presetFilesRead = scan.filesRead;
    scanNumber = scan.scanNumber;
    hasLibrary = true;
    if (scan.favouritesProblem.isNotEmpty())
        setStatus (juce::Result::fail (scan.favouritesProblem));
    showFavouritesProblem();

    // The processor's program list is this flat list, so the same index names the same file; a
    // list made while the processor was pointed elsewhere is not its list.
    addColumn (presetTree, 0);
    processor.currentProgram = findPresetIndex (processor.getCurrentPresetName() + ".qvpreset");
}

std::function<void (const juce::StringArray&, bool)> qv_PresetManager::listHandOver (const juce::File& presetFolderAtRequest)
{
    // Run by the scan as its last step, on its worker: the processor's program list is this flat
    // list, so the same index names the same file, and making its entries costs a frame at ten
    // thousand presets. A list made while the processor was pointed elsewhere is not its list;
    // one it has already (a star, a failed action) is not made again. The list is guarded by
    // the processor's own lock; the current program follows on the message thread.
    auto& target = processor;
    const auto root = rootFolder;
    return [&target, root, presetFolderAtRequest] (const juce::StringArray& list, bool changed)
    {
        const bool held = ! changed && target.getNumPrograms() == juce::jmax (1, list.size());
        if (target.getPresetFolder() == root && root == presetFolderAtRequest && ! held && ! target.hasPresetFiles (list))
            target.setPresetFiles (list);
    };
}

juce::ValueTree qv_PresetManager::makeBrowserNode (const juce::String& name, const juce::String& path, int type, int index)
{
    return PresetLibraryScan::makeNode (name, path, type, index);
}

std::pair<juce::String, int> qv_PresetManager::presetInfoOfFile (const juce::File& file) const
{
    return PresetLibraryScan::presetInfoOfFile (file, processor.getName());
}

namespace
{
// The browser's cache lent to a scan object for one call, and taken back after it.
struct LentCache
{
    LentCache (qv_PresetManager& b, const juce::File& root, const juce::String& product) : browser (b), scan (root, product)
    {
        scan.cache = std::move (browser.presetCache);
        browser.presetCache.clear();
        scan.cacheStamp = browser.presetCacheStamp;
        scan.scanNumber = browser.scanNumber;
        scan.favourites = browser.favourites;
        scan.flatPresetList = browser.flatPresetList;
    }

    ~LentCache()
    {
        browser.presetCache = std::move (scan.cache);
        browser.presetCacheStamp = scan.cacheStamp;
    }

    qv_PresetManager& browser;
    PresetLibraryScan scan;
};
} // namespace

bool qv_PresetManager::restorePresetCache()
{
    presetCacheFile = SafeFile::childOf (rootFolder, PresetLibraryScan::cacheFileName);
    LentCache lent (*this, rootFolder, processor.getName());
    return lent.scan.restoreCache();
}

void qv_PresetManager::savePresetCache()
{
    presetCacheFile = SafeFile::childOf (rootFolder, PresetLibraryScan::cacheFileName);
    LentCache lent (*this, rootFolder, processor.getName());
    lent.scan.saveCache();
}

juce::ValueTree qv_PresetManager::buildFavouritesNode()
{
    LentCache lent (*this, rootFolder, processor.getName());
    return lent.scan.buildFavouritesNode();
}

int qv_PresetManager::countPresetFiles (const juce::File& root)
{
    return PresetScan::countPresetFiles (root);
}

void qv_PresetManager::loadFavourites()
{
    PresetLibraryScan scan (rootFolder, processor.getName());
    scan.loadFavourites();
    favourites = scan.favourites;
    if (scan.favouritesProblem.isNotEmpty())
        setStatus (juce::Result::fail (scan.favouritesProblem));
}

void qv_PresetManager::saveFavourites()
{
    // A folder, link or pipe at the favourites' name is left alone, and the user told.
    const auto written = favouritesFile == juce::File()
                             ? juce::Result::fail ("Favourites cannot be kept: there is no preset folder.")
                             : SafeFile::replaceWithText (favouritesFile, Favourites::text (favourites));
    if (written.failed())
        setStatus (juce::Result::fail ("Favourites could not be saved: " + written.getErrorMessage()));
}

bool qv_PresetManager::updateFavourites (const std::function<void (juce::StringArray&)>& change)
{
    juce::String problem;
    const bool stored = PresetLibraryScan::updateFavourites (rootFolder, change, favourites, problem);
    if (problem.isNotEmpty())
        setStatus (juce::Result::fail (problem));
    return stored;
}

void qv_PresetManager::toggleFavourite (const juce::String& path)
{
    // Favourites are stored relative to the root; a file outside it could never be read back.
    if (! juce::File (path).isAChildOf (rootFolder))
        return;

    // A star is only added for a file the stored path finds again: a file name that is not valid
    // text comes back from the listing as another name.
    const auto relative = juce::File (path).getRelativePathFrom (rootFolder);
    const bool findable = PresetScan::isPresetFile (SafeFile::descendantOf (rootFolder, relative));
    if (! favourites.contains (relative) && ! findable)
    {
        setStatus (juce::Result::fail ("This preset cannot be a favourite: its file name cannot be stored."));
        return;
    }

    // Shown at once; the file follows on the writer's thread, which toggles what the file holds
    // then (so another browser's stars are kept, and a star it gave can be taken away here).
    const auto change = [relative, findable] (juce::StringArray& list)
    {
        if (list.contains (relative))
            list.removeString (relative);
        else if (findable)
            list.add (relative);
    };
    change (favourites);
    favouritesWriter->add (change);
}

bool qv_PresetManager::waitForFavourites (int timeoutMs)
{
    const bool written = favouritesWriter->waitUntilWritten (timeoutMs);
    showFavouritesProblem();
    return written;
}

void qv_PresetManager::showFavouritesProblem()
{
    if (const auto problem = favouritesWriter->takeProblem(); problem.isNotEmpty())
        setStatus (juce::Result::fail (problem));
}

void qv_PresetManager::toggleFavouriteAndRefresh (const juce::String& path)
{
    const auto openFolders = getSelectedNames();
    const auto chosen = selectedPath;
    const auto current = getCurrentPresetPath();

    toggleFavourite (path);
    rescanPresets ([this, openFolders, chosen, current]
    {
        // The rebuild finds the current preset by its name; a star changes which preset is
        // current only when the file is gone.
        if (current.isNotEmpty() && flatPresetList.contains (current))
            processor.currentProgram = flatPresetList.indexOf (current);
        resized();
        selectByNames (openFolders);

        // The chosen preset row is chosen again; its preset is loaded already.
        for (int k = getNumColumns() - 1; k >= 0 && chosen.isNotEmpty(); --k)
        {
            auto* column = getColumn (k);
            int row = -1;
            for (int r = 0; column != nullptr && r < column->getNumRows() && row < 0; ++r)
                if (column->getRowNode (r).getProperty ("path").toString() == chosen)
                    row = r;
            if (row < 0)
                continue;
            isRevealing = true;
            column->selectRowAndOpen (row);
            isRevealing = false;
            break;
        }
        selectedPath = chosen;
        repaint();
    });
}

bool qv_PresetManager::isFavourite (const juce::String& path) const
{
    return path.isNotEmpty() && favourites.contains (juce::File (path).getRelativePathFrom (rootFolder));
}

int qv_PresetManager::findPresetIndex (const juce::String& fileName) const
{
    // Compared on the bytes of each path's last part: a File made for each of ten thousand
    // paths would cost the message thread a frame.
    const auto* name = fileName.toRawUTF8();
    const auto nameBytes = std::strlen (name);
    const auto separator = (char) juce::File::getSeparatorChar();
    for (int i = 0; i < flatPresetList.size(); ++i)
    {
        const auto* path = flatPresetList.getReference (i).toRawUTF8();
        const auto pathBytes = std::strlen (path);
        if (pathBytes > nameBytes && path[pathBytes - nameBytes - 1] == separator
            && std::memcmp (path + pathBytes - nameBytes, name, nameBytes) == 0)
            return i;
    }
    return -1;
}
