// The processor's sound held against renders stored under tests/renders: the start-up preset at
// 1x, 2x and 4x, and settings that work the tape hard, the delay loop and the noise with
// splices, each a quarter of a second at 48 kHz with fixed seeds. Every sample of both channels
// must stay within `tolerance` of the stored one.
//
// The files keep each sample quantised to 16 bits (steps of 2^-15, so at most half a step off),
// as the second difference of those integers, zig-zag varints, gzip-compressed: 10 to 35 kB each.
//
// When the sound changes on purpose, rewrite them from a Debug build and say why in the commit:
//     scripts/rewrite-renders.sh [build/debug]
// which runs this program as VELLOMAR_REWRITE_RENDERS=1 vellomar_processor_tests --gtest_filter='Renders/StoredRenders.*'.
#include <gtest/gtest.h>

#include "common/ProcessorDriving.h"
#include "common/TempHome.h"
#include "plugin/VellomarAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace storedRendersTest
{
using namespace ProcessorDriving;

constexpr std::uint32_t seed = 20261216u;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 12288;        // 0.256 s
constexpr int inputEnds = 8192;      // then silence: the echoes and the noise alone
constexpr double quantum = 1.0 / 32768.0;
// Half a quantum (1.5e-5) from the storing, and what builds differ by: Debug, Release (-O3,
// contracted multiply-adds), the sanitizers and the portable lanes. Renders stored from Debug
// read back in Release and with the portable lanes within 1.53e-5 on every render, no more
// than the storing itself.
constexpr double tolerance = 1.0e-4;
constexpr double pi = 3.141592653589793;
const char* const rewriteHint = "If the sound changed on purpose, rewrite the renders with scripts/rewrite-renders.sh "
                                "(VELLOMAR_REWRITE_RENDERS=1 vellomar_processor_tests --gtest_filter='Renders/StoredRenders.*') and say why in the commit.";

struct Stored
{
    const char* name;
    int factor;
    bool startUpPreset; // else every parameter at its default first
    std::vector<Setting> settings;
};

void PrintTo (const Stored& s, std::ostream* os) { *os << s.name; }

juce::File storedFolder()
{
    // The source tree's tests/renders, found from the preset sources the build points at.
    return juce::File (VELLOMAR_PRESET_SOURCE_DIR).getParentDirectory().getParentDirectory().getChildFile ("tests/renders");
}

bool rewriting() { return juce::SystemStats::getEnvironmentVariable ("VELLOMAR_REWRITE_RENDERS", {}) == "1"; }

using Channels = std::array<std::vector<float>, 2>;

Channels render (const Stored& s)
{
    TempHome home;
    VellomarAudioProcessor processor;
    if (! s.startUpPreset)
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    for (const auto& setting : s.settings)
    {
        auto* parameter = processor.getParameterState().getParameter (setting.id);
        if (juce::String (setting.id) == "Time")
            parameter->setValueNotifyingHost (setting.value);
        else
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }

    processor.setRandomSeeds (seed);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.setOversamplingFactor (s.factor);

    // Two tones a side, the right a fifth up.
    Channels out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const int n = start + i;
            const double t = n / sampleRate;
            const bool sounding = n < inputEnds;
            const double l = 0.35 * std::sin (2.0 * pi * 220.0 * t) + 0.2 * std::sin (2.0 * pi * 1375.0 * t);
            const double r = 0.35 * std::sin (2.0 * pi * 330.0 * t) + 0.2 * std::sin (2.0 * pi * 2062.5 * t);
            buffer.setSample (0, i, sounding ? (float) l : 0.0f);
            buffer.setSample (1, i, sounding ? (float) r : 0.0f);
        }
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                out[(size_t) ch][(size_t) (start + i)] = buffer.getSample (ch, i);
    }
    return out;
}

//==============================================================================
// The stored form.
constexpr std::uint32_t magic = 0x31524c56; // "VLR1"

std::int64_t quantised (float v) { return (std::int64_t) std::llround ((double) v / quantum); }

void writeVarint (juce::OutputStream& out, std::int64_t v)
{
    auto z = (std::uint64_t) ((v << 1) ^ (v >> 63));
    while (z >= 0x80)
    {
        out.writeByte ((char) (z | 0x80));
        z >>= 7;
    }
    out.writeByte ((char) z);
}

bool readVarint (juce::InputStream& in, std::int64_t& v)
{
    std::uint64_t z = 0;
    for (int shift = 0; shift < 64; shift += 7)
    {
        if (in.isExhausted())
            return false;
        const auto byte = (std::uint8_t) in.readByte();
        z |= (std::uint64_t) (byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
        {
            v = (std::int64_t) (z >> 1) ^ -(std::int64_t) (z & 1);
            return true;
        }
    }
    return false;
}

void store (const juce::File& file, const Channels& channels)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream fileStream (file);
    ASSERT_TRUE (fileStream.openedOk()) << file.getFullPathName();
    juce::GZIPCompressorOutputStream out (fileStream, 9);
    out.writeInt ((int) magic);
    out.writeInt ((int) channels.size());
    out.writeInt (length);
    for (const auto& samples : channels)
    {
        std::int64_t last = 0, beforeLast = 0;
        for (const float v : samples)
        {
            const auto q = quantised (v);
            writeVarint (out, q - 2 * last + beforeLast);
            beforeLast = last;
            last = q;
        }
    }
    out.flush();
}

// Empty when the file is missing or not of this form.
std::vector<std::vector<double>> load (const juce::File& file)
{
    juce::FileInputStream fileStream (file);
    if (! fileStream.openedOk())
        return {};
    juce::GZIPDecompressorInputStream in (fileStream);
    if ((std::uint32_t) in.readInt() != magic)
        return {};
    const int channels = in.readInt(), samples = in.readInt();
    if (channels != 2 || samples != length)
        return {};

    std::vector<std::vector<double>> stored ((size_t) channels);
    for (auto& values : stored)
    {
        std::int64_t last = 0, beforeLast = 0;
        for (int n = 0; n < samples; ++n)
        {
            std::int64_t residual = 0;
            if (! readVarint (in, residual))
                return {};
            const auto q = residual + 2 * last - beforeLast;
            values.push_back ((double) q * quantum);
            beforeLast = last;
            last = q;
        }
    }
    return stored;
}

//==============================================================================
class StoredRenders : public ::testing::TestWithParam<Stored> {};

TEST_P (StoredRenders, everySampleWithinTheTolerance)
{
    const auto& s = GetParam();
    const auto channels = render (s);
    const auto file = storedFolder().getChildFile (juce::String (s.name) + ".vlr");

    double energy = 0.0;
    for (const auto& samples : channels)
        for (const float v : samples)
        {
            ASSERT_TRUE (std::isfinite (v)) << s.name;
            energy += (double) v * v;
        }
    // A render that stores silence would hold nothing.
    ASSERT_GT (energy / (2.0 * length), 1.0e-4) << s.name;

    if (rewriting())
    {
        store (file, channels);
        RecordProperty ("rewritten", file.getFullPathName().toStdString());
        return;
    }

    const auto stored = load (file);
    ASSERT_FALSE (stored.empty()) << "no stored render of this form at " << file.getFullPathName() << ". " << rewriteHint;

    double worst = 0.0;
    int worstAt = 0, worstChannel = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < length; ++n)
            if (const double d = std::abs ((double) channels[(size_t) ch][(size_t) n] - stored[(size_t) ch][(size_t) n]); d > worst)
            {
                worst = d;
                worstAt = n;
                worstChannel = ch;
            }

    char text[64];
    std::snprintf (text, sizeof (text), "%.3g", worst);
    RecordProperty ("largestDifference", text);
    EXPECT_LE (worst, tolerance) << s.name << ": channel " << worstChannel << ", sample " << worstAt << " is "
                                 << channels[(size_t) worstChannel][(size_t) worstAt] << ", stored "
                                 << stored[(size_t) worstChannel][(size_t) worstAt] << " (" << text << " off). " << rewriteHint;
}

INSTANTIATE_TEST_SUITE_P (
    Renders, StoredRenders,
    ::testing::Values (Stored { "startUpPreset1x", 1, true, {} },
                       Stored { "startUpPreset2x", 2, true, {} },
                       Stored { "startUpPreset4x", 4, true, {} },
                       // The tape driven hard and bright, with strong wow and flutter.
                       Stored { "hotTape2x", 2, false, { { "Drive", 85.0f }, { "Tone", 40.0f }, { "Wow", 60.0f }, { "Flutter", 70.0f }, { "Mix", 100.0f } } },
                       // Short echoes fed back hard through the loop's tapes, wide.
                       Stored { "echoLoop4x", 4, false, { { "Drive", 50.0f }, { "Feedback", 80.0f }, { "Time", timeFor (0.045) }, { "Mix", 70.0f }, { "Width", 60.0f } } },
                       // Dust and frequent splices that dip both pitch and level.
                       Stored { "noiseAndSplices1x", 1, false, { { "NoiseType", 2.0f }, { "NoiseAmount", 60.0f }, { "SpliceFreq", 60.0f }, { "SpliceDepth", 90.0f }, { "SplicePitch", 1.0f }, { "SpliceAmp", 1.0f } } }),
    [] (const ::testing::TestParamInfo<Stored>& p) { return std::string (p.param.name); });

} // namespace storedRendersTest
