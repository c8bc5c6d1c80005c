/*
 * Keeps the host's program list over a folder of preset files and loads presets into the
 * processor's state. The list of entries sits behind a spin lock, so host calls from any thread
 * see one whole list; the folder and the current preset name are shared pointers swapped
 * atomically. An entry's name is read from its file only when the host first asks for it. A load
 * parses the file, checks its root tag and applies the state, then records the program index and
 * tells the host.
 */
#include "plugin/qv_AudioProcessor.h"

#include "plugin/PresetScan.h"
#include "plugin/SafeXml.h"

// The name comes from the first PluginState child's PresetName, then from the root's preset-name
// attribute, then from the file name; an unreadable file gives the file name.
juce::String qv_AudioProcessor::presetNameOfFile (const juce::File& file)
{
    auto xml = SafeXml::parseFile (file);
    if (xml == nullptr)
        return file.getFileNameWithoutExtension();

    for (auto* child : xml->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("PluginState"))
        {
            const auto name = child->getStringAttribute ("PresetName");
            if (name.isNotEmpty())
                return name;
            // Only the first PluginState child counts; an empty name there falls through to the
            // root's attribute.
            break;
        }
    }

    const auto name = PresetScan::presetNameAttribute (*xml);
    return name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
}

void qv_AudioProcessor::setPresetFolder (const juce::File& folder)
{
    // Stored before the directory check, so a folder that does not exist yet is remembered and a
    // later refreshPresetList picks it up once it does.
    std::atomic_store (&presetFolder, std::make_shared<const juce::File> (folder));

    // A folder that is not a directory leaves the old list as it was.
    if (! folder.isDirectory())
        return;

    // The browser's walk and order, so a program index and a browser index name one file.
    setPresetFiles (PresetScan::collectPresetFiles (folder));
}

void qv_AudioProcessor::setPresetFiles (const juce::StringArray& fullPaths)
{
    // The entries are built outside the lock, so the lock is held only for the swap; every name
    // starts unread.
    juce::Array<PresetEntry> entries;
    entries.ensureStorageAllocated (fullPaths.size());
    for (const auto& path : fullPaths)
        entries.add ({ juce::File (path), {}, false });

    const juce::SpinLock::ScopedLockType lock (presetListLock);
    presetList.swapWith (entries);
}

bool qv_AudioProcessor::hasPresetFiles (const juce::StringArray& fullPaths) const
{
    const juce::SpinLock::ScopedLockType lock (presetListLock);
    // Order counts as well as paths: the same files in another order give false.
    if (presetList.size() != fullPaths.size())
        return false;
    for (int i = 0; i < fullPaths.size(); ++i)
        if (presetList.getReference (i).presetFile.getFullPathName() != fullPaths.getReference (i))
            return false;
    return true;
}

void qv_AudioProcessor::refreshPresetList()
{
    const auto folder = getPresetFolder();
    if (folder.isDirectory())
        setPresetFolder (folder);
}

juce::File qv_AudioProcessor::getPresetFolder() const
{
    return *std::atomic_load (&presetFolder);
}

juce::String qv_AudioProcessor::getCurrentPresetName() const
{
    return *std::atomic_load (&currentPresetName);
}

void qv_AudioProcessor::setCurrentPresetName (const juce::String& newName)
{
    std::atomic_store (&currentPresetName, std::make_shared<const juce::String> (newName));
}

int qv_AudioProcessor::getNumPrograms()
{
    const juce::SpinLock::ScopedLockType lock (presetListLock);
    // A host always sees at least one program, even with an empty list.
    return juce::jmax (1, presetList.size());
}

int qv_AudioProcessor::getCurrentProgram()
{
    const juce::SpinLock::ScopedLockType lock (presetListLock);
    // An index outside the list is clamped: after a load of an unlisted file stores -1, this
    // reports 0.
    return juce::jlimit (0, juce::jmax (presetList.size() - 1, 0), currentProgram);
}

const juce::String qv_AudioProcessor::getProgramName (int index)
{
    const juce::SpinLock::ScopedLockType lock (presetListLock);

    // An index out of range, including 0 on an empty list, gives the current preset name for the
    // one program reported.
    if (! juce::isPositiveAndBelow (index, presetList.size()))
        return getCurrentPresetName();

    auto& entry = presetList.getReference (index);
    if (! entry.nameRead)
    {
        // Read once and cached; nameRead keeps a name that fell back to the file name from being
        // read again.
        entry.cachedName = presetNameOfFile (entry.presetFile);
        entry.nameRead = true;
    }
    return entry.cachedName;
}

void qv_AudioProcessor::setCurrentProgram (int index)
{
    // The file is copied under the lock and parsed after it is released.
    juce::File file;
    {
        const juce::SpinLock::ScopedLockType lock (presetListLock);
        if (! juce::isPositiveAndBelow (index, presetList.size()))
            return;
        file = presetList.getReference (index).presetFile;
    }

    auto xml = SafeXml::parseFile (file);
    // An unreadable file or one with another root tag changes nothing, the current program
    // included.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateRootTag))
        return;

    applyStateXml (*xml);
    currentProgram = index;
    updateHostDisplay();

    if (auto* editor = getActiveEditor())
        editor->repaint();
}

juce::Result qv_AudioProcessor::loadPresetFile (const juce::File& file)
{
    const auto folder = getPresetFolder();
    // Only files PresetScan lists under the current folder are loaded; every failure returns its
    // message and leaves the state as it was.
    if (! PresetScan::isListedPreset (folder, file))
        return juce::Result::fail ("not a preset in the preset folder " + folder.getFullPathName() + ": " + file.getFullPathName());

    auto xml = SafeXml::parseFile (file);
    if (xml == nullptr)
        return juce::Result::fail ("the preset file cannot be read: " + file.getFullPathName());

    if (! xml->getTagName().equalsIgnoreCase (stateRootTag))
        return juce::Result::fail ("the file holds no state of this plug-in: " + file.getFullPathName());

    applyStateXml (*xml, 0);

    // A preset saved since the list was built is found after a rebuild.
    auto index = indexOfPresetFile (file);
    if (index < 0)
    {
        refreshPresetList();
        index = indexOfPresetFile (file);
    }

    // If the file is still not listed after the rebuild, this stores -1.
    currentProgram = index;
    updateHostDisplay();

    if (auto* editor = getActiveEditor())
        editor->repaint();

    return juce::Result::ok();
}

int qv_AudioProcessor::indexOfPresetFile (const juce::File& file)
{
    const juce::SpinLock::ScopedLockType lock (presetListLock);
    for (int i = 0; i < presetList.size(); ++i)
        if (presetList.getReference (i).presetFile == file)
            return i;
    return -1;
}
