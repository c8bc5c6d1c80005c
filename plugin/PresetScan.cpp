#include "plugin/PresetScan.h"

#include "plugin/SafeFile.h"

#include <algorithm>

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
        if (kind == Kind::file || kind == Kind::folder)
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
