#pragma once

#include <juce_core/juce_core.h>

// File access for the preset library, whose folders other programs and archives can fill with
// anything: links, pipes, devices, names like "~" or "..". Every check looks at the entry itself
// (lstat), never at what a link points to, and files are opened non-blocking so that a pipe
// swapped in after a check cannot stall the thread.
namespace SafeFile
{
enum class Kind
{
    missing,
    file,    // a regular file
    folder,  // a real folder
    link,    // a symbolic link, whatever it points to
    other    // a pipe, a socket, a device
};

Kind kindOf (const juce::File& file);

// What the entry itself is (lstat), with its size and modification time in nanoseconds: a
// reading cached under the same size and time is taken to be current.
struct Stamp
{
    Kind kind = Kind::missing;
    juce::int64 size = -1;
    juce::int64 modified = -1;

    bool operator== (const Stamp& other) const noexcept { return kind == other.kind && size == other.size && modified == other.modified; }
    bool operator!= (const Stamp& other) const noexcept { return ! operator== (other); }
};

Stamp stampOf (const juce::File& file);

bool isRegularFile (const juce::File& file);
bool isRealFolder (const juce::File& file);
bool isLink (const juce::File& file);

// Nothing at all is there, not even a dangling link.
bool isMissing (const juce::File& file);

// What the user chose ends, perhaps through a link, at a regular file.
bool endsAtRegularFile (const juce::File& file, juce::int64* size = nullptr);

enum class Links
{
    refuse,  // a file at a fixed name, or found by a scan: a link there counts as missing
    follow   // a file the user chose in a dialog
};

// Reads the whole file when it is a regular file of at most maxBytes; false otherwise (missing,
// a link when refused, a pipe or device, too large, unreadable).
bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, Links links = Links::refuse);

// A name joined to folder as one plain path component: "~" and "~user" are ordinary names here,
// never a home folder. Empty when the name is empty, "." or "..", or holds a '/' or a zero.
juce::File childOf (const juce::File& folder, const juce::String& name);

// A '/'-separated relative path joined part by part as childOf does; empty when any part is
// refused or the path is absolute.
juce::File descendantOf (const juce::File& folder, const juce::String& relativePath);

// True when path lies strictly below root and no part of it from root down is a symbolic link
// (the last part included): what a write, move, unpack or delete may act on.
bool isSafelyInside (const juce::File& root, const juce::File& path);

// Renames source to destination, which must be missing (not even a dangling link) and safely
// inside root; never replaces anything. Both lie on one file system (inside the preset root).
bool moveWithoutReplacing (const juce::File& root, const juce::File& source, const juce::File& destination);

// Writes text to a fresh temporary file beside target and renames it over target, so a reader
// never sees half a file. Refused, with target left alone, when target is anything but a
// regular file or missing (a link is never written through, a folder or pipe never replaced).
juce::Result replaceWithText (const juce::File& target, const juce::String& text);

// Writes the bytes to a fresh temporary file beside target (hidden, never through a link);
// the temporary file, or an empty one when it could not be written.
juce::File writeTemporaryBeside (const juce::File& target, const void* data, size_t numBytes);

// Puts a file with these bytes at target, which must be missing and safely inside root, all at
// once: written beside it and moved into place without replacing whatever appeared meanwhile.
bool createWithData (const juce::File& root, const juce::File& target, const void* data, size_t numBytes);
} // namespace SafeFile
