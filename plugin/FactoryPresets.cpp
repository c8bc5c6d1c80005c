#include "plugin/FactoryPresets.h"

#include "plugin/FileLock.h"
#include "plugin/SafeFile.h"

#include "VellomarResources.h"

namespace FactoryPresets
{
namespace
{

bool isDebris (const juce::StringArray& parts)
{
    for (const auto& part : parts)
        if (part == "__MACOSX" || part.startsWithChar ('.'))
            return true;
    return false;
}

// Makes each missing folder from root down to folder; false when a part is anything but a real
// folder (a link is never gone through).
bool makeFolders (const juce::File& root, const juce::File& folder)
{
    if (folder == root)
        return true;
    if (! SafeFile::isSafelyInside (root, folder) || ! makeFolders (root, folder.getParentDirectory()))
        return false;
    if (SafeFile::isMissing (folder))
        folder.createDirectory();
    return SafeFile::isRealFolder (folder);
}
} // namespace

bool unpackArchive (const juce::File& presetRoot)
{
    if (! presetRoot.createDirectory() || ! presetRoot.isDirectory())
        return false;

    juce::MemoryInputStream stream (VellomarResources::presetsZip, VellomarResources::presetsZipSize, false);
    juce::ZipFile zip (stream);

    // Each file is written beside its place and moved in without replacing anything, so a reader
    // (or another instance installing at the same moment) never sees half a file and two
    // installs never write into one. A file that is already there is the user's (an edited
    // factory preset, their own Default) and stays; so does a link, a pipe or a folder there.
    bool allWritten = zip.getNumEntries() > 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            return false;

        const auto name = entry->filename.replaceCharacter ('\\', '/');
        const auto parts = juce::StringArray::fromTokens (name, "/", "");
        if (parts.isEmpty() || isDebris (parts))
            continue;

        const auto target = SafeFile::descendantOf (presetRoot, name.trimCharactersAtEnd ("/"));
        if (target == juce::File() || ! SafeFile::isSafelyInside (presetRoot, target))
        {
            allWritten = false;
            continue;
        }

        if (name.endsWithChar ('/'))
        {
            allWritten = makeFolders (presetRoot, target) && allWritten;
            continue;
        }

        if (! makeFolders (presetRoot, target.getParentDirectory()))
        {
            allWritten = false;
            continue;
        }
        if (! SafeFile::isMissing (target))
            continue;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        juce::MemoryBlock data;
        if (in == nullptr || in->readIntoMemoryBlock (data) != (size_t) entry->uncompressedSize)
            return false;
        if (! SafeFile::createWithData (presetRoot, target, data.getData(), data.getSize()) && SafeFile::isMissing (target))
            allWritten = false;
    }

    return allWritten;
}

void installIfMissing (const juce::File& presetRoot)
{
    if (presetRoot == juce::File())
        return;

    // Only a real file or folder at the marker counts as installed; a dangling link there does
    // not, and the install then leaves that link alone.
    const auto marker = SafeFile::descendantOf (presetRoot, markerPreset);
    const auto markerKind = SafeFile::kindOf (marker);
    const bool installed = markerKind == SafeFile::Kind::file || markerKind == SafeFile::Kind::folder;

    const auto misspelt = SafeFile::descendantOf (presetRoot, "Factory/00 - Disintigration Loop.qvpreset");
    const bool misspeltThere = SafeFile::isSafelyInside (presetRoot, misspelt) && SafeFile::isRegularFile (misspelt);
    if (installed && ! misspeltThere)
        return;

    presetRoot.createDirectory();
    // Every instance and the host's preset crawl, in any process, install under this lock.
    const FileLock lock (SafeFile::childOf (presetRoot, FileLock::libraryLockName), FileLock::libraryLockWaitMilliseconds);

    // Looked at again under the lock: another instance may have installed meanwhile.
    const auto kindNow = SafeFile::kindOf (marker);
    if (kindNow != SafeFile::Kind::file && kindNow != SafeFile::Kind::folder)
    {
        unpackArchive (presetRoot);

        // Debris of older installs; the archive's own is never written. Only a real folder inside
        // the root, and links inside it are removed, never followed.
        const auto debris = SafeFile::childOf (presetRoot, "__MACOSX");
        if (SafeFile::isRealFolder (debris))
            debris.deleteRecursively (false);
    }

    // A misspelt duplicate of the marker from older installs: a file, never through a link.
    if (SafeFile::isSafelyInside (presetRoot, misspelt) && SafeFile::isRegularFile (misspelt))
        misspelt.deleteFile();
}
} // namespace FactoryPresets
