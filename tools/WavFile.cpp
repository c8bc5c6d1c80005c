/*
 * Parses a RIFF WAVE file, read wholly into memory, into one float vector per channel, and writes
 * such data back as a 32-bit float WAVE. readWav walks the chunk list after the 12-byte RIFF
 * header. It keeps the format fields from the fmt chunk and a pointer into the data chunk, then
 * decodes each interleaved frame into floats scaled to about -1..1. writeWav writes a fixed
 * 44-byte header followed by the interleaved samples. The helpers read and write little-endian
 * integers byte by byte, so the header does not depend on host byte order.
 */
#include "tools/WavFile.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <fstream>

namespace
{
std::uint32_t readU32 (const unsigned char* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint16_t readU16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

void putU32 (std::ostream& out, std::uint32_t v) { for (int i = 0; i < 4; ++i) out.put ((char) ((v >> (8 * i)) & 0xff)); }
void putU16 (std::ostream& out, std::uint16_t v) { out.put ((char) (v & 0xff)); out.put ((char) (v >> 8)); }
} // namespace

bool readWav (const std::string& path, WavData& data, std::string& error)
{
    std::ifstream in (path, std::ios::binary);
    // A file that cannot be opened yields no bytes, so it fails the check below as not a WAVE
    // file.
    std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a WAVE file";
        return false;
    }

    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* samples = nullptr;
    std::size_t sampleBytes = 0;

    for (std::size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto size = readU32 (bytes.data() + pos + 4);
        const auto* body = bytes.data() + pos + 8;
        // Clamps the declared chunk size to the bytes actually present, so a truncated data chunk
        // yields only the samples that exist.
        const auto available = std::min<std::size_t> (size, bytes.size() - pos - 8);

        if (std::memcmp (bytes.data() + pos, "fmt ", 4) == 0 && available >= 16)
        {
            format = readU16 (body);
            channels = readU16 (body + 2);
            rate = readU32 (body + 4);
            bits = readU16 (body + 14);

            // For the extensible format, the real format code is the first two bytes of the
            // subformat field at offset 24.
            if (format == 0xfffe && available >= 26)
                format = readU16 (body + 24);
        }
        else if (std::memcmp (bytes.data() + pos, "data", 4) == 0)
        {
            samples = body;
            sampleBytes = available;
        }

        // Chunks are padded to an even length, so a 5-byte chunk advances pos by 8 + 5 + 1 = 14.
        // When a chunk type repeats, the values from the last one win.
        pos += 8 + size + (size & 1);
    }

    // Accepts only integer PCM at 16, 24 or 32 bits and 32-bit float, and only if a data chunk was
    // found and the channel count and rate are nonzero.
    const auto valid = channels > 0 && rate > 0 && samples != nullptr
                    && ((format == 1 && (bits == 16 || bits == 24 || bits == 32)) || (format == 3 && bits == 32));

    if (! valid)
    {
        error = "unsupported WAVE format";
        return false;
    }

    const auto frameBytes = (std::size_t) channels * bits / 8;
    // A trailing partial frame is dropped: 4,000 bytes of stereo 24-bit audio, with 6-byte frames,
    // give 666 frames.
    const auto frames = sampleBytes / frameBytes;
    data.sampleRate = rate;
    data.channels.assign (channels, std::vector<float> (frames));

    for (std::size_t f = 0; f < frames; ++f)
    {
        for (std::size_t c = 0; c < channels; ++c)
        {
            // For stereo 16-bit, frame 3 channel 1 starts at byte 3 * 4 + 2 = 14.
            const auto* p = samples + f * frameBytes + c * bits / 8;
            float v = 0.0f;

            // For 24-bit samples, the three bytes are placed in the top of a 32-bit word and
            // shifted back down to sign-extend them, so bytes 00 00 80 give -8388608, which is
            // -1.0. Integer samples are divided by 2 to the power bits - 1.
            if (format == 3)
                std::memcpy (&v, p, 4);
            else if (bits == 16)
                v = (float) (std::int16_t) readU16 (p) / 32768.0f;
            else if (bits == 24)
                v = (float) ((std::int32_t) (((std::uint32_t) p[0] << 8) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 24)) >> 8) / 8388608.0f;
            else
                v = (float) ((double) (std::int32_t) readU32 (p) / 2147483648.0);

            data.channels[c][f] = v;
        }
    }

    return true;
}

bool writeWav (const std::string& path, const WavData& data)
{
    std::ofstream out (path, std::ios::binary);

    // The frame count is taken from the first channel.
    if (! out || data.channels.empty())
        return false;

    const auto channels = (std::uint16_t) data.channels.size();
    const auto frames = (std::uint32_t) data.channels[0].size();
    const auto dataBytes = frames * channels * 4u;

    out.write ("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the samples.
    putU32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    putU32 (out, 16);
    putU16 (out, 3); // IEEE float
    putU16 (out, channels);
    putU32 (out, (std::uint32_t) data.sampleRate);
    putU32 (out, (std::uint32_t) data.sampleRate * channels * 4u);
    putU16 (out, (std::uint16_t) (channels * 4));
    putU16 (out, 32);
    out.write ("data", 4);
    putU32 (out, dataBytes);

    // Samples are written interleaved, frame by frame, in the host's float byte layout.
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint16_t c = 0; c < channels; ++c)
            out.write (reinterpret_cast<const char*> (&data.channels[c][f]), 4);

    return (bool) out;
}
