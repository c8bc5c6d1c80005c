// The browser's windows: the delete confirmation, the save window and the factory download.
#include "presets/qv_PresetManager.h"

#include "presets/qv_PresetManagerDeleteWindow.h"
#include "presets/qv_PresetManagerDownloadPanel.h"
#include "presets/qv_PresetManagerSaveWindow.h"

void qv_PresetManager::openDeleteWindow()
{
    const auto target = getDeleteTarget();
    if (target == juce::File())
        return;

    // The open folders are taken just before the deletion and chosen again after the rebuild.
    auto openFolders = std::make_shared<juce::StringArray>();
    qv_PresetManagerDeleteWindow::Actions actions;
    actions.remove = deleteOperation;
    actions.aboutToRemove = [this, openFolders] { *openFolders = getSelectedNames(); };
    actions.removed = [this, openFolders]
    {
        rescanPresets ([this, openFolders]
        {
            resized();
            selectByNames (*openFolders);
            refreshProcessorList();
        });
    };

    deleteWindow.reset();
    auto window = std::make_unique<qv_PresetManagerDeleteWindow> (target.getFullPathName(), rootFolder, std::move (actions), boldTypeface);
    window->unit = unit;
    window->language = language;
    addAndMakeVisible (*window);
    window->setBounds (getLocalBounds());
    deleteWindow = std::move (window);
}

void qv_PresetManager::openSaveWindow (const juce::File& targetFolder)
{
    qv_PresetManagerSaveWindow::Actions actions;
    actions.save = [this] (const juce::File& file)
    {
        // Saving takes the file's name as the preset name; a save that fails leaves it as it was.
        const auto previousName = processor.getCurrentPresetName();
        const bool written = savePresetFile (file);
        if (! written)
            processor.setCurrentPresetName (previousName);
        return written;
    };
    actions.saved = [this] (const juce::File&)
    {
        rescanPresets ([this]
        {
            resized();
            revealCurrentPreset();
            repaint();
        });
        fadeOut();
    };
    actions.cancelled = [this]
    {
        juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
        setVisible (false);
        if (auto* top = getTopLevelComponent())
            top->repaint();
    };

    saveWindow.reset();
    auto window = std::make_unique<qv_PresetManagerSaveWindow> (rootFolder, processor.getCurrentPresetName(), std::move (actions));
    window->unit = unit;
    window->language = language;
    window->setFaces (regularTypeface, boldTypeface);
    window->setTargetFolder (targetFolder);
    addAndMakeVisible (*window);
    window->setBounds (getLocalBounds());
    window->focusName();
    saveWindow = std::move (window);
}

void qv_PresetManager::refreshProcessorList()
{
    // The rescan has handed the processor its list when its folder is this one; another folder
    // is walked again here.
    const auto folder = processor.getPresetFolder();
    if (folder != rootFolder && folder.isDirectory())
        processor.setPresetFolder (folder);
    processor.updateHostDisplay();
}

void qv_PresetManager::startFactoryDownload()
{
    // A second click while a download runs changes nothing.
    if (auto* running = dynamic_cast<qv_PresetManagerDownloadPanel*> (downloadPanel.get()); running != nullptr && running->isRunning())
        return;

    downloadPanel.reset();
    auto panel = std::make_unique<qv_PresetManagerDownloadPanel>();
    panel->unit = unit;
    const int r = juce::roundToInt (unit);
    addAndMakeVisible (*panel);
    panel->setBounds (30 * r, 15 * r, 40 * r, 15 * r);

    auto* shown = panel.get();
    panel->onFinished = [this, shown] (bool succeeded)
    {
        // A failure leaves the panel saying so and the action in place, to be tried again.
        if (! succeeded)
            return;

        removeChildComponent (shown);
        rootFolder.getChildFile ("User").createDirectory();
        processor.factoryContentMissing = false;
        rescanPresets ([this]
        {
            resized();
            refreshProcessorList();
            repaint();
        });
    };

    // The archive's name is unique, so two instances downloading at once never share a file.
    const qv_PresetManagerDownloadPanel::Options options { processor.factoryContentUrl, rootFolder,
                                                           downloadFolder.getChildFile ("Vellomar factory content " + juce::Uuid().toString() + ".zip") };
    panel->start (options);
    downloadPanel = std::move (panel);
}
