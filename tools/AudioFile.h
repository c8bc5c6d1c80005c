#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** Audio files through JUCE's WAV and AIFF readers and writers, behind a header without JUCE so
    the host's own code stays plain C++. */
struct AudioData
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
};

/** Reads a WAV or AIFF file, streaming. Errors name what is wrong (missing, a folder, not
    audio, no samples). */
class AudioFileInput
{
public:
    AudioFileInput();
    ~AudioFileInput();

    bool open (const std::string& path, std::string& error);
    double sampleRate() const;
    int numChannels() const;
    std::uint64_t numFrames() const;
    // Reads frames from start into channels 0..numChannels-1 of destination.
    bool read (float* const* destination, std::uint64_t start, int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** Writes a WAV or AIFF file (by the path's extension) into a temporary file beside it, which
    commit renames over the target: a failed or abandoned write leaves no partial file. */
class AudioFileOutput
{
public:
    AudioFileOutput();
    ~AudioFileOutput();

    // WAV: 16 or 24-bit integer, or 32-bit float. AIFF: 16 or 24-bit integer.
    bool open (const std::string& path, double sampleRate, int numChannels, int bitsPerSample, std::string& error);
    bool write (const float* const* channels, int frames);
    bool commit (std::string& error);

    // The bit depths a path's format takes, for messages; empty for an unknown extension.
    static std::string bitDepthsFor (const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** Whole-file helpers over the two classes. */
bool readAudioFile (const std::string& path, AudioData& data, std::string& error);
bool writeAudioFile (const std::string& path, const AudioData& data, int bitsPerSample, std::string& error);
