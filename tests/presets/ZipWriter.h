/*
 * Builds a zip archive in memory from the added entries and writes it to the file in one step.
 * Each entry gets a local header followed by its stored bytes, while a matching central-directory
 * record collects in a second stream. After the last entry the central directory is appended to
 * the archive and closed by an end record giving its entry count, size and offset. Entries keep
 * the order they were added in.
 */
#pragma once

#include <juce_core/juce_core.h>

// Writes zip archives byte by byte, so tests can make the entries no well-behaved tool makes:
// links, absolute and climbing names, sizes that lie.
struct ZipWriter
{
    struct Entry
    {
        juce::String name;
        juce::MemoryBlock data;
        juce::uint32 unixMode = 0;       // 0: no unix attributes; 0120777 a link, 040755 a folder
        // Changes only the uncompressed size written in both headers; the bytes stored stay the
        // real ones.
        juce::int64 declaredSize = -1;   // -1: the real size
        bool deflate = false;
    };

    void add (const juce::String& name, const juce::String& text = {}, juce::uint32 mode = 0)
    {
        // (An empty block is made empty: JUCE copies from the pointer even for no bytes.)
        const auto bytes = text.getNumBytesAsUTF8();
        entries.push_back ({ name, bytes > 0 ? juce::MemoryBlock (text.toRawUTF8(), bytes) : juce::MemoryBlock(), mode, -1, false });
    }

    // A link stores its target as the entry's text, with the link mode bits.
    void addLink (const juce::String& name, const juce::String& linkTarget) { add (name, linkTarget, 0120777); }

    bool write (const juce::File& file) const
    {
        juce::MemoryOutputStream out, central;
        for (const auto& e : entries)
        {
            juce::MemoryBlock stored;
            if (e.deflate)
            {
                // Raw deflate with no gzip wrapper, which is what zip method 8 expects.
                juce::MemoryOutputStream compressed (stored, false);
                juce::GZIPCompressorOutputStream z (compressed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                z.write (e.data.getData(), e.data.getSize());
                z.flush();
            }
            else if (e.data.getSize() > 0)
            {
                stored.append (e.data.getData(), e.data.getSize());
            }

            const auto nameBytes = e.name.getNumBytesAsUTF8();
            // The headers' uncompressed size, which may lie, while the compressed size below is
            // always the true stored length.
            const auto size = (juce::uint32) (e.declaredSize >= 0 ? e.declaredSize : (juce::int64) e.data.getSize());
            // Where this local header starts; the central record points back to it.
            const auto offset = (juce::uint32) out.getPosition();
            // Fields shared by the local and central headers: version needed 20, the UTF-8 name
            // flag, the method (8 deflate, 0 stored), a zero time, a fixed packed date (day +
            // month<<5 + years-since-1980<<9), then the sizes and name length, with no extra
            // field.
            auto common = [&] (juce::MemoryOutputStream& s)
            {
                s.writeShort (20);
                s.writeShort ((short) 0x0800);
                s.writeShort (e.deflate ? 8 : 0);
                s.writeShort (0);
                s.writeShort ((short) (1 + (1 << 5) + (44 << 9)));
                s.writeInt (0);
                s.writeInt ((int) stored.getSize());
                s.writeInt ((int) size);
                s.writeShort ((short) nameBytes);
                s.writeShort (0);
            };

            out.writeInt (0x04034b50);
            common (out);
            out.write (e.name.toRawUTF8(), nameBytes);
            out.write (stored.getData(), stored.getSize());

            central.writeInt (0x02014b50);
            // A high byte of 3 marks a unix host, which is what makes readers take the external
            // attributes' top 16 bits as a unix mode.
            central.writeShort ((short) (e.unixMode != 0 ? 0x0314 : 0x0014));
            common (central);
            // Comment length, disk number and internal attributes, all zero.
            central.writeShort (0);
            central.writeShort (0);
            central.writeShort (0);
            // The unix mode goes in the top 16 bits of the external attributes.
            central.writeInt ((int) (e.unixMode << 16));
            central.writeInt ((int) offset);
            central.write (e.name.toRawUTF8(), nameBytes);
        }

        const auto centralOffset = (juce::uint32) out.getPosition();
        out.write (central.getData(), central.getDataSize());
        // End record: both disk numbers 0, the entry count for this disk and in total, the central
        // directory's size and offset, and no comment.
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) entries.size());
        out.writeShort ((short) entries.size());
        out.writeInt ((int) central.getDataSize());
        out.writeInt ((int) centralOffset);
        out.writeShort (0);
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    std::vector<Entry> entries;
};
