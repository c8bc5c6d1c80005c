#include "presets/PresetArchive.h"

#include "plugin/PresetScan.h"
#include "plugin/SafeFile.h"

#include <cstring>
#include <sys/stat.h>

namespace
{
struct VettedEntry
{
    int index = 0;
    juce::String relativePath;  // parts joined by '/', no trailing '/'
    bool isFolder = false;
    juce::int64 size = 0;
};

// The unix file type in the upper half of a zip entry's external attributes (0 when the archive
// was not made on a unix system).
constexpr juce::uint32 typeMask = 0170000, linkType = 0120000, folderType = 0040000, fileType = 0100000;

bool isLink (const juce::File& file)
{
    return SafeFile::isLink (file);
}

// The archive the user chose may be reached through a link; it must end at a regular file (a pipe
// would block the message thread).
bool statRegularFile (const juce::File& file, juce::int64& size)
{
    return SafeFile::endsAtRegularFile (file, &size);
}

bool hasDriveLetter (const juce::String& part)
{
    return part.length() >= 2 && part[1] == ':' && juce::CharacterFunctions::isLetter (part[0]);
}

// Why the entry name is hostile, or empty when it is not. Both separators count as separators:
// archives made on Windows use '\'.
juce::String checkEntryName (const juce::String& rawName, juce::StringArray& parts, bool& isFolder)
{
    if (rawName.isEmpty())
        return "an entry has no name";

    for (auto c : rawName)
        if (c < 0x20 || c == 0x7f)
            return "an entry name holds a control character";

    auto name = rawName.replaceCharacter ('\\', '/');
    if (name.startsWithChar ('/'))
        return "an entry has an absolute path";

    isFolder = name.endsWithChar ('/');
    if (isFolder)
        name = name.dropLastCharacters (1);

    parts = juce::StringArray::fromTokens (name, "/", "");
    if (parts.isEmpty())
        return "an entry has no name";
    if (hasDriveLetter (parts[0]))
        return "an entry names a drive";

    for (const auto& part : parts)
    {
        if (part.isEmpty())
            return "an entry has an empty path part";
        if (part == "." || part == "..")
            return "an entry points outside its folder";
    }
    return {};
}

const char* const stagingPrefix = ".unpacking-";

// The staging name unpack makes: the prefix and a Uuid's 32 lower-case hex digits.
bool isStagingName (const juce::String& name)
{
    if (! name.startsWith (stagingPrefix))
        return false;
    const auto id = name.substring ((int) std::strlen (stagingPrefix));
    return id.length() == 32 && id.containsOnly ("0123456789abcdef");
}

bool isDebris (const juce::StringArray& parts)
{
    for (const auto& part : parts)
        if (part == "__MACOSX" || part.startsWithChar ('.'))
            return true;
    return false;
}

// Copies the entry's bytes into a file that must not exist yet, refusing more bytes than the
// entry declared, fewer, or more than the archive's allowance overall.
juce::Result streamEntry (juce::ZipFile& zip, const VettedEntry& entry, const juce::File& target, juce::int64& total, juce::int64 limit)
{
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (entry.index));
    if (in == nullptr)
        return juce::Result::fail ("The archive is damaged.");

    juce::FileOutputStream out (target, 16384);
    if (! out.openedOk())
        return juce::Result::fail ("A file could not be written in the preset folder.");

    juce::HeapBlock<char> buffer (16384);
    juce::int64 written = 0;
    for (;;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) 16384, entry.size + 1 - written);
        if (wanted <= 0)
            break;
        const int n = in->read (buffer, wanted);
        if (n <= 0)
            break;
        written += n;
        total += n;
        if (written > entry.size || total > limit)
            return juce::Result::fail ("The archive unpacks to more than it declares.");
        if (! out.write (buffer, (size_t) n))
            return juce::Result::fail ("A file could not be written in the preset folder.");
    }

    if (written != entry.size)
        return juce::Result::fail ("The archive is damaged.");

    out.flush();
    if (out.getStatus().failed())
        return juce::Result::fail ("A file could not be written in the preset folder.");
    return juce::Result::ok();
}

// Moves one staged item into folder without replacing anything there. Names are joined as plain
// components ("~" is a name, not a home folder) and every destination is checked to lie inside
// the root through no link just before the move.
void moveIntoPlace (const juce::File& root, const juce::File& item, const juce::File& folder, PresetArchive::Collision collision)
{
    const auto destination = SafeFile::childOf (folder, item.getFileName());
    if (destination == juce::File() || (folder != root && ! SafeFile::isSafelyInside (root, folder)))
        return;

    if (SafeFile::isMissing (destination))
    {
        SafeFile::moveWithoutReplacing (root, item, destination);
        return;
    }

    if (collision == PresetArchive::Collision::keepBoth)
    {
        SafeFile::moveWithoutReplacing (root, item, PresetArchive::nextFreeName (destination));
        return;
    }

    if (! SafeFile::isRealFolder (item) || ! SafeFile::isRealFolder (destination))
        return;

    // Listed first, then moved: the listing is not read while entries leave it.
    juce::Array<juce::File> children;
    for (const auto& child : juce::RangedDirectoryIterator (item, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        children.add (child.getFile());
    for (const auto& child : children)
        moveIntoPlace (root, child, destination, collision);
}
} // namespace

//==============================================================================
bool PresetArchive::endsAtRegularFile (const juce::File& file)
{
    juce::int64 size = 0;
    return statRegularFile (file, size);
}

juce::File PresetArchive::nextFreeName (const juce::File& wanted)
{
    auto isTaken = [] (const juce::File& f) { return f.exists() || isLink (f); };
    if (! isTaken (wanted))
        return wanted;

    const auto parent = wanted.getParentDirectory();
    const bool folder = wanted.isDirectory();
    const auto stem = folder ? wanted.getFileName() : wanted.getFileNameWithoutExtension();
    const auto extension = folder ? juce::String() : wanted.getFileExtension();

    for (int n = 2;; ++n)
    {
        const auto candidate = SafeFile::childOf (parent, stem + " " + juce::String (n) + extension);
        if (candidate == juce::File())
            return {};
        if (! isTaken (candidate))
            return candidate;
    }
}

//==============================================================================
juce::Result PresetArchive::unpack (const juce::File& zipFile, const juce::File& presetRoot,
                                    const juce::File& destinationFolder, const UnpackOptions& options)
{
    if (! presetRoot.isDirectory())
        return juce::Result::fail ("The preset folder is missing.");
    if (destinationFolder != presetRoot && ! SafeFile::isSafelyInside (presetRoot, destinationFolder))
        return juce::Result::fail ("The destination lies outside the preset folder.");
    if (destinationFolder.exists() && destinationFolder != presetRoot && ! SafeFile::isRealFolder (destinationFolder))
        return juce::Result::fail ("The destination is not a folder.");

    juce::int64 archiveBytes = 0;
    if (! statRegularFile (zipFile, archiveBytes))
        return juce::Result::fail ("The archive could not be read.");
    const auto limit = options.maximumUnpackedBytes;
    if (archiveBytes > limit + archiveOverheadBytes)
        return juce::Result::fail ("The archive is too large.");

    juce::ZipFile zip (zipFile);
    const int numEntries = zip.getNumEntries();
    if (numEntries == 0)
        return juce::Result::fail ("The file is not a zip archive, or it is empty.");
    if (numEntries > maximumEntries)
        return juce::Result::fail ("The archive holds too many entries.");

    // Vet everything before writing anything.
    const bool atRoot = destinationFolder == presetRoot;
    juce::Array<VettedEntry> kept;
    juce::int64 declared = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            return juce::Result::fail ("The archive is damaged.");

        juce::StringArray parts;
        bool isFolder = false;
        const auto problem = checkEntryName (entry->filename, parts, isFolder);
        if (problem.isNotEmpty())
            return juce::Result::fail ("The archive was refused: " + problem + ".");

        const auto type = (entry->externalFileAttributes >> 16) & typeMask;
        if (entry->isSymbolicLink || type == linkType)
            return juce::Result::fail ("The archive was refused: it holds a link.");
        if (type != 0 && type != fileType && type != folderType)
            return juce::Result::fail ("The archive was refused: it holds a special file.");
        if (type == folderType)
            isFolder = true;

        if (entry->uncompressedSize < 0 || entry->uncompressedSize > limit)
            return juce::Result::fail ("The archive unpacks to more than " + juce::String (limit / (1024 * 1024)) + " MB" + ".");

        if (isDebris (parts))
            continue;
        if (! isFolder && ! PresetScan::hasPresetExtension (juce::File ("/" + parts[parts.size() - 1])))
            continue;
        if (atRoot && options.protectedNames.contains (parts[0], true))
            continue;
        if (options.requiredTopFolder.isNotEmpty() && (parts[0] != options.requiredTopFolder || (! isFolder && parts.size() < 2)))
            return juce::Result::fail ("The archive holds entries outside \"" + options.requiredTopFolder + "\".");

        declared += isFolder ? 0 : entry->uncompressedSize;
        if (declared > limit)
            return juce::Result::fail ("The archive unpacks to more than " + juce::String (limit / (1024 * 1024)) + " MB" + ".");

        kept.add ({ i, parts.joinIntoString ("/"), isFolder, isFolder ? 0 : entry->uncompressedSize });
    }

    if (std::none_of (kept.begin(), kept.end(), [] (const VettedEntry& e) { return ! e.isFolder; }))
        return juce::Result::fail ("The archive holds no presets.");

    // Stream into a fresh hidden folder inside the root (the scans skip hidden names), so a failure
    // half way leaves nothing where the user looks and a move into place stays on one file system.
    const auto staging = presetRoot.getChildFile (stagingPrefix + juce::Uuid().toString());
    if (! staging.createDirectory())
        return juce::Result::fail ("The preset folder could not be written.");

    struct StagingRemover
    {
        ~StagingRemover() { folder.deleteRecursively (false); }
        juce::File folder;
    } remover { staging };

    juce::int64 total = 0;
    for (const auto& entry : kept)
    {
        const auto target = SafeFile::descendantOf (staging, entry.relativePath);
        if (! SafeFile::isSafelyInside (staging, target))
            return juce::Result::fail ("The archive was refused: an entry points outside its folder.");

        if (entry.isFolder)
        {
            if (! target.createDirectory() || ! SafeFile::isRealFolder (target))
                return juce::Result::fail ("The archive's folders could not be made.");
            continue;
        }

        const auto parent = target.getParentDirectory();
        if (! parent.createDirectory() || ! SafeFile::isRealFolder (parent))
            return juce::Result::fail ("The archive's folders could not be made.");
        if (target.exists() || isLink (target))
            continue;  // a repeated name keeps its first entry

        const auto result = streamEntry (zip, entry, target, total, limit);
        if (result.failed())
            return result;
    }

    if (destinationFolder != presetRoot && ! SafeFile::isSafelyInside (presetRoot, destinationFolder))
        return juce::Result::fail ("The destination lies outside the preset folder.");
    if (! destinationFolder.createDirectory() || ! destinationFolder.isDirectory())
        return juce::Result::fail ("The destination folder could not be made.");

    juce::Array<juce::File> items;
    for (const auto& child : juce::RangedDirectoryIterator (staging, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        items.add (child.getFile());
    std::sort (items.begin(), items.end());
    for (const auto& item : items)
        moveIntoPlace (presetRoot, item, destinationFolder, options.collision);

    return juce::Result::ok();
}

int PresetArchive::removeAbandonedStaging (const juce::File& presetRoot)
{
    if (! SafeFile::isRealFolder (presetRoot))
        return 0;

    // Listed first, then removed: the listing is not read while entries leave it.
    juce::Array<juce::File> abandoned;
    for (const auto& child : juce::RangedDirectoryIterator (presetRoot, false, juce::String (stagingPrefix) + "*",
                                                            juce::File::findDirectories, juce::File::FollowSymlinks::no))
    {
        const auto folder = child.getFile();
        if (isStagingName (folder.getFileName()) && folder.getParentDirectory() == presetRoot
            && SafeFile::isSafelyInside (presetRoot, folder) && SafeFile::isRealFolder (folder))
            abandoned.add (folder);
    }

    int removed = 0;
    for (const auto& folder : abandoned)
        if (folder.deleteRecursively (false))
            ++removed;
    return removed;
}

juce::Result PresetArchive::writeFolderArchive (const juce::File& folder, const juce::File& target)
{
    if (! SafeFile::isRealFolder (folder))
        return juce::Result::fail ("The folder to export is missing.");

    // Regular files at any depth; links are neither followed nor stored.
    juce::Array<juce::File> files;
    std::function<void (const juce::File&)> walk = [&] (const juce::File& dir)
    {
        juce::Array<juce::File> children;
        for (const auto& child : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
            children.add (child.getFile());
        std::sort (children.begin(), children.end());
        for (const auto& child : children)
        {
            if (SafeFile::isRealFolder (child))
                walk (child);
            else if (SafeFile::isRegularFile (child))
                files.add (child);
        }
    };
    walk (folder);

    juce::ZipFile::Builder builder;
    for (const auto& file : files)
        builder.addFile (file, 0, file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return juce::Result::fail ("The archive could not be written.");
        if (! builder.writeToStream (out, nullptr))
            return juce::Result::fail ("The archive could not be written.");
        out.flush();
        if (out.getStatus().failed())
            return juce::Result::fail ("The archive could not be written.");
    }

    if (target.isDirectory() || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The archive could not be moved into place.");
    return juce::Result::ok();
}
