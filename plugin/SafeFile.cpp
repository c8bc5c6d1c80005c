/*
 * Checks and moves preset-library entries by looking at each entry itself (lstat), never at what a
 * link points to, and reads or writes files only through descriptors opened with flags that refuse
 * blocking or following links. Reads pair a path check with a second look through the open
 * descriptor, since the entry can change between the two. Writes always go to a fresh hidden
 * temporary file beside the target, then are renamed into place: replacing for replaceWithText,
 * never replacing for createWithData via moveWithoutReplacing. isSafelyInside is the gate for
 * every write or move under a root.
 */
#include "plugin/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace SafeFile
{
namespace
{
const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

bool isPlainName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}

// Owns one descriptor and closes it on every return path; it cannot be copied, so the descriptor
// is closed exactly once.
struct Descriptor
{
    explicit Descriptor (int d) : fd (d) {}
    ~Descriptor() { if (fd >= 0) ::close (fd); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
    int fd;
};
} // namespace

Kind kindOf (const juce::File& file)
{
    // An empty juce::File names nothing, so it counts as missing rather than being passed to
    // lstat.
    if (file == juce::File())
        return Kind::missing;

    struct stat info;
    if (lstat (pathOf (file), &info) != 0)
        return Kind::missing;
    if (S_ISLNK (info.st_mode))
        return Kind::link;
    if (S_ISREG (info.st_mode))
        return Kind::file;
    if (S_ISDIR (info.st_mode))
        return Kind::folder;
    return Kind::other;
}

Stamp stampOf (const juce::File& file)
{
    Stamp stamp;
    struct stat info;
    if (file == juce::File() || lstat (pathOf (file), &info) != 0)
        return stamp;

    stamp.kind = S_ISLNK (info.st_mode) ? Kind::link
               : S_ISREG (info.st_mode) ? Kind::file
               : S_ISDIR (info.st_mode) ? Kind::folder
                                        : Kind::other;
    stamp.size = (juce::int64) info.st_size;
    // Whole seconds and nanoseconds folded into one count: 2 s and 500 ns give 2000000500.
    stamp.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
    return stamp;
}

bool isRegularFile (const juce::File& file) { return kindOf (file) == Kind::file; }
bool isRealFolder (const juce::File& file)  { return kindOf (file) == Kind::folder; }
bool isLink (const juce::File& file)        { return kindOf (file) == Kind::link; }
bool isMissing (const juce::File& file)     { return kindOf (file) == Kind::missing; }

bool endsAtRegularFile (const juce::File& file, juce::int64* size)
{
    struct stat info;
    // stat, not lstat: a link is followed, so a link to a regular file passes here.
    if (file == juce::File() || stat (pathOf (file), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    if (size != nullptr)
        *size = (juce::int64) info.st_size;
    return true;
}

bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, Links links)
{
    data.reset();
    if (links == Links::refuse ? ! isRegularFile (file) : ! endsAtRegularFile (file))
        return false;

    // The check above and the open below are two steps: whatever sits at the path by then is
    // opened without blocking and looked at again through the descriptor.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    Descriptor in (::open (pathOf (file), flags));
    if (in.fd < 0)
        return false;

    struct stat info;
    // Checked again through the descriptor, so whatever was opened is the thing judged, not what
    // the path held at the first check.
    if (fstat (in.fd, &info) != 0 || ! S_ISREG (info.st_mode) || (size_t) info.st_size > maxBytes)
        return false;

    // Read to the end, not to the size seen: the file may grow meanwhile, never past maxBytes.
    data.setSize (juce::jmin ((size_t) info.st_size, maxBytes) + 1);
    // The buffer starts one byte past the size seen, so a file that grew fills it. For a 10-byte
    // file with maxBytes 100, the buffer has 11 bytes, 10 are read, then read returns 0. Had the
    // file grown to fill all 11, it would widen to min(11 * 2 + 4096, 101) = 101. Filling that
    // makes total 101 > 100, which is refused.
    size_t total = 0;
    for (;;)
    {
        if (total == data.getSize())
        {
            if (total > maxBytes)
                break;
            data.setSize (juce::jmin (total * 2 + 4096, maxBytes + 1));
        }

        const auto n = ::read (in.fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);
        // A read interrupted by a signal is retried; any other error discards what was read.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            data.reset();
            return false;
        }
        if (n == 0)
            break;
        total += (size_t) n;
    }

    if (total > maxBytes)
    {
        data.reset();
        return false;
    }
    data.setSize (total);
    return true;
}

juce::File childOf (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || ! isPlainName (name) || name.containsChar (0))
        return {};

    const auto base = folder.getFullPathName();
    // The name is joined as text without JUCE's path handling. A base ending in '/' (the root "/")
    // gets no second slash.
    return juce::File::createFileWithoutCheckingPath (base.endsWithChar ('/') ? base + name : base + "/" + name);
}

juce::File descendantOf (const juce::File& folder, const juce::String& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWithChar ('/'))
        return {};

    auto result = folder;
    for (const auto& part : juce::StringArray::fromTokens (relativePath, "/", ""))
    {
        result = childOf (result, part);
        if (result == juce::File())
            return {};
    }
    return result;
}

bool isSafelyInside (const juce::File& root, const juce::File& path)
{
    const auto full = path.getFullPathName();
    // Only absolute paths with no "." or ".." part pass, so the isAChildOf test below compares
    // real components.
    if (root == juce::File() || ! full.startsWithChar ('/') || full.contains ("/../") || full.endsWith ("/..")
        || full.contains ("/./") || full.endsWith ("/."))
        return false;
    if (! path.isAChildOf (root))
        return false;

    // Walks from path up to root, excluding root: path itself and each folder between must be a
    // real entry, not a link.
    for (auto part = path; part != root && part.isAChildOf (root); part = part.getParentDirectory())
        if (isLink (part))
            return false;
    return true;
}

bool moveWithoutReplacing (const juce::File& root, const juce::File& source, const juce::File& destination)
{
    if (source == juce::File() || ! isSafelyInside (root, destination) || ! isMissing (destination) || isMissing (source))
        return false;

    // The kernel refuses to replace: a name taken between the check and the move stays as it is.
    if (::renameat2 (AT_FDCWD, pathOf (source), AT_FDCWD, pathOf (destination), RENAME_NOREPLACE) == 0)
        return true;
    // Any failure but "flag not supported" is final, including a destination that appeared
    // meanwhile.
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system without that flag: a hard link fails on a taken name (files only).
    if (isRegularFile (source) && ::link (pathOf (source), pathOf (destination)) == 0)
        return ::unlink (pathOf (source)) == 0;
    // A folder cannot be hard-linked; it is checked missing once more and renamed plainly.
    return isMissing (destination) && ::rename (pathOf (source), pathOf (destination)) == 0;
}

juce::File writeTemporaryBeside (const juce::File& target, const void* data, size_t numBytes)
{
    const auto folder = target.getParentDirectory();
    // A leading dot hides the file, and a fresh Uuid keeps names from colliding: "a.xml" becomes
    // ".a.xml.<uuid>.tmp".
    const auto temporary = childOf (folder, "." + target.getFileName() + "." + juce::Uuid().toString() + ".tmp");
    if (temporary == juce::File())
        return {};

    // O_EXCL with O_NOFOLLOW fails if anything is already at the name, a link included, so no
    // existing file is written through.
    Descriptor out (::open (pathOf (temporary), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    size_t left = numBytes;
    bool written = true;
    while (left > 0)
    {
        const auto n = ::write (out.fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as a failure, so the loop cannot spin forever.
        if (n <= 0)
        {
            written = false;
            break;
        }
        bytes += n;
        left -= (size_t) n;
    }

    // close is checked because a write error can first surface there. std::exchange leaves -1
    // behind so the Descriptor does not close the descriptor again.
    if (! written || ::close (std::exchange (out.fd, -1)) != 0)
    {
        ::unlink (pathOf (temporary));
        return {};
    }
    return temporary;
}

juce::Result replaceWithText (const juce::File& target, const juce::String& text)
{
    const auto kind = kindOf (target);
    if (kind != Kind::file && kind != Kind::missing)
        return juce::Result::fail ("Something other than a file is in the way: " + target.getFullPathName());

    const auto temporary = writeTemporaryBeside (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (temporary == juce::File())
        return juce::Result::fail ("The file could not be written: " + target.getFullPathName());

    // Looked at again just before the rename: a folder, link or pipe put there meanwhile stays.
    const auto now = kindOf (target);
    // rename replaces a regular file in one step; on any failure the temporary file is removed and
    // target is untouched.
    if ((now != Kind::file && now != Kind::missing) || ::rename (pathOf (temporary), pathOf (target)) != 0)
    {
        ::unlink (pathOf (temporary));
        return juce::Result::fail ("The file could not be replaced: " + target.getFullPathName());
    }
    return juce::Result::ok();
}

bool createWithData (const juce::File& root, const juce::File& target, const void* data, size_t numBytes)
{
    if (! isSafelyInside (root, target) || ! isMissing (target))
        return false;

    const auto temporary = writeTemporaryBeside (target, data, numBytes);
    if (temporary == juce::File())
        return false;
    // If the name was taken meanwhile, the move fails and the temporary file is removed rather
    // than left behind.
    if (moveWithoutReplacing (root, temporary, target))
        return true;
    ::unlink (pathOf (temporary));
    return false;
}
} // namespace SafeFile
