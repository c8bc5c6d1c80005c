#pragma once

#include "plugin/Platform.h"
#include "plugin/SafeFile.h"
#include "plugin/qv_AudioProcessor.h"
#include "presets/DesktopClipboard.h"
#include "presets/FavouritesWriter.h"
#include "presets/PresetIcons.h"
#include "presets/PresetJob.h"
#include "presets/PresetLibraryScan.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <vector>

class qv_PresetManagerColumn;

// The preset browser: an overlay over the editor with an action strip on the left and up to four
// columns that show the preset folder one level per column. Behind the columns lies the preset
// library: the tree of the folder, the flat list of its preset files (the index the processor's
// current program uses), a cache of display names and the favourites. Message thread only.
class qv_PresetManager : public juce::Component,
                         public juce::DragAndDropContainer,
                         public juce::Button::Listener
{
public:
    using PresetCacheEntry = PresetLibraryScan::CacheEntry;
    using CodePointOrder = PresetLibraryScan::CodePointOrder;

    static constexpr size_t maximumPresetCacheBytes = PresetLibraryScan::maximumCacheBytes;
    static constexpr int maximumCachedNameLength = PresetLibraryScan::maximumCachedNameLength;

    enum NodeType
    {
        rootNode = PresetLibraryScan::rootNode,
        folderNode = PresetLibraryScan::folderNode,
        presetNode = PresetLibraryScan::presetNode,
        sampleNode = PresetLibraryScan::sampleNode,
        favouritesNode = PresetLibraryScan::favouritesNode
    };

    static const juce::StringArray presetNodeTypes;
    static const juce::StringArray presetBrowserActions;
    static const juce::StringArray presetBrowserActionHelp;
    static constexpr int numActions = 9;
    static constexpr int maximumColumns = 4;
    static constexpr int fadeMs = 250;
    // The file chooser's window when JUCE draws it: its usual size, made smaller on a small screen.
    static constexpr int chooserWidth = 600, chooserHeight = 500, chooserMinimumSize = 300;

    // Makes the column shown for a node at a column index; the browser owns what it returns.
    using ColumnFactory = std::function<std::unique_ptr<qv_PresetManagerColumn> (qv_PresetManager&, const juce::ValueTree&, int)>;

    // Run on a rescan's worker before it reads the folder; tests hold a scan there.
    using ScanGate = std::function<void()>;

    // Starts the first scan on the library's worker; the first column follows when it lands.
    // Without a factory the plain column is used.
    qv_PresetManager (qv_AudioProcessor& processor, const juce::File& presetRootFolder, ColumnFactory columnFactory = {},
                      ScanGate scanGate = {});
    ~qv_PresetManager() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    // Shown (its fade ends with the browser itself made visible), it takes the keys.
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;

    void setFonts (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold);
    void showBrowser (bool show);
    // The 250 ms fade out that Return, a double click, Cancel and Close end with.
    void fadeOut();
    void stepPreset (bool forward);
    juce::String getCurrentPresetPath() const;
    void revealCurrentPreset();
    void focusColumn (int columnIndex);

    // Row choice, loading and the state text.
    void browserItemSelected (const juce::ValueTree& node, int columnIndex);
    void openPresetFile (const juce::File& file);
    void applyStateText (const juce::String& text);
    juce::String getStateText() const;

    // Writes the processor's state as a preset file (beside the target first, then into place);
    // the processor's preset name becomes the file's name. True when the file was written.
    bool savePresetFile (const juce::File& file);

    // The names of the folder and favourites rows chosen in the columns, left to right, and the
    // walk that chooses them again after a rebuild (it never chooses a preset row, so loads nothing).
    juce::StringArray getSelectedNames() const;

    // Moves a preset or folder inside the preset folder into another folder there. A name that is
    // taken is not replaced: the moved item takes the next free name. Refused: a source outside
    // the preset folder or reached through a link, a target inside the source.
    void moveBrowserItem (const juce::String& sourcePath, const juce::String& targetFolderPath);

    // The work after the file choosers: import a ".qvpreset" or ".zip" file into the Import
    // folder, export the chosen folder as a zip or the chosen preset into a folder. The result's
    // message says what went wrong; it is also shown in the action strip. An archive's import and
    // every export run as a job: the result then says only whether it started, and the job's
    // own result arrives in lastJobResult and the action strip when it ends.
    juce::Result importFile (const juce::File& chosen);
    juce::Result exportTo (const juce::File& folder);
    // The chooser's export: when the file it would write is already in the folder, the replace
    // window asks first and the export runs only on "Replace".
    void exportAfterAsking (const juce::File& folder);
    // The file an export into folder writes: the chosen folder's zip or the chosen preset's
    // copy; empty when nothing exportable is chosen.
    juce::File exportTarget (const juce::File& folder) const;

    // The import or export running now, if any (at most one), shown under the actions with its
    // progress. While it or a folder's deletion runs, the actions that change files are ignored.
    PresetJob* getJob() const noexcept { return job.get(); }
    bool isBusy() const;
    // Runs work as the browser's job under that name; done follows on the message thread.
    void startJob (const juce::String& name, PresetJob::Work work, std::function<void (const juce::Result&)> done);
    juce::Result lastJobResult { juce::Result::ok() };

    // Where both file choosers start: the desktop, or home when there is no desktop folder.
    static juce::File chooserStartFolder();

    // The clipboard the copy and paste actions use; the desktop's clipboard unless replaced.
    // Neither call may wait: copying returns at once, and the text asked for is handed to the
    // callback on the message thread, at once or when it arrives.
    struct Clipboard
    {
        std::function<void (const juce::String&)> copyText;
        std::function<void (std::function<void (const juce::String&)>)> requestText;
    };
    Clipboard clipboard;

    // The interface language as a lower-case code, handed on to the windows over it;
    // English captions are drawn larger. The environment's unless set.
    juce::String language = Platform::userInterfaceLanguage();

    // The last import or export failure, shown under the actions until the browser opens again.
    juce::String statusMessage;
    void selectByNames (const juce::StringArray& names);
    void selectFirstRow (int columnIndex);

    // Where Save writes and Import unpacks, both derived from the chosen row; and what Delete may
    // remove: the chosen row's path when it lies safely inside the preset folder, else nothing.
    // Save's folder is kept apart from the chosen row, so Delete never acts on it.
    juce::File getSaveTargetFolder() const;
    juce::File getImportTargetFolder() const;
    juce::File getDeleteTarget() const;

    //==============================================================================
    // The library. A rescan runs on a worker while the rows stay as they are; its result takes
    // their place on the message thread, and then runs `then`. A request while one runs asks
    // that one to stop and runs again after it; every `then` waits for the last.
    void rescanPresets (std::function<void()> then = {});
    // The rescan running now, if any: tests step it to its end as its timer would.
    PresetJob* getRescan() const noexcept { return rescanJob.get(); }
    // Whether a scan has landed since the browser was made: before that there are no rows.
    bool libraryReady() const noexcept { return hasLibrary; }
    // Keeps step for when the first scan lands; nothing when it has landed already.
    void whenLibraryReady (std::function<void()> step);
    static juce::ValueTree makeBrowserNode (const juce::String& name, const juce::String& path, int type, int index);
    std::pair<juce::String, int> presetInfoOfFile (const juce::File& file) const;
    bool restorePresetCache();
    void savePresetCache();
    static int countPresetFiles (const juce::File& root);
    void loadFavourites();
    void saveFavourites();
    void toggleFavourite (const juce::String& path);
    // The star outside the browser (the editor's preset bar): toggles the favourite and rebuilds
    // the columns, as a star in a row does, keeping the open folders, the chosen row and the
    // current preset.
    void toggleFavouriteAndRefresh (const juce::String& path);

    // A star's change reaches the favourites file on the writer's thread; this waits until
    // every change so far is there (tests), showing a failed write in the status line.
    bool waitForFavourites (int timeoutMs);

    // Reads the favourites file, applies change and writes the result back, all under the
    // library's lock; false (and a status message) when it could not be stored.
    bool updateFavourites (const std::function<void (juce::StringArray&)>& change);
    bool isFavourite (const juce::String& path) const;
    // The favourites row's children, read now (a click on the row shows the last rescan's).
    juce::ValueTree buildFavouritesNode();
    int findPresetIndex (const juce::String& fileName) const;

    //==============================================================================
    // Columns: count and element, each read under the column lock.
    int getNumColumns() const;
    // The icons each new column copies (parsed once, when the browser is made).
    const PresetIcons::ColumnIcons& getColumnIcons() const noexcept { return columnIcons; }
    qv_PresetManagerColumn* getColumn (int index) const;

    qv_AudioProcessor& processor;
    const juce::File rootFolder;
    juce::String snapshotState;
    juce::String snapshotPresetName;
    int snapshotPresetIndex = 0;
    // The current preset's file when the browser opened, so the restored index follows the file.
    juce::String snapshotPresetPath;
    bool isRevealing = false;

    juce::File favouritesFile;
    juce::StringArray favourites;
    juce::File presetCacheFile;
    // Handed to each rescan and taken back when it ends (empty while one runs).
    PresetLibraryScan::Cache presetCache;
    // The cache file's size and time when it was last read or written: a rescan reads it again
    // only when another browser replaced it meanwhile.
    SafeFile::Stamp presetCacheStamp;
    // How many preset files the last rescan read (the rest came from the cache).
    int presetFilesRead = 0;
    // Counts rescans, to tell the cache entries the running one found.
    int scanNumber = 0;
    juce::StringArray flatPresetList;

    juce::Typeface::Ptr regularTypeface, boldTypeface;
    float unit = 9.0f;

    const juce::Colour blackColour, darkColour, lightColour, greyColour, blueColour, tealColour;

    juce::Rectangle<float> area;
    juce::ValueTree presetTree;
    // The favourites row's children as the last rescan found them.
    juce::ValueTree favouritesTree;
    juce::String selectedPath;
    juce::File saveFolder;

    // The save, delete and download windows over the browser; each replaces the one before.
    std::unique_ptr<juce::Component> saveWindow, deleteWindow, downloadPanel;
    // The question before an export replaces a file.
    std::unique_ptr<juce::Component> replaceWindow;

    // What the delete window's "Do it!" runs on its target; empty means the file system's own
    // deletion. Tests hand in one that fails.
    std::function<bool (const juce::File&)> deleteOperation;
    // Where a factory download is written before it is checked and unpacked.
    juce::File downloadFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);

private:
    void openDeleteWindow();
    void openSaveWindow (const juce::File& targetFolder);
    void startFactoryDownload();
    void refreshProcessorList();
    void launchImportChooser();
    void launchExportChooser();
    void fitChooserWindow();
    void finishImport();
    void hideAtOnce();
    void setStatus (const juce::Result&);
    void paintJobProgress (juce::Graphics&, const PresetJob&) const;

    // Cancel and Escape: back to the state, name and preset the browser opened on.
    void restoreSnapshot();
    // Escape over an open save or delete window closes that window only; false when none is open.
    bool closeTopmostWindow();

    void removeColumnsRightOf (int columnIndex);
    void addColumn (const juce::ValueTree& node, int columnIndex);
    void fade (float alpha);
    void paintActionFace (juce::Graphics&, int action) const;
    void repaintTopLevel();

    ColumnFactory columnFactory;
    juce::CriticalSection columnLock;
    juce::OwnedArray<qv_PresetManagerColumn> columns;
    std::array<std::unique_ptr<juce::TextButton>, numActions> actionButtons;
    std::unique_ptr<juce::Drawable> copyIcon, pasteIcon;
    PresetIcons::ColumnIcons columnIcons;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<PresetJob> job;

    void startRescan();
    void finishRescan (const juce::Result&);
    void applyRescan (PresetLibraryScan&);
    // The running rescan's work (declared first: its job goes before it).
    std::unique_ptr<PresetLibraryScan> runningScan;
    std::unique_ptr<PresetJob> rescanJob;
    std::function<void (const juce::StringArray&, bool)> listHandOver (const juce::File& presetFolderAtRequest);
    bool rescanAgain = false;
    bool hasLibrary = false;
    std::vector<std::function<void()>> afterRescan, waitingForLibrary;
    ScanGate scanGate;
    // Shared with the rescans, which wait for it; retired when the browser goes.
    std::shared_ptr<FavouritesWriter> favouritesWriter;
    void showFavouritesProblem();
    juce::SharedResourcePointer<DesktopClipboard> desktopClipboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManager)
};
