#include "plugin/PresetScan.h"

#include "plugin/SafeFile.h"

#include <algorithm>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace PresetScan
{
namespace
{
using Kind = SafeFile::Kind;

Kind kindOf (const juce::File& file)
{
    return SafeFile::kindOf (file);
}

bool isHiddenName (const juce::String& name)
{
    return name.startsWithChar ('.');
}

void collect (const juce::File& folder, int depth, juce::StringArray& result)
{
    for (const auto& entry : listFolder (folder, Stamps::none))
    {
        if (entry.isFolder)
        {
            if (depth > 0)
                collect (entry.file, depth - 1, result);
        }
        else if (hasPresetExtension (entry.file))
        {
            result.add (entry.file.getFullPathName());
        }
    }
}

int count (const juce::File& folder, int levelsLeft)
{
    int n = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        const auto kind = kindOf (file);
        if (kind == Kind::folder && levelsLeft > 0)
            n += count (file, levelsLeft - 1);
        else if (kind == Kind::file && hasPresetExtension (file))
            ++n;
    }
    return n;
}
} // namespace

bool hasPresetExtension (const juce::File& file)
{
    return hasPresetExtension (file.getFileName());
}

bool hasPresetExtension (const juce::String& fileName)
{
    return fileName.endsWithIgnoreCase (".qvpreset");
}

bool isPresetFile (const juce::File& file)
{
    return hasPresetExtension (file) && kindOf (file) == Kind::file;
}

juce::Array<Entry> listFolder (const juce::File& folder, Stamps stamps)
{
    // One pass over the folder; an entry is looked at with lstat (relative to the open folder)
    // only when the folder does not tell its kind, or when a preset's size and time are wanted.
    // Entries of one folder share its path, so sorting their names orders their full paths; the
    // keys (the upper-cased code points JUCE's comparison ignoring case compares, as UTF-8,
    // whose byte order is code-point order) are made once, not at every comparison.
    struct Keyed
    {
        Entry entry;
        std::string folded;
    };
    std::vector<Keyed> keyed;

    DIR* directory = opendir (folder.getFullPathName().toRawUTF8());
    if (directory == nullptr)
        return {};

    const int descriptor = dirfd (directory);
    while (const auto* item = readdir (directory))
    {
        if (item->d_name[0] == '.' || std::strcmp (item->d_name, "__MACOSX") == 0)
            continue;

        const auto name = juce::String::fromUTF8 (item->d_name);
        Kind kind = item->d_type == DT_REG ? Kind::file : item->d_type == DT_DIR ? Kind::folder : Kind::other;
        SafeFile::Stamp stamp;
        const bool wantsStamp = stamps == Stamps::presets && kind != Kind::folder && hasPresetExtension (name);

        if (item->d_type == DT_UNKNOWN || wantsStamp)
        {
            struct stat info;
            if (fstatat (descriptor, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = S_ISREG (info.st_mode) ? Kind::file : S_ISDIR (info.st_mode) ? Kind::folder : Kind::other;
            stamp = { kind, (juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec };
        }
        if (kind != Kind::file && kind != Kind::folder)
            continue;

        Keyed k;
        k.entry.file = SafeFile::childOf (folder, name);
        k.entry.isFolder = kind == Kind::folder;
        k.entry.stamp = stamp;
        if (k.entry.file == juce::File())
            continue;

        k.folded.reserve (name.getNumBytesAsUTF8());
        for (auto p = name.getCharPointer(); ! p.isEmpty();)
        {
            char bytes[8] = {};
            juce::CharPointer_UTF8 out (bytes);
            out.write (juce::CharacterFunctions::toUpperCase (p.getAndAdvance()));
            k.folded.append (bytes);
        }
        keyed.push_back (std::move (k));
    }
    closedir (directory);

    std::sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b)
    {
        const int order = a.folded.compare (b.folded);
        return order != 0 ? order < 0 : std::strcmp (a.entry.file.getFileName().toRawUTF8(), b.entry.file.getFileName().toRawUTF8()) < 0;
    });

    juce::Array<Entry> entries;
    entries.ensureStorageAllocated ((int) keyed.size());
    for (auto& k : keyed)
        entries.add (std::move (k.entry));
    return entries;
}

juce::StringArray collectPresetFiles (const juce::File& root, int depth)
{
    juce::StringArray result;
    if (kindOf (root) == Kind::folder || root.isDirectory())
        collect (root, depth, result);
    return result;
}

bool isListedPreset (const juce::File& root, const juce::File& file, int depth)
{
    if (! root.isDirectory() || ! file.isAChildOf (root) || ! hasPresetExtension (file))
        return false;

    const auto parts = juce::StringArray::fromTokens (file.getRelativePathFrom (root), "/", "");
    if (parts.isEmpty() || parts.size() - 1 > depth)
        return false;

    // Each part as a listing would show it: not hidden, not debris, a real folder on the way and
    // a regular file at the end (lstat, so a link anywhere ends the walk).
    auto at = root;
    for (int i = 0; i < parts.size(); ++i)
    {
        if (isHiddenName (parts[i]) || parts[i] == "__MACOSX")
            return false;
        at = SafeFile::childOf (at, parts[i]);
        if (kindOf (at) != (i < parts.size() - 1 ? Kind::folder : Kind::file))
            return false;
    }
    return at == file;
}

int countPresetFiles (const juce::File& root)
{
    // Deep enough for any real library; a bound all the same, whatever the file system holds.
    constexpr int maximumLevels = 64;
    return root.isDirectory() ? count (root, maximumLevels) : 0;
}
juce::String presetNameAttribute (const juce::XmlElement& preset)
{
    return preset.hasAttribute ("presetName") ? preset.getStringAttribute ("presetName") : preset.getStringAttribute ("PresetName");
}
} // namespace PresetScan
