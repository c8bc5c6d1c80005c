// The browser's windows: the delete confirmation, the save window and the factory download.
#include "presets/qv_PresetManager.h"

void qv_PresetManager::openDeleteWindow() {}

void qv_PresetManager::openSaveWindow (const juce::File& targetFolder)
{
    juce::ignoreUnused (targetFolder);
}

void qv_PresetManager::startFactoryDownload() {}
