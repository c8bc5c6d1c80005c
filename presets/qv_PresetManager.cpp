#include "presets/qv_PresetManager.h"

#include "presets/BrowserPalette.h"
#include "presets/EmbeddedFaces.h"
#include "plugin/Favourites.h"
#include "plugin/Platform.h"
#include "plugin/PresetScan.h"
#include "plugin/SafeFile.h"
#include "plugin/SafeXml.h"
#include "presets/PresetArchive.h"
#include "presets/PresetIcons.h"
#include "presets/RetiredWorkers.h"
#include "presets/qv_PresetManagerColumn.h"
#include "presets/qv_PresetManagerDeleteWindow.h"
#include "presets/qv_PresetManagerReplaceWindow.h"

const juce::StringArray qv_PresetManager::presetNodeTypes { "Root", "Folder", "Preset", "Sample", "Favorites" };

const juce::StringArray qv_PresetManager::presetBrowserActions {
    "Copy To Clipboard", "Paste From Clipboard", "Import Preset / Zip", "Export Folder As Zip", "Delete Folder",
    "Save Preset", "Download Factory Content", "Cancel", "Close"
};

const juce::StringArray qv_PresetManager::presetBrowserActionHelp {
    "Copies current state of the plugin to the system clipboard.",
    "Paste contents of the system clipboard to the plugin.",
    "Opens a native file chooser to select a single preset, or a zip file containing presets. The zip will be unzipped to the current selected folder.",
    "Opens a native file chooser to select a destination, then exports currently selected folder (as a zip) or single preset.",
    "Deletes currently selected folder or preset.",
    "Saves current state of the plugin to the selected folder. You will get the opportunity to name the preset in the next step.",
    "Downloads the factory preset package and installs it to the appropriate location. (Approximately 280mb of data transfer)",
    "Restore the plugin to its state before the browser was opened and close."
};

namespace
{
enum Action
{
    copyAction = 0,
    pasteAction,
    importAction,
    exportAction,
    deleteAction,
    saveAction,
    downloadAction,
    cancelAction,
    closeAction
};

// Each action's bounds in layout units: x, y, width, height.
constexpr float actionBounds[qv_PresetManager::numActions][4] = {
    { 2.0f, 16.25f, 6.75f, 2.75f },  { 9.25f, 16.25f, 6.75f, 2.75f }, { 2.0f, 19.5f, 14.0f, 2.75f },
    { 2.0f, 22.75f, 14.0f, 2.75f },  { 2.0f, 13.0f, 14.0f, 2.75f },   { 2.0f, 9.75f, 14.0f, 2.75f },
    { 2.0f, 26.0f, 14.0f, 2.75f },   { 2.0f, 2.0f, 6.75f, 2.75f },    { 9.25f, 2.0f, 6.75f, 2.75f }
};

// The order the faces are drawn in.
constexpr int faceOrder[] = { saveAction, deleteAction, exportAction, importAction, downloadAction,
                              copyAction, pasteAction, cancelAction, closeAction };

juce::Rectangle<int> roundedRectangle (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
} // namespace

qv_PresetManager::qv_PresetManager (qv_AudioProcessor& processorToUse, const juce::File& presetRootFolder, ColumnFactory factory,
                                    ScanGate gate)
    : processor (processorToUse),
      rootFolder (presetRootFolder),
      blackColour (browserPalette::black),
      darkColour (browserPalette::dark),
      lightColour (browserPalette::light),
      greyColour (browserPalette::grey),
      blueColour (browserPalette::blue),
      tealColour (browserPalette::teal),
      columnFactory (std::move (factory)),
      scanGate (std::move (gate)),
      favouritesWriter (std::make_shared<FavouritesWriter> (presetRootFolder))
{
    // JUCE's own clipboard answers other programs only from the message loop, which a host may
    // be blocking while it asks, and reads by waiting on the message thread.
    clipboard.copyText = [this] (const juce::String& text) { desktopClipboard->copyText (text); };
    clipboard.requestText = [this] (std::function<void (const juce::String&)> done) { desktopClipboard->requestText (std::move (done)); };

    if (! columnFactory)
        columnFactory = [] (qv_PresetManager& owner, const juce::ValueTree& node, int index)
        { return std::make_unique<qv_PresetManagerColumn> (owner, node, index); };

    setWantsKeyboardFocus (true);

    regularTypeface = EmbeddedFaces::create (EmbeddedFaces::Weight::regular);
    boldTypeface = EmbeddedFaces::create (EmbeddedFaces::Weight::bold);

    copyIcon = PresetIcons::create (PresetIcons::Icon::copy);
    pasteIcon = PresetIcons::create (PresetIcons::Icon::paste);
    columnIcons = PresetIcons::createColumnIcons();

    // An import cut off half way (a crash, a killed host) leaves its hidden staging folder behind.
    PresetArchive::removeAbandonedStaging (rootFolder);

    favouritesFile = SafeFile::childOf (rootFolder, Favourites::fileName);

    for (int i = 0; i < numActions; ++i)
    {
        auto button = std::make_unique<juce::TextButton>();
        addAndMakeVisible (*button);
        button->setComponentID (juce::String (i));
        button->setName (presetBrowserActions[i]);
        button->setAlpha (0.0f);
        button->addListener (this);
        button->setTooltip (i < presetBrowserActionHelp.size() ? TRANS (presetBrowserActionHelp[i]) : juce::String());
        actionButtons[(size_t) i] = std::move (button);
    }

    // The first scan runs on the library's worker like every rescan: until it lands the action
    // strip shows its progress and the columns stay empty, and the host's window stays live.
    rescanPresets ([this]
    {
        resized();
        auto waiting = std::move (waitingForLibrary);
        waitingForLibrary.clear();
        for (auto& step : waiting)
            step();
        // The preset bar drew its name and star before there was a list: they may have changed.
        repaintTopLevel();
    });
}

qv_PresetManager::~qv_PresetManager()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    job.reset();  // stops the work and waits for it
    rescanJob.reset();
    runningScan.reset();
    // The last stars are written on another thread while the host goes on.
    RetiredWorkers::retire (std::move (favouritesWriter));
    afterRescan.clear();
    waitingForLibrary.clear();
    fileChooser.reset();
    downloadPanel.reset();
    replaceWindow.reset();
    deleteWindow.reset();
    saveWindow.reset();
    copyIcon.reset();
    pasteIcon.reset();
    for (auto it = actionButtons.rbegin(); it != actionButtons.rend(); ++it)
        it->reset();

    const juce::ScopedLock lock (columnLock);
    columns.clear();
}

//==============================================================================
void qv_PresetManager::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    unit = w * 0.01f;
    area = { 0.0f, 0.0f, w, h };
    const auto u = unit;

    const float c = (w - 18.0f * u) * 0.25f;
    {
        const juce::ScopedLock lock (columnLock);
        for (int k = 0; k < columns.size(); ++k)
        {
            auto* column = columns.getUnchecked (k);
            column->unit = u;
            const auto x = 18.0f * u + (float) k * c;
            column->setBounds (roundedRectangle (x + u, u, juce::jmax (0.0f, c - 2.0f * u), juce::jmax (0.0f, h - 2.0f * u)));
        }
    }

    for (int i = 0; i < numActions; ++i)
    {
        if (actionButtons[(size_t) i] == nullptr)
            continue;
        auto& button = *actionButtons[(size_t) i];
        if (i == downloadAction && ! processor.factoryContentMissing)
        {
            button.setBounds ({});
            continue;
        }
        const auto* b = actionBounds[i];
        button.setBounds (roundedRectangle (b[0] * u, b[1] * u, b[2] * u, b[3] * u));
    }
}

void qv_PresetManager::paint (juce::Graphics& g)
{
    const auto u = unit;
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (blackColour.brighter (0.1f));
    g.fillRect (area);

    g.setColour (greyColour.withAlpha (0.25f));
    g.drawLine (18.0f * u, 0.0f, 18.0f * u, h, 0.1f * u);

    const float c = (w - 18.0f * u) * 0.25f;
    g.setColour (greyColour.withAlpha (0.08f));
    for (int k = 1; k <= 3; ++k)
        g.drawLine (18.0f * u + (float) k * c, 0.0f, 18.0f * u + (float) k * c, h, 1.0f);

    const bool english = language == "en";
    g.setFont ((boldTypeface != nullptr ? juce::Font (boldTypeface) : juce::Font()).withHeight (english ? 1.25f * u : u));

    for (const int action : faceOrder)
        if (action != downloadAction || processor.factoryContentMissing)
            paintActionFace (g, action);

    if (job != nullptr || rescanJob != nullptr)
    {
        paintJobProgress (g, job != nullptr ? *job : *rescanJob);
    }
    else if (statusMessage.isNotEmpty())
    {
        g.setFont ((regularTypeface != nullptr ? juce::Font (regularTypeface) : juce::Font()).withHeight (u));
        g.setColour (lightColour);
        g.drawFittedText (statusMessage, juce::Rectangle<float> (2.0f * u, 29.0f * u, 14.0f * u, h - 30.0f * u).toNearestInt(),
                          juce::Justification::topLeft, 3, 1.0f);
    }
}

void qv_PresetManager::paintActionFace (juce::Graphics& g, int action) const
{
    const auto& button = *actionButtons[(size_t) action];
    const auto bounds = button.getBounds().toFloat();
    // Held down with the pointer over it: the button's own state, which it repaints on change.
    const bool pressed = button.isDown();
    const bool isIcon = action == copyAction || action == pasteAction;

    g.setColour (pressed ? (isIcon ? tealColour : blueColour) : darkColour);
    g.fillRoundedRectangle (bounds, 1.25f * unit);

    if (isIcon)
    {
        if (auto* icon = action == copyAction ? copyIcon.get() : pasteIcon.get())
        {
            const auto inner = bounds.reduced (juce::jmin (0.5f * unit, bounds.getWidth() * 0.5f), juce::jmin (0.5f * unit, bounds.getHeight() * 0.5f));
            icon->drawWithin (g, inner, juce::RectanglePlacement::centred, 1.0f);
        }
        return;
    }

    g.setColour (pressed ? lightColour : greyColour);
    g.drawText (TRANS (button.getName()), bounds, juce::Justification::centred, true);
}

bool qv_PresetManager::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const bool plain = ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown());

    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain)
    {
        // The topmost thing goes first: a window over the browser, then the browser itself.
        if (closeTopmostWindow())
            return true;
        restoreSnapshot();
        fade (0.0f);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey && plain)
    {
        fade (0.0f);
        return true;
    }

    return false;
}

void qv_PresetManager::buttonClicked (juce::Button* button)
{
    const auto id = button->getComponentID();
    if (id.isEmpty() || ! id.containsOnly ("0123456789"))
        return;
    const int action = id.getIntValue();
    // One file job at a time: the library must not change under a running one.
    if (isBusy() && (action == importAction || action == exportAction || action == deleteAction || action == saveAction
                     || action == downloadAction))
        return;
    if (action == copyAction)
    {
        if (clipboard.copyText)
            clipboard.copyText (getStateText());
        hideAtOnce();
    }
    else if (action == pasteAction)
    {
        hideAtOnce();
        repaintTopLevel();

        // The text may come from anywhere: it is parsed by the guarded parser, and the state
        // reader drops values that are not finite and clamps the rest to their ranges. It may
        // arrive later, from another program; a browser closed by then takes nothing.
        if (clipboard.requestText)
        {
            juce::Component::SafePointer<qv_PresetManager> safeThis (this);
            clipboard.requestText ([safeThis] (const juce::String& text)
                                   {
                                       if (safeThis == nullptr)
                                           return;
                                       safeThis->applyStateText (text);
                                       safeThis->repaintTopLevel();
                                   });
        }
    }
    else if (action == importAction)
    {
        launchImportChooser();
    }
    else if (action == exportAction)
    {
        launchExportChooser();
    }
    else if (action == deleteAction)
    {
        if (getDeleteTarget() != juce::File())
            openDeleteWindow();
    }
    else if (action == saveAction)
    {
        // Save's folder is its own: the chosen row stays what Delete acts on.
        saveFolder = getSaveTargetFolder();
        openSaveWindow (saveFolder);
    }
    else if (action == downloadAction)
    {
        if (processor.factoryContentMissing)
            startFactoryDownload();
    }
    else if (action == cancelAction)
    {
        restoreSnapshot();
        fade (0.0f);
    }
    else if (action == closeAction)
    {
        fade (0.0f);
    }
}

//==============================================================================
void qv_PresetManager::setFonts (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold)
{
    if (regular != regularTypeface)
        regularTypeface = regular;
    if (bold != boldTypeface)
        boldTypeface = bold;
}

void qv_PresetManager::fade (float alpha)
{
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds(), alpha, fadeMs, true, 1.0, 1.0);
}

void qv_PresetManager::fadeOut()
{
    fade (0.0f);
}

void qv_PresetManager::showBrowser (bool show)
{
    fade (show ? 1.0f : 0.0f);

    if (show)
    {
        statusMessage.clear();
        snapshotState = getStateText();
        snapshotPresetName = processor.getCurrentPresetName();
        snapshotPresetIndex = processor.currentProgram;
        snapshotPresetPath = getCurrentPresetPath();
        revealCurrentPreset();
        // Opened before the first scan has landed: the current preset is found once it has.
        whenLibraryReady ([this]
        {
            snapshotPresetPath = getCurrentPresetPath();
            revealCurrentPreset();
        });
    }
}

void qv_PresetManager::whenLibraryReady (std::function<void()> step)
{
    if (libraryReady())
        return;
    waitingForLibrary.push_back (std::move (step));
}

void qv_PresetManager::visibilityChanged()
{
    // The fade in draws a stand-in while the browser itself stays hidden, so the focus is taken
    // when the browser shows; without it Escape and Return went to the button clicked before.
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void qv_PresetManager::restoreSnapshot()
{
    if (snapshotState.isEmpty())
        return;

    // A preset deleted (or moved away) since the browser opened is not brought back as the
    // current one: what has been loaded since stays.
    if (snapshotPresetPath.isNotEmpty() && ! juce::File (snapshotPresetPath).existsAsFile())
        return;

    applyStateText (snapshotState);
    processor.setCurrentPresetName (snapshotPresetName);
    // Saves, moves and deletions renumber the list: the index follows the preset's file.
    processor.currentProgram = snapshotPresetPath.isNotEmpty() ? flatPresetList.indexOf (snapshotPresetPath) : snapshotPresetIndex;
    repaintTopLevel();
}

bool qv_PresetManager::closeTopmostWindow()
{
    for (int i = getNumChildComponents(); --i >= 0;)
    {
        auto* child = getChildComponent (i);
        if ((child == saveWindow.get() || child == deleteWindow.get() || child == replaceWindow.get()) && child->isVisible())
        {
            removeChildComponent (child);
            if (isShowing())
                grabKeyboardFocus();
            repaint();
            return true;
        }
    }
    return false;
}

void qv_PresetManager::stepPreset (bool forward)
{
    // An arrow pressed while the first scan runs steps once the list is there.
    if (! libraryReady())
        return waitingForLibrary.push_back ([this, forward] { stepPreset (forward); });

    const int n = flatPresetList.size();
    if (n == 0)
        return;

    // Wide arithmetic: the index is a plain int that nothing keeps away from its limits. A step
    // that would land outside the list wraps to its other end.
    const auto current = (juce::int64) processor.currentProgram;
    juce::int64 next = forward ? current + 1 : current - 1;
    if (forward && (next >= n || next < 0))
        next = 0;
    else if (! forward && (next < 0 || next >= n))
        next = n - 1;

    const int i = (int) next;
    processor.currentProgram = i;
    openPresetFile (juce::File (flatPresetList[i]));
    processor.updateHostDisplay();
}

juce::String qv_PresetManager::getCurrentPresetPath() const
{
    const int i = processor.currentProgram;
    return juce::isPositiveAndBelow (i, flatPresetList.size()) ? flatPresetList[i] : juce::String();
}

void qv_PresetManager::revealCurrentPreset()
{
    const int n = flatPresetList.size();
    const int i = processor.currentProgram;
    if (n == 0 || ! juce::isPositiveAndBelow (i, n))
        return;

    const juce::File preset (flatPresetList[i]);
    if (flatPresetList[i].isEmpty() || ! preset.existsAsFile())
        return;

    isRevealing = true;
    const auto parts = juce::StringArray::fromTokens (preset.getRelativePathFrom (rootFolder), juce::File::getSeparatorString(), "");

    // Columns are looked up by index each time: selecting a row can replace the columns to its
    // right, so no pointer to a column is kept across a selection.
    auto node = presetTree;
    for (int k = 0; k < parts.size() && k < getNumColumns(); ++k)
    {
        juce::ValueTree child;
        int row = -1;
        for (int r = 0; r < node.getNumChildren(); ++r)
        {
            const auto path = node.getChild (r).getProperty ("path").toString();
            if (path.isNotEmpty() && path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false) == parts[k])
            {
                child = node.getChild (r);
                row = r;
                break;
            }
        }
        if (! child.isValid())
            break;

        juce::ListBox* list = nullptr;
        {
            const juce::ScopedLock lock (columnLock);
            if (auto* column = columns[k])
                list = column->listBox.get();
        }
        if (list == nullptr)
            break;
        list->selectRow (row, false, true);

        if (k < parts.size() - 1)
        {
            node = child;
            if (getNumColumns() <= k + 1)
                browserItemSelected (child, k);
        }
    }

    isRevealing = false;
}

void qv_PresetManager::focusColumn (int columnIndex)
{
    juce::ListBox* list = nullptr;
    {
        const juce::ScopedLock lock (columnLock);
        if (auto* column = columns[columnIndex])
            list = column->listBox.get();
    }
    if (list != nullptr)
        list->grabKeyboardFocus();
}

int qv_PresetManager::getNumColumns() const
{
    const juce::ScopedLock lock (columnLock);
    return columns.size();
}

qv_PresetManagerColumn* qv_PresetManager::getColumn (int index) const
{
    const juce::ScopedLock lock (columnLock);
    return columns[index];
}

void qv_PresetManager::removeColumnsRightOf (int columnIndex)
{
    const juce::ScopedLock lock (columnLock);
    while (columns.size() > columnIndex + 1)
        columns.removeLast();
}

void qv_PresetManager::addColumn (const juce::ValueTree& node, int columnIndex)
{
    auto column = columnFactory (*this, node, columnIndex);
    if (column == nullptr)
        return;

    column->unit = unit;
    addAndMakeVisible (*column);
    const juce::ScopedLock lock (columnLock);
    columns.add (column.release());
}

void qv_PresetManager::repaintTopLevel()
{
    if (auto* top = getTopLevelComponent())
        top->repaint();
}

//==============================================================================
void qv_PresetManager::browserItemSelected (const juce::ValueTree& node, int columnIndex)
{
    selectedPath = node.getProperty ("path").toString();
    const int type = presetNodeTypes.indexOf (node.getType().toString());

    if (type == favouritesNode || (type == folderNode && columnIndex < maximumColumns - 1))
    {
        // The favourites' rows come from the last rescan: reading them here would cost a frame.
        const auto shown = type == favouritesNode ? favouritesTree : node;
        removeColumnsRightOf (columnIndex);
        addColumn (shown, columnIndex + 1);
        {
            const juce::ScopedLock lock (columnLock);
            for (auto* column : columns)
                column->listBox->updateContent();
        }
        resized();
    }
    else if (type == folderNode)
    {
        removeColumnsRightOf (columnIndex);
        resized();
    }
    else
    {
        removeColumnsRightOf (columnIndex);
        resized();
        if (! isRevealing)
        {
            openPresetFile (juce::File (selectedPath));
            int index = (int) node.getProperty ("index", -1);
            if (index < 0)
                index = findPresetIndex (juce::File (selectedPath).getFileName());
            processor.currentProgram = index;
            processor.updateHostDisplay();
            repaintTopLevel();
        }
    }

    const bool folderRow = type == folderNode || type == favouritesNode;
    if (auto& exportButton = actionButtons[(size_t) exportAction])
        exportButton->setName (TRANS (folderRow ? "Export Folder As Zip" : "Export Single Preset"));
    if (auto& deleteButton = actionButtons[(size_t) deleteAction])
        deleteButton->setName (TRANS (folderRow ? "Delete Folder" : "Delete Preset"));
    repaint();
}

void qv_PresetManager::openPresetFile (const juce::File& file)
{
    // Read through the guarded parser, and only a preset the folder's rows would list: a pipe
    // named like a preset would block the message thread, and a favourite reached through a
    // linked folder, a hidden one or one deeper than the rows would load from wherever it points.
    auto xml = PresetScan::isListedPreset (rootFolder, file) ? SafeXml::parseFile (file) : nullptr;
    if (xml != nullptr)
        processor.applyStateXml (*xml);
    else
        processor.setCurrentPresetName ("Error Loading Preset");
}

void qv_PresetManager::applyStateText (const juce::String& text)
{
    if (auto xml = SafeXml::parse (text))
        processor.applyStateXml (*xml);
}

juce::String qv_PresetManager::getStateText() const
{
    juce::XmlElement element (processor.stateRootTag);
    processor.writeStateXml (element);
    return SafeXml::toDocumentText (element);
}

bool qv_PresetManager::savePresetFile (const juce::File& file)
{
    // The name is the file name without its extension; a leading dot is part of the name.
    auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    if (dot > 0)
        name = name.substring (0, dot);
    processor.setCurrentPresetName (name);

    juce::XmlElement element (processor.stateRootTag);
    processor.writeStateXml (element);

    // Only inside the library, through no link, over nothing but a preset file; written beside the
    // target, then moved over it, so a failed write never leaves half a preset.
    if (! SafeFile::isSafelyInside (rootFolder, file) || ! file.getParentDirectory().isDirectory())
        return false;
    if (SafeFile::replaceWithText (file, SafeXml::toDocumentText (element)).failed())
        return false;

    // The processor's list follows the new file: through a rescan on a worker when its folder is
    // this one (a walk of the whole folder here would hold the message thread).
    const auto presetFolder = processor.getPresetFolder();
    if (presetFolder == rootFolder)
        rescanPresets();
    else if (presetFolder.isDirectory())
        processor.setPresetFolder (presetFolder);
    processor.updateHostDisplay();
    return true;
}

juce::StringArray qv_PresetManager::getSelectedNames() const
{
    juce::StringArray names;
    const juce::ScopedLock lock (columnLock);
    for (auto* column : columns)
    {
        const auto name = column->getSelectedRowName();
        if (name.isNotEmpty())
            names.add (name);
    }
    return names;
}

void qv_PresetManager::selectByNames (const juce::StringArray& names)
{
    if (names.isEmpty() || getNumColumns() == 0)
        return;

    auto node = presetTree;
    for (int k = 0; k < getNumColumns() && k < names.size(); ++k)
    {
        int found = -1;
        for (int i = 0; i < node.getNumChildren(); ++i)
        {
            const auto child = node.getChild (i);
            const int type = presetNodeTypes.indexOf (child.getType().toString());
            if ((type == folderNode || type == favouritesNode) && child.getProperty ("name").toString() == names[k])
            {
                found = i;
                break;
            }
        }
        if (found < 0)
            continue;

        // The column is looked up afresh: choosing a row replaces the columns right of it.
        auto* column = getColumn (k);
        if (column == nullptr || found >= column->getNumRows())
            continue;
        const auto child = node.getChild (found);
        column->selectRowAndOpen (found);
        node = child;
    }
}

void qv_PresetManager::selectFirstRow (int columnIndex)
{
    if (auto* column = getColumn (columnIndex))
        column->listBox->selectRow (0, false, true);
}

juce::File qv_PresetManager::getSaveTargetFolder() const
{
    if (selectedPath.isEmpty())
        return rootFolder;
    const juce::File selected (selectedPath);
    return selected.existsAsFile() ? selected.getParentDirectory() : selected;
}

juce::File qv_PresetManager::getImportTargetFolder() const
{
    if (selectedPath.isEmpty())
        return rootFolder;
    const juce::File selected (selectedPath);
    return selected.isDirectory() ? selected : selected.getParentDirectory();
}

juce::File qv_PresetManager::getDeleteTarget() const
{
    if (selectedPath.isEmpty() || ! juce::File::isAbsolutePath (selectedPath))
        return {};
    const juce::File selected (selectedPath);
    return selected.exists() && SafeFile::isSafelyInside (rootFolder, selected) ? selected : juce::File();
}

void qv_PresetManager::moveBrowserItem (const juce::String& sourcePath, const juce::String& targetFolderPath)
{
    if (! juce::File::isAbsolutePath (sourcePath) || ! juce::File::isAbsolutePath (targetFolderPath))
        return;
    const juce::File source (sourcePath), target (targetFolderPath);
    if (! source.exists() || ! target.isDirectory())
        return;

    if (! SafeFile::isSafelyInside (rootFolder, source))
        return;
    if (target != rootFolder && ! SafeFile::isSafelyInside (rootFolder, target))
        return;
    if (target == source || target.isAChildOf (source) || source.getParentDirectory() == target)
        return;
    if (isBusy())
        return;

    const auto destination = PresetArchive::nextFreeName (SafeFile::childOf (target, source.getFileName()));
    const auto names = getSelectedNames();
    if (! SafeFile::moveWithoutReplacing (rootFolder, source, destination))
        return;

    rescanPresets ([this, names]
    {
        resized();
        selectByNames (names);
        // The rescan has handed the processor its list when the folders are one.
        if (processor.getPresetFolder() != rootFolder)
            processor.refreshPresetList();
        processor.updateHostDisplay();
    });
}

//==============================================================================
void qv_PresetManager::hideAtOnce()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    setVisible (false);
}

void qv_PresetManager::setStatus (const juce::Result& result)
{
    statusMessage = result.failed() ? TRANS (result.getErrorMessage()) : juce::String();
    repaint();
}

juce::File qv_PresetManager::chooserStartFolder()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return desktop.isDirectory() ? desktop : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void qv_PresetManager::launchImportChooser()
{
    // No parent: without a desktop chooser JUCE's own opens, and as a child of the browser it
    // would be cut to the editor's size.
    fileChooser = std::make_unique<juce::FileChooser> (TRANS ("Import Preset Or Zip..."), chooserStartFolder(), "*", true, false, nullptr);
    juce::Component::SafePointer<qv_PresetManager> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis == nullptr)
                                      return;
                                  const auto chosen = chooser.getResult();
                                  if (chosen == juce::File())
                                      safeThis->finishImport();
                                  else
                                      safeThis->importFile (chosen);
                              });
    fitChooserWindow();
}

void qv_PresetManager::fitChooserWindow()
{
    // JUCE's own chooser, used when the desktop offers none, is the modal component now: a
    // window of its own, given a size that fits the screen the editor is on, so its Open and
    // Cancel buttons are always in view. (Its peer is kept: a new one would end the modal state.)
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    if (dialog == nullptr || dialog->getParentComponent() != nullptr)
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return;

    const auto screen = display->userArea;
    const auto room = screen.reduced (juce::jmin (32, screen.getWidth() / 20), juce::jmin (32, screen.getHeight() / 20));
    dialog->setResizeLimits (juce::jmin (chooserMinimumSize, room.getWidth()), juce::jmin (chooserMinimumSize, room.getHeight()),
                             room.getWidth(), room.getHeight());
    dialog->setBounds (room.withSizeKeepingCentre (juce::jmin (chooserWidth, room.getWidth()), juce::jmin (chooserHeight, room.getHeight())));
    dialog->toFront (true);
}

void qv_PresetManager::launchExportChooser()
{
    fileChooser = std::make_unique<juce::FileChooser> (TRANS ("Export to..."), chooserStartFolder(), "", true, false, nullptr);
    juce::Component::SafePointer<qv_PresetManager> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();
                                  if (safeThis != nullptr && chosen != juce::File())
                                      safeThis->exportAfterAsking (chosen);
                              });
    fitChooserWindow();
}

void qv_PresetManager::finishImport()
{
    // The rebuild starts from the top column: the folders open before stay open, cancelled or not.
    const auto names = getSelectedNames();
    rescanPresets ([this, names]
    {
        resized();
        selectByNames (names);
        repaintTopLevel();
    });
}

juce::Result qv_PresetManager::importFile (const juce::File& chosen)
{
    auto result = juce::Result::fail ("Only .qvpreset and .zip files can be imported.");
    const auto fileName = chosen.getFileName();
    const int dot = fileName.lastIndexOfChar ('.');
    const auto extension = dot >= 0 ? fileName.substring (dot) : juce::String();
    const auto target = getImportTargetFolder();
    const bool targetInside = target == rootFolder || SafeFile::isSafelyInside (rootFolder, target);

    if (extension == ".zip" || extension == ".ZIP")
    {
        // The new folder is named after the archive; a name that is taken gets the next free one.
        const auto name = fileName.substring (0, dot);
        if (name.isEmpty() || name == "." || name == "..")
            result = juce::Result::fail ("The archive's name cannot name a folder.");
        else if (! targetInside)
            result = juce::Result::fail ("The destination lies outside the preset folder.");
        else
        {
            PresetArchive::UnpackOptions options;
            options.protectedNames = { Favourites::fileName, "preset_info.xml" };
            options.collision = PresetArchive::Collision::keepBoth;
            const auto destination = PresetArchive::nextFreeName (SafeFile::childOf (target, name));
            const auto root = rootFolder;
            startJob (TRANS ("Importing"),
                      [chosen, root, destination, options] (PresetJob::Context& context)
                      { return PresetArchive::unpack (chosen, root, destination, options, &context); },
                      [this] (const juce::Result& done)
                      {
                          setStatus (done);
                          finishImport();
                      });
            return juce::Result::ok();
        }
    }
    else if (extension == ".qvpreset")
    {
        if (! targetInside || ! SafeFile::isRealFolder (target))
            result = juce::Result::fail ("The destination lies outside the preset folder.");
        else
        {
            // Read and parsed on the worker (a preset may hold up to a megabyte); the processor
            // then takes its state here, and a new file is written from it beside any preset of
            // that name.
            auto parsed = std::make_shared<std::unique_ptr<juce::XmlElement>>();
            const auto rootTag = processor.stateRootTag;
            startJob (TRANS ("Importing"),
                      [chosen, parsed, rootTag] (PresetJob::Context&)
                      {
                          auto xml = SafeXml::parseFile (chosen, SafeFile::Links::follow);
                          if (xml == nullptr || xml->getTagName() != rootTag)
                              return juce::Result::fail ("The file is not a preset.");
                          *parsed = std::move (xml);
                          return juce::Result::ok();
                      },
                      [this, parsed, target, fileName] (const juce::Result& done)
                      {
                          auto outcome = done;
                          if (done.wasOk() && *parsed != nullptr)
                          {
                              processor.applyStateXml (**parsed);
                              outcome = savePresetFile (PresetArchive::nextFreeName (SafeFile::childOf (target, fileName)))
                                            ? juce::Result::ok()
                                            : juce::Result::fail ("The preset could not be written.");
                          }
                          lastJobResult = outcome;
                          setStatus (outcome);
                          finishImport();
                      });
            return juce::Result::ok();
        }
    }

    setStatus (result);
    finishImport();
    return result;
}

juce::File qv_PresetManager::exportTarget (const juce::File& folder) const
{
    const auto selected = juce::File::isAbsolutePath (selectedPath) ? juce::File (selectedPath) : juce::File();
    if (selected == juce::File() || ! SafeFile::isSafelyInside (rootFolder, selected))
        return {};
    if (SafeFile::isRealFolder (selected))
        return SafeFile::childOf (folder, selected.getFileName() + ".zip");
    return SafeFile::isRegularFile (selected) ? SafeFile::childOf (folder, selected.getFileName()) : juce::File();
}

void qv_PresetManager::exportAfterAsking (const juce::File& folder)
{
    const auto target = exportTarget (folder);
    if (target == juce::File() || SafeFile::isMissing (target))
    {
        exportTo (folder);
        return;
    }

    juce::Component::SafePointer<qv_PresetManager> safeThis (this);
    replaceWindow.reset();
    auto window = std::make_unique<qv_PresetManagerReplaceWindow> (target, [safeThis, folder]
    {
        if (safeThis != nullptr)
            safeThis->exportTo (folder);
    }, boldTypeface);
    window->unit = unit;
    window->language = language;
    addAndMakeVisible (*window);
    window->setBounds (getLocalBounds());
    replaceWindow = std::move (window);
}

juce::Result qv_PresetManager::exportTo (const juce::File& folder)
{
    auto result = juce::Result::fail ("Choose a preset or a folder to export.");
    const auto selected = juce::File::isAbsolutePath (selectedPath) ? juce::File (selectedPath) : juce::File();

    if (! folder.isDirectory())
        result = juce::Result::fail ("The export folder is missing.");
    else if (selected != juce::File() && SafeFile::isSafelyInside (rootFolder, selected))
    {
        PresetJob::Work work;
        if (SafeFile::isRealFolder (selected))
        {
            // As deep as the browser lists below this folder.
            const auto level = juce::StringArray::fromTokens (selected.getRelativePathFrom (rootFolder), "/", "").size();
            const auto depth = juce::jmax (0, PresetScan::presetDepth - level);
            const auto target = SafeFile::childOf (folder, selected.getFileName() + ".zip");
            work = [selected, target, depth] (PresetJob::Context& context)
            { return PresetArchive::writeFolderArchive (selected, target, depth, &context); };
        }
        else if (SafeFile::isRegularFile (selected))
        {
            const auto target = SafeFile::childOf (folder, selected.getFileName());
            work = [selected, target] (PresetJob::Context&)
            {
                // Copied beside the target first, then moved over it.
                juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
                return ! target.isDirectory() && selected.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary()
                           ? juce::Result::ok()
                           : juce::Result::fail ("The preset could not be exported.");
            };
        }
        if (work)
        {
            startJob (TRANS ("Exporting"), std::move (work), [this] (const juce::Result& done) { setStatus (done); });
            return juce::Result::ok();
        }
    }

    setStatus (result);
    return result;
}

//==============================================================================
bool qv_PresetManager::isBusy() const
{
    if (job != nullptr)
        return true;
    if (auto* window = dynamic_cast<qv_PresetManagerDeleteWindow*> (deleteWindow.get()); window != nullptr && window->isDeleting())
        return true;
    return false;
}

void qv_PresetManager::startJob (const juce::String& name, PresetJob::Work work, std::function<void (const juce::Result&)> done)
{
    statusMessage.clear();
    job = std::make_unique<PresetJob> (name, std::move (work));
    job->onProgress = [this] (float) { repaint(); };
    job->onFinished = [this, done] (const juce::Result& result)
    {
        // The job goes first (its work has ended), so the completion sees an idle browser.
        job.reset();
        lastJobResult = result;
        if (done)
            done (result);
        repaint();
    };
    job->start();
    repaint();
}

void qv_PresetManager::paintJobProgress (juce::Graphics& g, const PresetJob& shown) const
{
    // The download panel's look, small, in the place of the status line.
    const auto u = unit;
    const auto fraction = shown.getProgress();
    g.setFont ((regularTypeface != nullptr ? juce::Font (regularTypeface) : juce::Font()).withHeight (u));
    g.setColour (greyColour);
    g.drawText (shown.getName() + "  " + juce::String (juce::roundToInt (fraction * 100.0f)) + "%",
                juce::Rectangle<float> (2.0f * u, 29.0f * u, 14.0f * u, 1.5f * u), juce::Justification::centredLeft, true);
    const auto y = 31.25f * u;
    g.setColour (blueColour.withAlpha ((juce::uint8) 0x40));
    g.drawLine (2.0f * u, y, 16.0f * u, y, 0.2f * u);
    g.setColour (blueColour);
    g.drawLine (2.0f * u, y, 2.0f * u + 14.0f * u * fraction, y, 0.2f * u);
}
