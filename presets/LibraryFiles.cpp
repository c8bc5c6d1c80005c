/*
 * Removes and counts folder trees through open folder descriptors instead of paths. Each folder is
 * listed in full before anything in it changes, entries are opened relative to their parent
 * without following links, and recursion stops at LibraryFiles::maximumDepth. When progress is
 * wanted, removeTree counts the tree first, then removes depth first, reporting every 256 entries
 * and stopping when the job asks.
 */
#include "presets/LibraryFiles.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct FolderEntry
{
    std::string name;
    bool isFolder = false;
};

// The entries of an open folder, read before anything in it changes.
bool listEntries (int folderFd, std::vector<FolderEntry>& entries)
{
    const int listFd = openat (folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR* dir = fdopendir (listFd);
    if (dir == nullptr)
    {
        close (listFd);
        return false;
    }

    while (const auto* e = readdir (dir))
    {
        const std::string name (e->d_name);
        if (name == "." || name == "..")
            continue;
        // Some file systems give no type in the listing; fstatat without following links settles
        // it then.
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN)
        {
            struct stat info;
            isFolder = fstatat (folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        }
        entries.push_back ({ name, isFolder });
    }
    closedir (dir);
    return true;
}

struct Remover
{
    PresetJob::Context* context = nullptr;
    juce::int64 total = 0, removed = 0;

    bool stopped() const { return context != nullptr && context->shouldStop(); }

    void counted()
    {
        ++removed;
        // Progress is reported once every 256 removals; with total 1000 that is at 256, 512 and
        // 768.
        if (context != nullptr && total > 0 && (removed & 255) == 0)
            context->setProgress ((double) removed / (double) total);
    }

    // Removes the entry name inside the open folder parentFd.
    bool removeEntry (int parentFd, const std::string& name, bool isFolder, int depth)
    {
        if (! isFolder)
        {
            // A name that is already gone counts as removed. EISDIR means the entry is now a
            // folder, so it is removed as one below.
            if (unlinkat (parentFd, name.c_str(), 0) == 0 || errno == ENOENT)
                return counted(), true;
            if (errno != EISDIR)
                return false;
        }

        // Past the depth limit a folder is neither opened nor removed, so the removal fails.
        if (depth >= LibraryFiles::maximumDepth)
            return false;

        // O_NOFOLLOW: a link put in place of the folder since it was listed is removed as a link.
        const int fd = openat (parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
        {
            if (errno == ENOENT)
                return true;
            // ELOOP or ENOTDIR means the name is now a link or a file, so it is unlinked instead
            // of entered.
            if ((errno == ELOOP || errno == ENOTDIR) && unlinkat (parentFd, name.c_str(), 0) == 0)
                return counted(), true;
            return false;
        }

        const bool emptied = removeInside (fd, depth + 1);
        close (fd);
        if (! emptied)
            return false;
        if (unlinkat (parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return counted(), true;
        return false;
    }

    bool removeInside (int folderFd, int depth)
    {
        std::vector<FolderEntry> entries;
        if (! listEntries (folderFd, entries))
            return false;
        bool ok = true;
        for (const auto& entry : entries)
        {
            if (stopped())
                return false;
            // removeEntry comes first in the expression, so every entry is still tried after one
            // has failed.
            ok = removeEntry (folderFd, entry.name, entry.isFolder, depth) && ok;
        }
        return ok;
    }
};

juce::int64 countInside (int folderFd, int depth)
{
    std::vector<FolderEntry> entries;
    // A folder at the depth limit counts as empty, and a subfolder that cannot be opened counts
    // only as its own entry.
    if (depth >= LibraryFiles::maximumDepth || ! listEntries (folderFd, entries))
        return 0;
    auto count = (juce::int64) entries.size();
    for (const auto& entry : entries)
    {
        if (! entry.isFolder)
            continue;
        const int fd = openat (folderFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        count += countInside (fd, depth + 1);
        close (fd);
    }
    return count;
}

int openFolder (const juce::File& folder)
{
    return open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
} // namespace

bool LibraryFiles::removeTree (const juce::File& target, PresetJob::Context* context)
{
    const auto parent = target.getParentDirectory();
    const auto name = target.getFileName();
    // A nameless path or a root has no parent entry to remove it from.
    if (name.isEmpty() || parent == target)
        return false;

    struct stat info;
    // A target that is already missing counts as removed, while a link given as the target is
    // refused.
    if (lstat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT;
    if (S_ISLNK (info.st_mode))
        return false;

    const int parentFd = open (parent.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;

    Remover remover;
    remover.context = context;
    // The extra 1 counts the target folder itself, which is removed last.
    if (S_ISDIR (info.st_mode) && context != nullptr)
        remover.total = countEntries (target) + 1;

    const bool ok = remover.removeEntry (parentFd, name.toStdString(), S_ISDIR (info.st_mode), 0);
    close (parentFd);
    if (ok && context != nullptr)
        context->setProgress (1.0);
    return ok;
}

juce::int64 LibraryFiles::countEntries (const juce::File& folder)
{
    const int fd = openFolder (folder);
    if (fd < 0)
        return 0;
    const auto count = countInside (fd, 0);
    close (fd);
    return count;
}

bool LibraryFiles::syncFileSystem (const juce::File& path)
{
    const int fd = open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // syncfs flushes the whole file system that holds the path, not just that one file.
    const bool ok = syncfs (fd) == 0;
    close (fd);
    return ok;
}
