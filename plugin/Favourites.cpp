/*
 * Reads the favourites XML at the preset root into a list of relative paths, dropping any entry
 * that would lead outside the root, and builds the text for writing a list back. The full read
 * first checks what is on disk, so that only a regular file is ever parsed. It reports a wrong
 * kind of entry through unusable and counts the dropped entries. The short read calls it with the
 * standard file name and discards both reports. The text function writes the Favorites/Favorite
 * layout that read accepts.
 */
#include "plugin/Favourites.h"

#include "plugin/SafeFile.h"
#include "plugin/SafeXml.h"

namespace Favourites
{
namespace
{
// A stored relative path that names a place inside the root, never outside it.
bool staysInside (const juce::File& root, const juce::String& relative)
{
    // An empty or absolute path is refused before it is ever resolved against the root.
    if (relative.isEmpty() || juce::File::isAbsolutePath (relative))
        return false;

    return SafeFile::isSafelyInside (root, SafeFile::descendantOf (root, relative));
}
} // namespace

juce::StringArray read (const juce::File& root, const juce::File& file, int& droppedUnsafe, juce::String& unusable)
{
    juce::StringArray list;
    droppedUnsafe = 0;
    unusable.clear();

    const auto kind = SafeFile::kindOf (file);
    // A missing file is simply an empty list, with unusable left empty.
    if (kind == SafeFile::Kind::missing)
        return list;
    if (kind != SafeFile::Kind::file)
    {
        unusable = "Favourites cannot be kept: something other than a file is at " + file.getFullPathName();
        return list;
    }

    // Links are refused and the size is capped; a parse failure or another root tag gives an empty
    // list without setting unusable.
    const auto xml = SafeXml::parseFile (file, SafeFile::Links::refuse, SafeXml::maximumLibraryFileBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Favorites"))
        return list;

    for (auto* child : xml->getChildIterator())
    {
        // Tags are matched ignoring case, so "favorite" counts too.
        if (! child->getTagName().equalsIgnoreCase ("Favorite"))
            continue;

        const auto path = child->getStringAttribute ("path");
        if (path.isEmpty())
            continue;

        // An entry that leads out of the preset root is never followed.
        if (staysInside (root, path))
            list.add (path);
        else
            ++droppedUnsafe;
    }
    return list;
}

juce::StringArray read (const juce::File& root)
{
    int droppedUnsafe = 0;
    juce::String unusable;
    return read (root, SafeFile::childOf (root, fileName), droppedUnsafe, unusable);
}

juce::String text (const juce::StringArray& list)
{
    juce::XmlElement xml ("Favorites");
    xml.setAttribute ("version", "1.0");
    for (const auto& relative : list)
        xml.createNewChildElement ("Favorite")->setAttribute ("path", relative);
    return SafeXml::toDocumentText (xml);
}
} // namespace Favourites
