#pragma once

#include <juce_core/juce_core.h>

#include "plugin/SafeFile.h"

// Every reader of state or preset text goes through here. The text comes from host projects,
// preset files and the clipboard, so it is refused before JUCE's parser sees it when it could
// make that parser hang, crash or read past the text:
// - more than 1 MB (the browser's own files: 8 MB), or not valid UTF-8;
// - a document type declaration or an entity declaration (the plug-in never writes one, and
//   internal entities can expand without bound);
// - text that does not end with '>' (JUCE takes text cut off inside the root's start tag as a
//   whole element);
// - an '&' with no ';' after it (a character reference running into the end of the text is
//   read past its end) or a "</" with no '>' after it (every open level rescans the rest);
// - more distinct tag and attribute names than a real document has (each new name is inserted
//   into JUCE's sorted string pool), or values with so many references that their text is
//   copied over and over.
// Documents that may nest deeply are parsed on a thread whose stack fits their deepest possible
// nesting, and results nested deeper than any real document are dropped there.
namespace SafeXml
{
constexpr size_t maximumTextBytes = 1024 * 1024;
// The browser's own files (favourites, name cache) hold one line per preset. At this size a
// favourites file holds 125,000 plain or 23,000 Japanese 40-letter names, far beyond any real
// library, and parses in about a second (debug build).
constexpr size_t maximumLibraryFileBytes = 8 * 1024 * 1024;
constexpr int maximumDepth = 32;
constexpr int maximumNames = 16384;
constexpr juce::uint64 maximumReferenceWork = (juce::uint64) 1 << 33;

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, size_t maximumBytes = maximumTextBytes);
std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes, size_t maximumBytes = maximumTextBytes);

// A file is read only when it is a regular file (a link counts as missing unless the user chose
// the file), opened non-blocking.
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, SafeFile::Links links = SafeFile::Links::refuse,
                                             size_t maximumBytes = maximumTextBytes);

// The bytes of a file read as parseFile reads them (a byte-order mark says UTF-16, else UTF-8),
// for a reader that looks at the bytes first.
std::unique_ptr<juce::XmlElement> parseFileData (const juce::MemoryBlock& data, size_t maximumBytes = maximumTextBytes);

// JUCE's XML state block: "VC2!", a 32-bit little-endian length, the UTF-8 text, a zero byte.
// Null unless the block is longer than 8 bytes, starts with the magic, has a length above 0
// and its text (the first min(size - 8, length) bytes) parses.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, size_t numBytes);

// Whether the text would be handed to the parser at all.
bool isAcceptable (const juce::String& text, size_t maximumBytes = maximumTextBytes);

// The text form of every XML file the plug-in writes and of clipboard text: the XML
// declaration, an empty line, lines wrapped at 60, CR LF line ends.
juce::XmlElement::TextFormat documentFormat();
juce::String toDocumentText (const juce::XmlElement& element);

// Attribute values read back: integers as a decimal prefix (leading blanks and a sign allowed,
// 0 without digits, held at the int range), flags true when they start with 1, t, T, y or Y.
int readInteger (const juce::String& text) noexcept;
bool readFlag (const juce::String& text) noexcept;
} // namespace SafeXml
