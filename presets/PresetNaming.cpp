/*
 * Turns a name typed for a new preset into a file path under the preset root, or into a failure
 * that says why. fileForTypedName splits the name into folder parts and a last file part. Each
 * part is checked, then cleaned by cleanPart and cut to a byte budget at a character boundary. The
 * loop walks down from the target folder, and the whole result is then checked for depth and for
 * staying inside the root without links.
 */
#include "presets/PresetNaming.h"

#include "plugin/PresetScan.h"
#include "plugin/SafeFile.h"
#include "presets/PresetArchive.h"

namespace PresetNaming
{
const juce::String presetExtension (".qvpreset");

namespace
{
bool isRefusedPart (const juce::String& part)
{
    // A leading dot refuses ".", ".." and hidden names in one test.
    return part.isEmpty() || part.startsWithChar ('.');
}

juce::String cutToBytes (const juce::String& text, int maxBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    // Whole characters only: drop from the end until the UTF-8 form fits.
    auto p = text.getCharPointer();
    juce::String result;
    int bytes = 0;
    while (! p.isEmpty())
    {
        // Adds whole characters while their UTF-8 bytes fit. For "aéé" with maxBytes 3, "a" takes
        // 1 byte and "é" takes 2, so the next "é" would make 5 and the result is "aé".
        const auto c = p.getAndAdvance();
        const int n = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + n > maxBytes)
            break;
        bytes += n;
        result += c;
    }
    return result;
}
} // namespace

juce::String cleanPart (const juce::String& part, int maxBytes)
{
    juce::String withoutControls;
    for (auto p = part.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Only C0 controls and DEL go here; other characters, non-ASCII included, are left for
        // createLegalFileName.
        if (c >= 0x20 && c != 0x7f)
            withoutControls += c;
    }
    return cutToBytes (juce::File::createLegalFileName (withoutControls), maxBytes);
}

int folderDepth (const juce::File& presetRoot, const juce::File& folder)
{
    if (folder == presetRoot)
        return 0;
    if (! folder.isAChildOf (presetRoot))
        return -1;

    int depth = 0;
    // Counts the steps up to the root, so root/A/B gives 2.
    for (auto f = folder; f != presetRoot && f.isAChildOf (presetRoot); f = f.getParentDirectory())
        ++depth;
    return depth;
}

bool isInsideWithoutLinks (const juce::File& presetRoot, const juce::File& file)
{
    return SafeFile::isSafelyInside (presetRoot, file);
}

juce::Result fileForTypedName (const juce::File& presetRoot, const juce::File& targetFolder,
                               const juce::String& typedName, juce::File& presetFile)
{
    // Cleared first, so every failing return leaves an empty file.
    presetFile = juce::File();

    const int targetDepth = folderDepth (presetRoot, targetFolder);
    // The root itself skips the link check, because that check needs a file strictly inside.
    if (targetDepth < 0 || (targetFolder != presetRoot && ! isInsideWithoutLinks (presetRoot, targetFolder)))
        return juce::Result::fail ("The target folder is not inside the preset folder");

    // Backslashes become slashes, so both separate folders.
    auto parts = juce::StringArray::fromTokens (typedName.replaceCharacter ('\\', '/'), "/", "");
    if (parts.isEmpty())
        return juce::Result::fail ("The name is empty");

    juce::File folder = targetFolder;
    for (int i = 0; i < parts.size(); ++i)
    {
        const bool last = i == parts.size() - 1;
        if (isRefusedPart (parts[i]))
            return juce::Result::fail ("The name has an empty, dot or hidden part");

        // The extension's 9 bytes come off 223, which leaves 214 for the file name.
        const int fileBudget = maximumFileNameBytes - (int) presetExtension.getNumBytesAsUTF8();
        auto cleaned = cleanPart (parts[i], last ? fileBudget : maximumPartBytes);
        if (isRefusedPart (cleaned))
            return juce::Result::fail ("The name has no usable characters");

        if (last)
        {
            // A name that lost characters or was cut may meet the file another name became
            // ("Mine:1" and "Mine1"): it then takes the next free name and never replaces that
            // file. Room is kept for the number.
            const bool altered = cleaned != parts[i];
            // An altered name is cleaned again to 214 − 12 = 202 bytes, leaving room for the
            // number. An unchanged name keeps its full budget and may replace a file of the same
            // name.
            if (altered)
                cleaned = cleanPart (parts[i], fileBudget - suffixReserveBytes);
            presetFile = SafeFile::childOf (folder, cleaned + presetExtension);
            if (altered && ! SafeFile::isMissing (presetFile))
                presetFile = PresetArchive::nextFreeName (presetFile);
        }
        else
        {
            folder = SafeFile::childOf (folder, cleaned);
        }
    }

    // Depth is measured on the folder that holds the file.
    if (folderDepth (presetRoot, folder) > PresetScan::presetDepth)
    {
        presetFile = juce::File();
        return juce::Result::fail ("The folders are deeper than the browser lists");
    }

    // Also refuses a path where a folder already exists.
    if (! isInsideWithoutLinks (presetRoot, presetFile) || presetFile.isDirectory())
    {
        presetFile = juce::File();
        return juce::Result::fail ("The file would not be a preset inside the preset folder");
    }

    return juce::Result::ok();
}
} // namespace PresetNaming
