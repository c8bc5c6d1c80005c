#include "plugin/PresetScan.h"

#include <algorithm>
#include <sys/stat.h>

namespace PresetScan
{
namespace
{
enum class Kind
{
    other,
    folder,
    file
};

// lstat, so a link is seen as a link and never as what it points to.
Kind kindOf (const juce::File& file)
{
    struct stat info;
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return Kind::other;
    if (S_ISDIR (info.st_mode))
        return Kind::folder;
    if (S_ISREG (info.st_mode))
        return Kind::file;
    return Kind::other;
}

bool isHiddenName (const juce::String& name)
{
    return name.startsWithChar ('.');
}

void collect (const juce::File& folder, int depth, juce::StringArray& result)
{
    for (const auto& entry : listFolder (folder))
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
    return file.getFileName().endsWithIgnoreCase (".qvpreset");
}

bool isPresetFile (const juce::File& file)
{
    return hasPresetExtension (file) && kindOf (file) == Kind::file;
}

juce::Array<Entry> listFolder (const juce::File& folder)
{
    juce::Array<Entry> entries;
    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                           juce::File::FollowSymlinks::no))
    {
        const auto& file = item.getFile();
        const auto name = file.getFileName();
        if (isHiddenName (name) || name == "__MACOSX")
            continue;

        const auto kind = kindOf (file);
        if (kind != Kind::other)
            entries.add ({ file, kind == Kind::folder });
    }

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        const auto& pathA = a.file.getFullPathName();
        const auto& pathB = b.file.getFullPathName();
        const int order = pathA.compareIgnoreCase (pathB);
        return order != 0 ? order < 0 : pathA.compare (pathB) < 0;
    });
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

    auto folder = root;
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto wanted = folder.getChildFile (parts[i]);
        const bool wantFolder = i < parts.size() - 1;
        const auto listing = listFolder (folder);
        const auto* found = std::find_if (listing.begin(), listing.end(), [&] (const Entry& e)
        {
            return e.file == wanted && e.isFolder == wantFolder;
        });
        if (found == listing.end())
            return false;
        folder = wanted;
    }
    return true;
}

int countPresetFiles (const juce::File& root)
{
    // Deep enough for any real library; a bound all the same, whatever the file system holds.
    constexpr int maximumLevels = 64;
    return root.isDirectory() ? count (root, maximumLevels) : 0;
}
} // namespace PresetScan
