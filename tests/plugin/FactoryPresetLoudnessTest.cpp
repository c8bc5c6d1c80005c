// Plays a music-like program through every factory preset and prints a loudness table against
// bypass. It reports; it fails only where a preset peaks above -1 dBFS, or where its loudness
// lies more than 4 dB from bypass and its name does not promise noise or decay.
#include <gtest/gtest.h>

#include "common/TempHome.h"
#include "plugin/SafeXml.h"
#include "plugin/VellomarAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace factoryPresetLoudnessTest
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double programSeconds = 6.0;
constexpr double programRmsDb = -18.0;
constexpr double allowedDb = 4.0;
constexpr double peakCeilingDb = -1.0;

// Names that promise noise or decay: their loudness is theirs, only their peak is bounded.
const char* const exemptNames[] = {
    "Disintegration Loop", // the music falls apart
    "Hiss Tornado",        // a storm of hiss
    "Magnetic Decay",      // the signal wears away
    "Sudden Silence",      // the sound drops out
    "Old Fan Drone",       // a fan's noise under the music
    "60 Cycle Trouble",    // mains hum
};

double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1.0e-20)); }

// A few seconds of chords over a drum pattern, the same every run, scaled to -18 dBFS RMS.
juce::AudioBuffer<float> makeProgram()
{
    const int n = (int) (programSeconds * rate);
    juce::AudioBuffer<float> program (2, n);
    std::uint32_t noiseState = 12345u;
    auto noise = [&noiseState] {
        noiseState = noiseState * 1664525u + 1013904223u;
        return (double) (noiseState >> 8) / 8388608.0 - 1.0;
    };
    const double twoPi = 2.0 * 3.141592653589793;
    const double beat = 0.5; // 120 bpm
    const double chords[4][3] = { { 220.0, 277.18, 329.63 }, { 196.0, 246.94, 293.66 },
                                  { 174.61, 220.0, 261.63 }, { 196.0, 246.94, 311.13 } };
    const double bass[4] = { 55.0, 49.0, 43.65, 49.0 };
    double kickPhase = 0.0, snareLow = 0.0, hatLow = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const int bar = (int) (t / (4.0 * beat)) % 4;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat) % 4;
        const double inEighth = std::fmod (t, beat * 0.5);

        double chordL = 0.0, chordR = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const double f = chords[bar][k];
            chordL += std::sin (twoPi * f * t) + 0.3 * std::sin (twoPi * 2.0 * f * t + 0.5);
            chordR += std::sin (twoPi * f * 1.002 * t + 1.0) + 0.3 * std::sin (twoPi * 2.0 * f * 1.002 * t);
        }
        const double chordEnvelope = 0.6 + 0.4 * std::exp (-3.0 * inBeat);
        const double bassTone = std::sin (twoPi * bass[bar] * t) * (0.5 + 0.5 * std::exp (-4.0 * inBeat));

        // Kick on every beat: a falling sine; snare on 2 and 4: filtered noise; hats on eighths.
        const double kickFrequency = 50.0 + 100.0 * std::exp (-30.0 * inBeat);
        kickPhase += twoPi * kickFrequency / rate;
        const double kick = std::sin (kickPhase) * std::exp (-12.0 * inBeat);
        const double white = noise();
        snareLow += 0.3 * (white - snareLow);
        const double snare = (beatIndex % 2 == 1) ? (snareLow * 1.5 + 0.5 * std::sin (twoPi * 190.0 * t)) * std::exp (-18.0 * inBeat) : 0.0;
        hatLow += 0.6 * (white - hatLow);
        const double hat = (white - hatLow) * std::exp (-60.0 * inEighth);

        const double common = 0.45 * kick + 0.4 * snare + 0.4 * bassTone;
        program.setSample (0, i, (float) (0.25 * chordL * chordEnvelope + common + 0.12 * hat));
        program.setSample (1, i, (float) (0.25 * chordR * chordEnvelope + common - 0.12 * hat));
    }
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            sum += (double) program.getSample (c, i) * program.getSample (c, i);
    const double rms = std::sqrt (sum / (2.0 * n));
    program.applyGain ((float) (std::pow (10.0, programRmsDb / 20.0) / rms));
    return program;
}

// Loudness as the broadcast meters weight it (their 48 kHz pre-filter and high-pass), ungated,
// summed over both channels, in dB.
double loudnessDb (const juce::AudioBuffer<float>& audio)
{
    double total = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0, sum = 0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double x = audio.getSample (c, i);
            const double y = 1.53512485958697 * x - 2.69169618940638 * x1 + 1.19839281085285 * x2 + 1.69065929318241 * y1 - 0.73248077421585 * y2;
            const double z = y - 2.0 * y1 + y2 + 1.99004745483398 * z1 - 0.99007225036621 * z2;
            x2 = x1; x1 = x; y2 = y1; y1 = y; z2 = z1; z1 = z;
            sum += z * z;
        }
        total += sum / audio.getNumSamples();
    }
    return 10.0 * std::log10 (std::max (total, 1.0e-30));
}

struct Measured
{
    double loudness, peakDb;
};

// A fresh, seeded instance with the preset applied before its first block.
Measured play (const juce::XmlElement* preset, bool bypass, const juce::AudioBuffer<float>& program)
{
    VellomarAudioProcessor processor;
    processor.setRandomSeeds (29);
    if (preset != nullptr)
        processor.applyStateXml (*preset);
    auto* bypassParameter = processor.getParameterState().getParameter ("Bypass");
    bypassParameter->setValueNotifyingHost (bypass ? 1.0f : 0.0f);
    processor.prepareToPlay (rate, block);

    const int n = program.getNumSamples();
    juce::AudioBuffer<float> out (2, n);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);
    for (int start = 0; start < n; start += block)
    {
        const int length = std::min (block, n - start);
        buffer.setSize (2, length, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, program, c, start, length);
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, buffer, c, 0, length);
    }
    processor.releaseResources();
    return { loudnessDb (out), toDb (std::max (out.getMagnitude (0, 0, n), out.getMagnitude (1, 0, n))) };
}

bool isExempt (const juce::String& presetName)
{
    return std::any_of (std::begin (exemptNames), std::end (exemptNames),
                        [&] (const char* name) { return presetName.endsWith (name); });
}

TEST (FactoryPresetLoudness, withinFourDbOfBypassAndBelowMinusOneDbfs)
{
    TempHome home;
    const auto program = makeProgram();
    const auto reference = play (nullptr, true, program);

    auto files = juce::File (VELLOMAR_PRESET_SOURCE_DIR).getChildFile ("Factory").findChildFiles (juce::File::findFiles, false, "*.qvpreset");
    std::sort (files.begin(), files.end());
    ASSERT_EQ (files.size(), 51);

    std::printf ("Program: %.0f s of chords and drums at %.0f dBFS RMS (bypass: peak %.1f dBFS), 48 kHz, seed 29\n\n",
                 programSeconds, programRmsDb, reference.peakDb);
    std::printf ("| preset | loudness vs bypass (dB) | peak (dBFS) | |\n|---|---|---|---|\n");
    int failures = 0;
    for (const auto& file : files)
    {
        auto xml = SafeXml::parse (file.loadFileAsString());
        ASSERT_NE (xml, nullptr) << file.getFileName();
        const auto name = file.getFileNameWithoutExtension();
        const auto m = play (xml.get(), false, program);
        const double relative = m.loudness - reference.loudness;
        const bool exempt = isExempt (name);
        const bool tooLoudOrQuiet = ! exempt && std::abs (relative) > allowedDb;
        const bool clips = m.peakDb > peakCeilingDb;
        std::printf ("| %s | %+.1f | %+.1f | %s%s%s |\n", name.toRawUTF8(), relative, m.peakDb, exempt ? "exempt " : "",
                     tooLoudOrQuiet ? "LEVEL " : "", clips ? "PEAK" : "");
        std::fflush (stdout);
        EXPECT_FALSE (tooLoudOrQuiet) << name << ": " << relative << " dB against bypass";
        EXPECT_FALSE (clips) << name << ": peak " << m.peakDb << " dBFS";
        failures += (tooLoudOrQuiet || clips) ? 1 : 0;
    }
    std::printf ("\n%d of %d presets break the rule\n", failures, files.size());
}

} // namespace factoryPresetLoudnessTest
