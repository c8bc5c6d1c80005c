/*
 * Packs and unpacks preset archives. checkDirectory vets a zip's closing record before JUCE parses
 * it. unpack then vets every entry name, type and declared size, and streams the kept entries into
 * a hidden staging folder inside the preset root. It syncs that folder to disk and moves each
 * staged item into the destination without replacing anything, and the staging folder is removed
 * on every return. writeFolderArchive lists the presets the browser would show and streams each
 * one into a stored zip through StoredZipStream, whose add calls must all come before finish. The
 * result goes into a hidden temporary file that replaces the target only when everything
 * succeeded.
 */
#include "presets/PresetArchive.h"

#include "plugin/PresetScan.h"
#include "plugin/SafeFile.h"
#include "presets/LibraryFiles.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// An entry of the archive that passed every check in unpack and is to be written into staging.
struct VettedEntry
{
    // Position of the entry in the ZipFile, as passed to createStreamForEntry.
    int index = 0;
    juce::String relativePath;  // parts joined by '/', no trailing '/'
    bool isFolder = false;
    // The uncompressed size the archive declares, or 0 for folders; streamEntry accepts exactly
    // this many bytes and no other count.
    juce::int64 size = 0;
};

// The unix file type in the upper half of a zip entry's external attributes (0 when the archive
// was not made on a unix system).
constexpr juce::uint32 typeMask = 0170000, linkType = 0120000, folderType = 0040000, fileType = 0100000;

// Used where a name must count as taken even when exists() does not report it, so that a link
// standing at that name is never written through or replaced.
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

// Only the first two characters are looked at: "C:" and "c:foo" match, while a one-letter name
// such as "x" does not.
bool hasDriveLetter (const juce::String& part)
{
    return part.length() >= 2 && part[1] == ':' && juce::CharacterFunctions::isLetter (part[0]);
}

// Why the entry name is hostile, or empty when it is not. Both separators count as separators:
// archives made on Windows use '\'.
juce::String checkEntryName (const juce::String& rawName, juce::StringArray& parts, bool& isFolder)
{
    // An empty name would have no parts to place anywhere.
    if (rawName.isEmpty())
        return "an entry has no name";

    // Runs before the backslash replacement and covers every character below 0x20, tabs and
    // newlines included, as well as DEL.
    for (auto c : rawName)
        if (c < 0x20 || c == 0x7f)
            return "an entry name holds a control character";

    // After this step "a\..\b" splits into "a", "..", "b" and is refused by the loop below, as its
    // '/' form would be.
    auto name = rawName.replaceCharacter ('\\', '/');
    // Because of the replacement, "\etc" counts as an absolute path as well.
    if (name.startsWithChar ('/'))
        return "an entry has an absolute path";

    // Only one trailing separator is dropped, so "a//" leaves "a/", which splits into "a" and an
    // empty part that the loop refuses.
    isFolder = name.endsWithChar ('/');
    if (isFolder)
        name = name.dropLastCharacters (1);

    // Empty pieces between separators are kept as parts, so "a//b" gives three parts and is
    // refused for its empty middle one.
    parts = juce::StringArray::fromTokens (name, "/", "");
    if (parts.isEmpty())
        return "an entry has no name";
    // Only the first part can name a drive, as in "C:/x" or "C:x".
    if (hasDriveLetter (parts[0]))
        return "an entry names a drive";

    for (const auto& part : parts)
    {
        if (part.isEmpty())
            return "an entry has an empty path part";
        // "." and ".." are refused wherever they appear rather than resolved, so even the harmless
        // "a/./b" fails.
        if (part == "." || part == "..")
            return "an entry points outside its folder";
    }
    // An empty reason means the name is acceptable; by then parts and isFolder are filled in for
    // the caller.
    return {};
}

// Shared by unpack, which names its staging folder with it, and removeAbandonedStaging, which
// finds leftover ones by it.
const char* const stagingPrefix = ".unpacking-";

// The staging name unpack makes: the prefix and a Uuid's 32 lower-case hex digits.
bool isStagingName (const juce::String& name)
{
    if (! name.startsWith (stagingPrefix))
        return false;
    const auto id = name.substring ((int) std::strlen (stagingPrefix));
    // A name with upper-case digits, dashes or any other length is not taken for staging, so
    // removeAbandonedStaging leaves it alone.
    return id.length() == 32 && id.containsOnly ("0123456789abcdef");
}

// Any part at any depth counts: "Bank/.DS_Store" and "__MACOSX/Bank/x" both match. unpack skips
// such entries rather than refusing the archive.
bool isDebris (const juce::StringArray& parts)
{
    for (const auto& part : parts)
        if (part == "__MACOSX" || part.startsWithChar ('.'))
            return true;
    return false;
}

// Copies the entry's bytes into a file that must not exist yet, refusing more bytes than the
// entry declared, fewer, or more than the archive's allowance overall. Unbuffered, so every
// write error shows here; the disk sync comes once for the whole staging folder.
juce::Result streamEntry (juce::ZipFile& zip, const VettedEntry& entry, const juce::File& target, juce::int64& total, juce::int64 limit)
{
    // A null stream means JUCE could not open the entry's data.
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (entry.index));
    if (in == nullptr)
        return juce::Result::fail ("The archive is damaged.");

    // The caller skips targets that already exist, so this always starts a new file.
    juce::FileOutputStream out (target, 0);
    if (! out.openedOk())
        return juce::Result::fail ("A file could not be written in the preset folder.");

    juce::HeapBlock<char> buffer (16384);
    juce::int64 written = 0;
    for (;;)
    {
        // At most one byte more than the declared remainder is asked for. With size 10 the first
        // read asks for 11; once 10 bytes are written, it asks for 1 more only to probe for
        // excess, and an eleventh byte fails the check below.
        const auto wanted = (int) juce::jmin ((juce::int64) 16384, entry.size + 1 - written);
        if (wanted <= 0)
            break;
        const int n = in->read (buffer, wanted);
        // A read of zero or less ends the copy; a stream that ends early is caught by the size
        // check after the loop.
        if (n <= 0)
            break;
        written += n;
        // total runs across every entry of the archive, so limit caps the bytes actually written
        // by the whole unpack.
        total += n;
        if (written > entry.size || total > limit)
            return juce::Result::fail ("The archive unpacks to more than it declares.");
        if (! out.write (buffer, (size_t) n))
            return juce::Result::fail ("A file could not be written in the preset folder.");
    }

    if (written != entry.size)
        return juce::Result::fail ("The archive is damaged.");

    // The stream's status also reports errors from the open and from earlier writes that write()
    // itself may not show.
    if (out.getStatus().failed())
        return juce::Result::fail ("A file could not be written in the preset folder.");
    return juce::Result::ok();
}

// Reads a little-endian value starting from its highest byte: bytes 50 4b 05 06 with bytes = 4
// give 0x06054b50.
juce::uint32 readLittle (const juce::uint8* p, int bytes)
{
    juce::uint32 v = 0;
    for (int i = bytes; --i >= 0;)
        v = (v << 8) | p[i];
    return v;
}

// The zip format's end-of-central-directory signature and the record's fixed length without its
// comment.
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr int endRecordBytes = 22;
// How far from the end JUCE's reader looks for the closing record.
constexpr juce::int64 endRecordSearchBytes = 1024 * 1024;

// Reads 4 bytes only; callers keep a whole 22-byte record inside the buffer.
bool isEndRecordAt (const juce::uint8* p)
{
    return readLittle (p, 4) == endRecordSignature;
}

// The CRC-32 of zip entries, a byte at a time from a table.
class Crc32
{
public:
    // The table is built once, on the first call. value is stored un-inverted between calls, so
    // update can be fed block by block; a fresh value of 0 starts the register at all ones, as
    // zip's CRC-32 needs.
    void update (const void* data, size_t numBytes) noexcept
    {
        static const auto table = []
        {
            std::array<juce::uint32, 256> t {};
            for (juce::uint32 n = 0; n < 256; ++n)
            {
                auto c = n;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();

        auto c = value ^ 0xffffffffu;
        const auto* bytes = static_cast<const juce::uint8*> (data);
        for (size_t i = 0; i < numBytes; ++i)
            c = table[(c ^ bytes[i]) & 0xff] ^ (c >> 8);
        value = c ^ 0xffffffffu;
    }

    // 0 when no bytes were given; otherwise the checksum of every byte passed so far.
    juce::uint32 get() const noexcept { return value; }

private:
    juce::uint32 value = 0;
};

// A stored (uncompressed) zip archive written entry by entry: each file is read in blocks,
// its header patched with the checksum afterwards, so no file is ever held whole in memory.
class StoredZipStream
{
public:
    // Keeps a reference, so the stream must outlive this object. Offsets are taken from the
    // stream's position, so the archive can start anywhere in it.
    explicit StoredZipStream (juce::FileOutputStream& stream) : out (stream) {}

    juce::Result add (const juce::File& file, const juce::String& name, PresetJob::Context* context)
    {
        // The end record counts entries in 16 bits, and a count of 0xffff stands for the 64-bit
        // form.
        if (entries.size() >= 0xffff)
            return juce::Result::fail ("The folder holds too many presets for one archive.");

        // Non-blocking and never through a link: the file was a regular one when listed.
        const int fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // Opened with O_NOFOLLOW, so a link put in the file's place since it was listed fails to
        // open and is not read through.
        if (fd < 0)
            return juce::Result::fail ("A preset could not be read.");
        // Closes the descriptor on every return below.
        const juce::ScopeGuard closer { [fd] { close (fd); } };
        struct stat info;
        // fstat looks at the descriptor that was opened, not the path again, so what is read is
        // checked to be a regular file.
        if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            return juce::Result::fail ("A preset could not be read.");

        Entry entry;
        entry.name = name;
        // The local header's offset, needed for the central record and for rewriting this header.
        entry.offset = out.getPosition();
        const auto time = juce::Time ((juce::int64) info.st_mtime * 1000);
        // DOS time: seconds halved in bits 0-4, minutes in bits 5-10, hours from bit 11. 14:30:07
        // gives 3 + 960 + 28672 = 29635.
        entry.time = (juce::uint16) (time.getSeconds() / 2 + (time.getMinutes() << 5) + (time.getHours() << 11));
        // DOS date: day in bits 0-4, month 1-12 from bit 5 (getMonth counts from 0) and years
        // since 1980 from bit 9. Years before 1980 are clamped to 0.
        entry.date = (juce::uint16) (time.getDayOfMonth() + ((time.getMonth() + 1) << 5) + (juce::jmax (0, time.getYear() - 1980) << 9));

        // Written with checksum and sizes still 0. The header is rewritten at 269 because no
        // data-descriptor flag is set, so the local header must hold the final values.
        writeHeader (entry, false);
        Crc32 crc;
        juce::HeapBlock<char> buffer (blockSize);
        for (;;)
        {
            // Checked once per block. A stop leaves partial bytes in the stream, and
            // writeFolderArchive then returns without moving the temporary file into place.
            if (context != nullptr && context->shouldStop())
                return juce::Result::fail ("Stopped.");
            const auto n = read (fd, buffer, blockSize);
            // A read interrupted by a signal is retried rather than treated as an error.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return juce::Result::fail ("A preset could not be read.");
            if (n == 0)
                break;
            entry.size += n;
            // Both size fields of the header are 32 bits.
            if (entry.size > 0xffffffffLL)
                return juce::Result::fail ("A preset is too large for the archive.");
            crc.update (buffer, (size_t) n);
            if (! out.write (buffer, (size_t) n))
                return juce::Result::fail ("The archive could not be written.");
        }
        entry.crc = crc.get();

        // The header's offset field is 32 bits, so the archive may not pass 4 GB.
        const auto end = out.getPosition();
        if (end > 0xffffffffLL)
            return juce::Result::fail ("The archive would be over 4 GB.");
        if (! out.setPosition (entry.offset))
            return juce::Result::fail ("The archive could not be written.");
        // The header keeps the same length because the name is unchanged, so the rewrite
        // overwrites exactly the placeholder.
        writeHeader (entry, false);
        if (! out.setPosition (end))
            return juce::Result::fail ("The archive could not be written.");
        // An entry is recorded only once its data is complete; a failed add records nothing,
        // though its bytes stay in the stream.
        entries.push_back (entry);
        // Surfaces any error from the header writes, which report none themselves.
        return out.getStatus();
    }

    // Call once, after the last add. The layout it writes is what checkDirectory demands: the
    // directory ends exactly where the end record starts, and the empty comment makes the record
    // end the file.
    juce::Result finish()
    {
        const auto directoryStart = out.getPosition();
        for (const auto& entry : entries)
            writeHeader (entry, true);
        const auto directoryEnd = out.getPosition();
        if (directoryEnd > 0xffffffffLL)
            return juce::Result::fail ("The archive would be over 4 GB.");

        out.writeInt ((int) endRecordSignature);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) entries.size());
        out.writeShort ((short) entries.size());
        out.writeInt ((int) (directoryEnd - directoryStart));
        out.writeInt ((int) directoryStart);
        out.writeShort (0);
        return out.getStatus();
    }

private:
    // One written entry: offset is the local header's position and size the bytes copied; time and
    // date are in DOS form.
    struct Entry
    {
        juce::String name;
        juce::int64 offset = 0, size = 0;
        juce::uint32 crc = 0;
        juce::uint16 time = 0, date = 0;
    };

    // The local header (before the data) or the central directory's record of an entry.
    void writeHeader (const Entry& e, bool central)
    {
        // The central and the local header signatures.
        out.writeInt (central ? 0x02014b50 : 0x04034b50);
        if (central)
            out.writeShort (0x0014);
        out.writeShort (10);                // version needed
        out.writeShort ((short) (1 << 11)); // names in UTF-8
        out.writeShort (0);                 // stored
        out.writeShort ((short) e.time);
        out.writeShort ((short) e.date);
        out.writeInt ((int) e.crc);
        // Stored data, so the compressed and uncompressed sizes are the same.
        out.writeInt ((int) (juce::uint32) e.size);
        out.writeInt ((int) (juce::uint32) e.size);
        out.writeShort ((short) e.name.getNumBytesAsUTF8());
        out.writeShort (0);                 // extra field
        if (central)
        {
            out.writeShort (0);             // comment
            out.writeShort (0);             // disk
            out.writeShort (0);             // internal attributes
            // Left at 0, which unpack reads as type 0 and accepts, telling folders apart by a
            // trailing '/'.
            out.writeInt (0);               // external attributes
            out.writeInt ((int) (juce::uint32) e.offset);
        }
        // The same byte count as the name length written above.
        out.write (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());
    }

    // Read block size; a file is never held whole in memory.
    static constexpr int blockSize = 1 << 16;
    juce::FileOutputStream& out;
    std::vector<Entry> entries;
};

// The presets the browser lists below folder, depth folder levels down, in listing order.
void collectListedPresets (const juce::File& folder, int depth, juce::Array<juce::File>& files, PresetJob::Context* context)
{
    // Goes through the browser's own listing, so the archive holds just what the browser shows.
    // Depth 0 takes only the folder's own presets; 1 adds one level of subfolders.
    for (const auto& entry : PresetScan::listFolder (folder))
    {
        // A stop returns a partial list; writeFolderArchive checks for the stop right after.
        if (context != nullptr && context->shouldStop())
            return;
        if (entry.isFolder)
        {
            if (depth > 0)
                collectListedPresets (entry.file, depth - 1, files, context);
        }
        else if (PresetScan::hasPresetExtension (entry.file))
        {
            files.add (entry.file);
        }
    }
}

// Moves one staged item into folder without replacing anything there. Names are joined as plain
// components ("~" is a name, not a home folder) and every destination is checked to lie inside
// the root through no link just before the move.
void moveIntoPlace (const juce::File& root, const juce::File& item, const juce::File& folder, PresetArchive::Collision collision)
{
    // An empty File means the name could not be joined as a plain child; nothing is moved then.
    const auto destination = SafeFile::childOf (folder, item.getFileName());
    if (destination == juce::File() || (folder != root && ! SafeFile::isSafelyInside (root, folder)))
        return;

    // Nothing at the destination, not even a link, so the item moves as it is.
    if (SafeFile::isMissing (destination))
    {
        SafeFile::moveWithoutReplacing (root, item, destination);
        return;
    }

    if (collision == PresetArchive::Collision::keepBoth)
    {
        // "Pad.fxp" goes in as "Pad 2.fxp", or the next free number.
        SafeFile::moveWithoutReplacing (root, item, PresetArchive::nextFreeName (destination));
        return;
    }

    // For any other collision mode, only two real folders merge. A clash involving a file leaves
    // the staged item behind, to be removed along with the staging folder.
    if (! SafeFile::isRealFolder (item) || ! SafeFile::isRealFolder (destination))
        return;

    // Listed first, then moved: the listing is not read while entries leave it.
    juce::Array<juce::File> children;
    // Links are listed as entries and not followed.
    for (const auto& child : juce::RangedDirectoryIterator (item, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        children.add (child.getFile());
    // Each child gets the same rules one level down, so folders merge as deep as the archive goes.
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
    // Taken means existing or a link, whatever the link points to.
    auto isTaken = [] (const juce::File& f) { return f.exists() || isLink (f); };
    if (! isTaken (wanted))
        return wanted;

    const auto parent = wanted.getParentDirectory();
    // A folder keeps its whole name as stem, so "Bank.v2" becomes "Bank.v2 2". A file splits off
    // its extension, so "Lead.fxp" becomes "Lead 2.fxp", then "Lead 3.fxp" and so on.
    const bool folder = wanted.isDirectory();
    const auto stem = folder ? wanted.getFileName() : wanted.getFileNameWithoutExtension();
    const auto extension = folder ? juce::String() : wanted.getFileExtension();

    for (int n = 2;; ++n)
    {
        const auto candidate = SafeFile::childOf (parent, stem + " " + juce::String (n) + extension);
        // An empty File goes back to the caller when no candidate can be formed.
        if (candidate == juce::File())
            return {};
        if (! isTaken (candidate))
            return candidate;
    }
}

//==============================================================================
juce::Result PresetArchive::checkDirectory (const juce::File& zipFile)
{
    juce::int64 size = 0;
    if (! statRegularFile (zipFile, size))
        return juce::Result::fail ("The archive could not be read.");
    const auto notZip = juce::Result::fail ("The file is not a zip archive, or it is empty.");
    const auto damaged = juce::Result::fail ("The archive is damaged.");
    // A file shorter than one end record cannot be a zip.
    if (size < endRecordBytes)
        return notZip;

    // Covers the reader's search window plus one record: a 5000-byte file is read whole, a large
    // one in its last 1 MiB + 22 bytes.
    const auto tailBytes = (int) juce::jmin (size, endRecordSearchBytes + endRecordBytes);
    juce::HeapBlock<juce::uint8> tail ((size_t) tailBytes);
    {
        // O_NONBLOCK keeps the open from blocking should the path no longer lead to a regular
        // file.
        const int fd = open (zipFile.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return juce::Result::fail ("The archive could not be read.");
        const auto got = pread (fd, tail, (size_t) tailBytes, size - tailBytes);
        close (fd);
        // A short read is treated like a failed one.
        if (got != tailBytes)
            return juce::Result::fail ("The archive could not be read.");
    }

    // The last record in the tail is the one JUCE's reader takes, as long as no other starts in
    // the 21 bytes before it (its search steps back 22 bytes at a time).
    int at = -1;
    // Scans backwards from the last place a whole record fits and stops at the first match, which
    // is the record nearest the end.
    for (int i = tailBytes - endRecordBytes; i >= 0 && at < 0; --i)
        if (isEndRecordAt (tail + i))
            at = i;
    if (at < 0)
        return notZip;
    // A second signature in the 21 bytes before the record could make JUCE's 22-byte steps land on
    // another record, so such an archive is refused.
    for (int i = juce::jmax (0, at - (endRecordBytes - 1)); i < at; ++i)
        if (isEndRecordAt (tail + i))
            return damaged;

    const auto* record = tail + at;
    const auto recordPosition = size - tailBytes + at;
    // Fields at their fixed offsets inside the record.
    const auto disk = readLittle (record + 4, 2), directoryDisk = readLittle (record + 6, 2);
    const auto onThisDisk = readLittle (record + 8, 2), count = readLittle (record + 10, 2);
    const auto directoryBytes = readLittle (record + 12, 4), directoryStart = readLittle (record + 16, 4);
    const auto commentBytes = readLittle (record + 20, 2);

    // The record and its comment must end exactly at the file's end: a record at position 1000
    // with no comment needs a 1022-byte file.
    if (recordPosition + endRecordBytes + commentBytes != size)
        return damaged;
    if (disk != 0 || directoryDisk != 0 || onThisDisk != count)
        return juce::Result::fail ("The archive is split over several files.");
    // 0xffff entries (or all-ones offsets) mean the 64-bit form, which holds more than we take.
    if (count > (juce::uint32) maximumEntries)
        return juce::Result::fail ("The archive holds too many entries.");
    if (directoryStart == 0xffffffffu || directoryBytes == 0xffffffffu)
        return juce::Result::fail ("The archive is too large.");
    if (count == 0)
        return notZip;
    if ((juce::int64) directoryBytes > archiveOverheadBytes)
        return juce::Result::fail ("The archive is too large.");
    // The directory must end right where the end record starts, so nothing lies between them.
    if ((juce::int64) directoryStart + directoryBytes != recordPosition)
        return damaged;
    return juce::Result::ok();
}

juce::Result PresetArchive::unpack (const juce::File& zipFile, const juce::File& presetRoot,
                                    const juce::File& destinationFolder, const UnpackOptions& options,
                                    PresetJob::Context* context)
{
    // A null context never stops.
    const auto stopped = [context] { return context != nullptr && context->shouldStop(); };
    const auto stoppedResult = juce::Result::fail ("Stopped.");

    if (! presetRoot.isDirectory())
        return juce::Result::fail ("The preset folder is missing.");
    // Checked before the archive is even opened, and again just before the moves.
    if (destinationFolder != presetRoot && ! SafeFile::isSafelyInside (presetRoot, destinationFolder))
        return juce::Result::fail ("The destination lies outside the preset folder.");
    if (destinationFolder.exists() && destinationFolder != presetRoot && ! SafeFile::isRealFolder (destinationFolder))
        return juce::Result::fail ("The destination is not a folder.");

    juce::int64 archiveBytes = 0;
    if (! statRegularFile (zipFile, archiveBytes))
        return juce::Result::fail ("The archive could not be read.");
    const auto limit = options.maximumUnpackedBytes;
    // A stored archive of limit bytes still needs room for headers, hence the allowance of
    // archiveOverheadBytes.
    if (archiveBytes > limit + archiveOverheadBytes)
        return juce::Result::fail ("The archive is too large.");

    // The closing record's limits before JUCE reads the entry list at all.
    if (const auto directory = checkDirectory (zipFile); directory.failed())
        return directory;

    // JUCE parses the central directory here, after checkDirectory has bounded it.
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
        if (stopped())
            return stoppedResult;
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            return juce::Result::fail ("The archive is damaged.");

        juce::StringArray parts;
        bool isFolder = false;
        const auto problem = checkEntryName (entry->filename, parts, isFolder);
        if (problem.isNotEmpty())
            return juce::Result::fail ("The archive was refused: " + problem + ".");

        // The upper 16 bits hold the unix mode when the archive was made on unix.
        const auto type = (entry->externalFileAttributes >> 16) & typeMask;
        if (entry->isSymbolicLink || type == linkType)
            return juce::Result::fail ("The archive was refused: it holds a link.");
        // Type 0 comes from archives made elsewhere and is accepted.
        if (type != 0 && type != fileType && type != folderType)
            return juce::Result::fail ("The archive was refused: it holds a special file.");
        // A unix folder entry counts as a folder even without a trailing '/'.
        if (type == folderType)
            isFolder = true;

        if (entry->uncompressedSize < 0 || entry->uncompressedSize > limit)
            return juce::Result::fail ("The archive unpacks to more than " + juce::String (limit / (1024 * 1024)) + " MB" + ".");

        if (isDebris (parts))
            continue;
        // Non-presets are skipped. The leading "/" builds a File from the last name part alone,
        // only to read its extension.
        if (! isFolder && ! PresetScan::hasPresetExtension (juce::File ("/" + parts[parts.size() - 1])))
            continue;
        // Compared ignoring case, and only against the top-level part.
        if (atRoot && options.protectedNames.contains (parts[0], true))
            continue;
        // Skipped entries were already dropped above, so stray debris does not trip this. A file
        // sitting directly at the top level is refused, while the top folder's own entry is
        // allowed.
        if (options.requiredTopFolder.isNotEmpty() && (parts[0] != options.requiredTopFolder || (! isFolder && parts.size() < 2)))
            return juce::Result::fail ("The archive holds entries outside \"" + options.requiredTopFolder + "\".");

        // Only files count towards the declared total.
        declared += isFolder ? 0 : entry->uncompressedSize;
        if (declared > limit)
            return juce::Result::fail ("The archive unpacks to more than " + juce::String (limit / (1024 * 1024)) + " MB" + ".");

        kept.add ({ i, parts.joinIntoString ("/"), isFolder, isFolder ? 0 : entry->uncompressedSize });
    }

    // An archive of folders only gives nothing to import.
    if (std::none_of (kept.begin(), kept.end(), [] (const VettedEntry& e) { return ! e.isFolder; }))
        return juce::Result::fail ("The archive holds no presets.");

    // Stream into a fresh hidden folder inside the root (the scans skip hidden names), so a failure
    // half way leaves nothing where the user looks and a move into place stays on one file system.
    const auto staging = presetRoot.getChildFile (stagingPrefix + juce::Uuid().toString());
    // The Uuid name makes a clash with an existing folder unlikely, and createDirectory fails if
    // the folder cannot be made.
    if (! staging.createDirectory())
        return juce::Result::fail ("The preset folder could not be written.");

    // Removes the staging folder on every return, success included. What was moved out is gone
    // from it by then, so only unmoved collisions and skipped duplicates are removed.
    struct StagingRemover
    {
        ~StagingRemover() { LibraryFiles::removeTree (folder); }
        juce::File folder;
    } remover { staging };

    juce::int64 total = 0;
    int done = 0;
    for (const auto& entry : kept)
    {
        if (stopped())
            return stoppedResult;
        // Progress is reported every 64th entry and stops at 0.95, leaving the rest for the sync
        // and the moves. It is measured by bytes when any were declared: 30 MB written of 60 gives
        // 0.475.
        if (context != nullptr && (++done & 63) == 0)
            context->setProgress (0.95 * (declared > 0 ? (double) total / (double) declared : (double) done / (double) kept.size()));

        // Checked again on the built path, inside staging, before anything is made there.
        const auto target = SafeFile::descendantOf (staging, entry.relativePath);
        if (! SafeFile::isSafelyInside (staging, target))
            return juce::Result::fail ("The archive was refused: an entry points outside its folder.");

        if (entry.isFolder)
        {
            // createDirectory also succeeds for a folder that already exists, so isRealFolder then
            // rules out a link standing in its place.
            if (! target.createDirectory() || ! SafeFile::isRealFolder (target))
                return juce::Result::fail ("The archive's folders could not be made.");
            continue;
        }

        const auto parent = target.getParentDirectory();
        if (! parent.createDirectory() || ! SafeFile::isRealFolder (parent))
            return juce::Result::fail ("The archive's folders could not be made.");
        // Also skips a file whose name a folder entry already took.
        if (target.exists() || isLink (target))
            continue;  // a repeated name keeps its first entry

        const auto result = streamEntry (zip, entry, target, total, limit);
        if (result.failed())
            return result;
    }

    // One wait for the disk, for the whole staging folder, before anything moves into view.
    if (! LibraryFiles::syncFileSystem (staging))
        return juce::Result::fail ("A file could not be written in the preset folder.");
    // A stop after the sync leaves nothing in view; the remover clears staging.
    if (stopped())
        return stoppedResult;

    // Checked again after the long copy, right before anything moves, because the tree may have
    // changed meanwhile.
    if (destinationFolder != presetRoot && ! SafeFile::isSafelyInside (presetRoot, destinationFolder))
        return juce::Result::fail ("The destination lies outside the preset folder.");
    if (! destinationFolder.createDirectory() || ! destinationFolder.isDirectory())
        return juce::Result::fail ("The destination folder could not be made.");

    juce::Array<juce::File> items;
    for (const auto& child : juce::RangedDirectoryIterator (staging, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        items.add (child.getFile());
    // Sorted, so the keepBoth numbers follow name order and not the listing order.
    std::sort (items.begin(), items.end());
    for (const auto& item : items)
        moveIntoPlace (presetRoot, item, destinationFolder, options.collision);

    if (context != nullptr)
        context->setProgress (1.0);
    return juce::Result::ok();
}

// Returns how many leftover staging folders were removed; 0 when the root is not a real folder.
int PresetArchive::removeAbandonedStaging (const juce::File& presetRoot)
{
    if (! SafeFile::isRealFolder (presetRoot))
        return 0;

    // Listed first, then removed: the listing is not read while entries leave it.
    juce::Array<juce::File> abandoned;
    // The wildcard only narrows the listing; isStagingName then checks the exact form.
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
        if (LibraryFiles::removeTree (folder))
            ++removed;
    return removed;
}

juce::Result PresetArchive::writeFolderArchive (const juce::File& folder, const juce::File& target, int depth,
                                                PresetJob::Context* context)
{
    if (! SafeFile::isRealFolder (folder))
        return juce::Result::fail ("The folder to export is missing.");

    juce::Array<juce::File> files;
    // depth means the same as in collectListedPresets.
    collectListedPresets (folder, depth, files, context);
    if (context != nullptr && context->shouldStop())
        return juce::Result::fail ("Stopped.");
    // An archive this browser could not import again is not written.
    if (files.size() > maximumEntries)
        return juce::Result::fail ("The folder holds more than " + juce::String (maximumEntries) + " presets, more than an import takes.");

    // A hidden temporary file next to the target; a failure before the final move leaves the
    // target untouched.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 1 << 16);
        if (! out.openedOk())
            return juce::Result::fail ("The archive could not be written.");

        StoredZipStream zip (out);
        for (int i = 0; i < files.size(); ++i)
        {
            if (context != nullptr)
                context->setProgress ((double) i / (double) files.size());
            const auto& file = files.getReference (i);
            // Entry names are relative to the exported folder and always use '/'.
            const auto added = zip.add (file, file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'), context);
            if (added.failed())
                return added;
        }
        if (const auto finished = zip.finish(); finished.failed())
            return juce::Result::fail ("The archive could not be written.");
        // Flushed before the status check, so errors in buffered bytes are reported.
        out.flush();
        if (out.getStatus().failed())
            return juce::Result::fail ("The archive could not be written.");
    }

    // A folder at the target is refused, not replaced.
    if (target.isDirectory() || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The archive could not be moved into place.");
    return juce::Result::ok();
}
