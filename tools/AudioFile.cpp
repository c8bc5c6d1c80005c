/*
 * Reads and writes WAV and AIFF audio through JUCE behind two pimpl classes, so callers never see
 * JUCE types. AudioFileInput tries the WAV reader and then the AIFF reader, each on a fresh
 * stream, and keeps the first that accepts the file, provided its rate, channel count and length
 * are usable. AudioFileOutput writes into a hidden temporary file beside the target. commit closes
 * the writer to finish the header, rewrites the header of a mono or stereo WAV deeper than 16 bits
 * in place, and then renames the temporary over the target. An output destroyed without commit
 * takes its temporary with it. readAudioFile and writeAudioFile run the same steps for a whole
 * file held in AudioData.
 */
#include "tools/AudioFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace
{
// A relative path is resolved against the current working directory: "take.wav" run from /tmp
// becomes /tmp/take.wav. Both classes and bitDepthsFor go through this, so they agree on which
// file is meant.
juce::File fileOf (const std::string& path)
{
    // JUCE's File takes absolute paths only.
    const auto text = juce::String::fromUTF8 (path.c_str());
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// The semicolon lists alternatives, so both spellings of each extension pick the format, here and
// when the output format is chosen.
bool isAiff (const juce::File& file) { return file.hasFileExtension ("aif;aiff"); }
bool isWav (const juce::File& file) { return file.hasFileExtension ("wav;wave"); }

// JUCE 7 writes mono and stereo WAV files with the plain 16-byte format chunk, which tools
// expect to be the extensible one for float and for more than 16 bits. JUCE's header keeps
// 24 bytes of padding for exactly that chunk, so it is rewritten in place into the layout
// JUCE itself writes for extensible files: a 28-byte JUNK chunk and a 40-byte format chunk.
void upgradeToExtensibleFormat (const juce::File& file, int numChannels)
{
    // Byte offsets in the file: the patch replaces bytes 12 to 96, from the JUNK chunk's tag up to
    // the data chunk. Reading end + 4 = 100 bytes brings in the "data" tag at 96 so that it can be
    // checked.
    constexpr int start = 12, end = 96;
    juce::MemoryBlock header;
    {
        juce::FileInputStream in (file);
        // A file that cannot be opened or is shorter than 100 bytes is left untouched. The inner
        // scope closes the input stream before the same file is opened for writing.
        if (! in.openedOk() || in.readIntoMemoryBlock (header, end + 4) != (size_t) end + 4)
            return;
    }

    const auto* h = static_cast<const unsigned char*> (header.getData());
    // word and half read little-endian 32-bit and 16-bit fields, as RIFF stores them, and is
    // compares a four-byte chunk tag.
    const auto word = [h] (int at) { return (unsigned int) (h[at] | (h[at + 1] << 8) | (h[at + 2] << 16) | ((unsigned int) h[at + 3] << 24)); };
    const auto half = [h] (int at) { return (unsigned int) (h[at] | (h[at + 1] << 8)); };
    const auto is = [h] (int at, const char* tag) { return std::memcmp (h + at, tag, 4) == 0; };

    // Only this exact layout is patched: a 52-byte JUNK chunk at 12, so its payload ends at 72,
    // then a 16-byte fmt chunk at 72 whose payload ends at 96, then data. The format code must be
    // 1 (integer PCM) or 3 (float). Any other header is left alone.
    if (! is (0, "RIFF") || ! is (8, "WAVE") || ! is (12, "JUNK") || word (16) != 52 || ! is (72, "fmt ") || word (76) != 16 || ! is (96, "data")
        || (half (80) != 1 && half (80) != 3))
        return;

    // The sample depth is the last fmt field, at 94. Files of 16 bits or fewer are kept as
    // written, and so is any file whose channel count at 82 differs from the count that was
    // written.
    const auto bits = half (94);
    if (bits <= 16 || (int) half (82) != numChannels)
        return;

    // Builds the 84 replacement bytes: a JUNK chunk of 8 + 28 = 36 bytes and an fmt chunk of 8 +
    // 40 = 48 bytes. Together they fill exactly the span that was read.
    juce::MemoryOutputStream patch;
    patch.write ("JUNK", 4);
    patch.writeInt (28);
    patch.writeRepeatedByte (0, 28);
    patch.write ("fmt ", 4);
    patch.writeInt (40);
    patch.writeShort ((short) (juce::uint16) 0xfffe);
    // Copies the 14 bytes from offset 82 to 96 of the old fmt payload unchanged.
    patch.write (h + 82, 14); // channels, rate, bytes per second, block align, bits
    // 22 extension bytes follow: the valid bits (2), the channel mask (4) and the 16-byte
    // subformat.
    patch.writeShort (22);
    patch.writeShort ((short) bits);
    patch.writeInt (numChannels == 1 ? 0x4 : 0x3); // front centre, or front left and right
    const bool isFloat = half (80) == 3;
    // The subformat begins with the original format code, 3 for float and 1 for integer, followed
    // by the fixed 12 bytes below.
    patch.writeInt (isFloat ? 3 : 1);
    const unsigned char guidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    patch.write (guidTail, sizeof (guidTail));
    // 36 + 48 = 84 = 96 − 12, so the data chunk stays at byte 96 and no sample has to move.
    jassert (patch.getDataSize() == (size_t) (end - start));

    // A JUCE FileOutputStream opens positioned at the end of an existing file. setPosition moves
    // it back to byte 12, so only the header span is overwritten. If the open or the seek fails,
    // the file keeps JUCE's original header.
    juce::FileOutputStream out (file);
    if (out.openedOk() && out.setPosition (start))
    {
        out.write (patch.getData(), patch.getDataSize());
        out.flush();
    }
}
} // namespace

//==============================================================================
struct AudioFileInput::Impl
{
    // Null while no file is open. open and the accessors test for this.
    std::unique_ptr<juce::AudioFormatReader> reader;
};

// The destructor is defined here, where Impl is complete, as std::unique_ptr of a forward-declared
// type requires.
AudioFileInput::AudioFileInput() : impl (std::make_unique<Impl>()) {}
AudioFileInput::~AudioFileInput() = default;

bool AudioFileInput::open (const std::string& path, std::string& error)
{
    // A failed open leaves no reader behind, so the accessors return 0 rather than describing a
    // previously opened file.
    impl->reader.reset();

    if (path.empty())
    {
        error = "no file name given";
        return false;
    }

    const auto file = fileOf (path);

    if (file.isDirectory())
    {
        error = "is a folder, not an audio file";
        return false;
    }

    if (! file.existsAsFile())
    {
        error = "no such file";
        return false;
    }

    // Checked before any format is tried, so an unreadable file reports the system's reason
    // instead of "not a WAV or AIFF file".
    if (access (file.getFullPathName().toRawUTF8(), R_OK) != 0)
    {
        error = std::string ("cannot be read: ") + std::strerror (errno);
        return false;
    }

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    // WAV is tried before AIFF. Each try opens a new stream so that it starts at byte 0, whatever
    // an earlier rejecting reader consumed. A stream no reader took is freed by its unique_ptr.
    for (juce::AudioFormat* format : { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
        {
            error = "cannot be opened";
            return false;
        }

        // false: a format that does not take the file leaves the stream to us.
        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release(); // the reader owns it now
            impl->reader.reset (reader);
            break;
        }
    }

    if (impl->reader == nullptr)
    {
        error = "is not a WAV or AIFF file this tool can read (8 to 32-bit integer or 32-bit float samples)";
        return false;
    }

    const auto& r = *impl->reader;

    // A reader can accept a header that carries a non-finite or non-positive rate, no channels or
    // no samples. Such a file is refused and the reader dropped. When the length is at fault, the
    // message names it, even if the rate is bad as well.
    if (! std::isfinite (r.sampleRate) || r.sampleRate <= 0.0 || r.numChannels == 0 || r.lengthInSamples <= 0)
    {
        error = r.lengthInSamples <= 0 ? "holds no samples" : "has no valid sample rate or channel count";
        impl->reader.reset();
        return false;
    }

    return true;
}

// Like numChannels and numFrames, this returns 0 while no file is open.
double AudioFileInput::sampleRate() const { return impl->reader != nullptr ? impl->reader->sampleRate : 0.0; }
int AudioFileInput::numChannels() const { return impl->reader != nullptr ? (int) impl->reader->numChannels : 0; }
std::uint64_t AudioFileInput::numFrames() const { return impl->reader != nullptr ? (std::uint64_t) impl->reader->lengthInSamples : 0; }

// destination must hold numChannels() channel pointers, each with room for frames samples. Without
// an open file, or with a negative count, nothing is read and false is returned.
bool AudioFileInput::read (float* const* destination, std::uint64_t start, int frames)
{
    if (impl->reader == nullptr || frames < 0)
        return false;

    return impl->reader->read (destination, numChannels(), (juce::int64) start, frames);
}

//==============================================================================
struct AudioFileOutput::Impl
{
    // temporary owns the hidden file beside the target until commit. writer owns the stream into
    // it. numChannels is kept for write and for the header patch.
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int numChannels = 0;
};

AudioFileOutput::AudioFileOutput() : impl (std::make_unique<Impl>()) {}

AudioFileOutput::~AudioFileOutput()
{
    // Never committed: the temporary file goes with it.
    impl->writer.reset();
    // The writer is closed first, so its stream releases the file before TemporaryFile's
    // destructor deletes it.
    impl->temporary.reset();
}

std::string AudioFileOutput::bitDepthsFor (const std::string& path)
{
    const auto file = fileOf (path);
    if (isWav (file)) return "16, 24 or 32 (32-bit float)";
    if (isAiff (file)) return "16 or 24";
    return {};
}

// Any earlier output that was not committed is discarded first, together with its temporary file.
bool AudioFileOutput::open (const std::string& path, double sampleRate, int numChannels, int bits, std::string& error)
{
    impl->writer.reset();
    impl->temporary.reset();

    if (path.empty())
    {
        error = "no output file given";
        return false;
    }

    const auto target = fileOf (path);
    std::unique_ptr<juce::AudioFormat> format;

    if (isWav (target))
        format = std::make_unique<juce::WavAudioFormat>();
    else if (isAiff (target))
        format = std::make_unique<juce::AiffAudioFormat>();
    else
    {
        error = "the output must end in .wav, .aif or .aiff";
        return false;
    }

    // A depth is checked against the format. For example, 32 bits with an .aiff path fails with
    // "this format takes 16 or 24 bits".
    if (bits != 16 && bits != 24 && ! (bits == 32 && isWav (target)))
    {
        error = "this format takes " + bitDepthsFor (path) + " bits";
        return false;
    }

    if (target.isDirectory())
    {
        error = "is a folder";
        return false;
    }

    // The temporary file is created beside the target, so the target's folder must already exist.
    if (! target.getParentDirectory().isDirectory())
    {
        error = "its folder " + target.getParentDirectory().getFullPathName().toStdString() + " does not exist";
        return false;
    }

    impl->temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (impl->temporary->getFile());

    if (! stream->openedOk())
    {
        error = "cannot write into " + target.getParentDirectory().getFullPathName().toStdString() + ": "
              + stream->getStatus().getErrorMessage().toStdString();
        impl->temporary.reset();
        return false;
    }

    // Empty metadata and quality 0. The stream stays owned here until a writer exists, so a failed
    // createWriterFor does not leave it without an owner.
    impl->writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

    if (impl->writer == nullptr)
    {
        error = "the format cannot hold " + std::to_string (numChannels) + " channels of " + std::to_string (bits) + " bits at "
              + std::to_string ((int) sampleRate) + " Hz";
        // The stream is closed before the temporary file is removed.
        stream.reset();
        impl->temporary.reset();
        return false;
    }

    stream.release(); // the writer owns it now
    impl->numChannels = numChannels;
    return true;
}

// The channel count comes from open. Without an open writer this returns false.
bool AudioFileOutput::write (const float* const* channels, int frames)
{
    return impl->writer != nullptr && impl->writer->writeFromFloatArrays (channels, impl->numChannels, frames);
}

// After commit, successful or not once the writer was closed, the object holds neither a writer
// nor a temporary file. A second commit therefore reports "nothing was written".
bool AudioFileOutput::commit (std::string& error)
{
    if (impl->writer == nullptr || impl->temporary == nullptr)
    {
        error = "nothing was written";
        return false;
    }

    // Closing the writer completes the header.
    impl->writer.reset();

    // The format is judged by the target's extension, because the hidden temporary's name may not
    // end in it. The patch is applied before the rename, so the target never has the plain header.
    if (isWav (impl->temporary->getTargetFile()))
        upgradeToExtensibleFormat (impl->temporary->getFile(), impl->numChannels);

    // On failure the temporary file is dropped, and the target keeps whatever it held before.
    if (! impl->temporary->overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + impl->temporary->getTargetFile().getFullPathName().toStdString();
        impl->temporary.reset();
        return false;
    }

    impl->temporary.reset();
    return true;
}

//==============================================================================
bool readAudioFile (const std::string& path, AudioData& data, std::string& error)
{
    // The whole file is read into memory: every channel is sized to the full frame count, and one
    // read fills them.
    AudioFileInput input;

    if (! input.open (path, error))
        return false;

    data.sampleRate = input.sampleRate();
    // The frame count goes through size_t here and through int in the read call below.
    data.channels.assign ((size_t) input.numChannels(), std::vector<float> ((size_t) input.numFrames()));

    std::vector<float*> pointers;
    for (auto& c : data.channels)
        pointers.push_back (c.data());

    if (! input.read (pointers.data(), 0, (int) input.numFrames()))
    {
        error = "could not be read to its end";
        return false;
    }

    return true;
}

// Every channel must hold at least as many samples as channel 0, which sets the frame count. An
// empty channel list returns false before any file is opened.
bool writeAudioFile (const std::string& path, const AudioData& data, int bitsPerSample, std::string& error)
{
    AudioFileOutput output;

    if (data.channels.empty() || ! output.open (path, data.sampleRate, (int) data.channels.size(), bitsPerSample, error))
        return false;

    std::vector<const float*> pointers;
    for (const auto& c : data.channels)
        pointers.push_back (c.data());

    if (! output.write (pointers.data(), (int) data.channels[0].size()))
    {
        error = "writing failed";
        return false;
    }

    return output.commit (error);
}
