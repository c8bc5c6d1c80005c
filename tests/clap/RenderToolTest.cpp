// The in-repo host's render command as a newcomer meets it: each ordinary mistake is reported
// with what is wrong, exits non-zero and leaves no file behind (nor changes one that was there);
// what it writes reads back in the format asked for.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>

namespace
{
// Result of one command-line run. exitCode stays -1 when the pipe cannot be opened or the process
// does not exit normally.
struct Run
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// The command first changes into folder, so relative names such as out.wav, missing.wav and
// missing/out.wav resolve there. It then runs the host's render subcommand on the plug-in path set
// at build time. Each argument is wrapped in single quotes, so a value with a space, such as
// NoiseType=Card Reader, stays one argument.
Run runRender (const juce::File& folder, const juce::StringArray& arguments)
{
    juce::String command = "cd '" + folder.getFullPathName() + "' && '" VELLOMAR_HOST "' render '" VELLOMAR_PLUGIN "'";
    for (const auto& a : arguments)
        command << " '" << a << "'";
    // Redirecting stderr into stdout puts error messages into output, where the tests search for
    // them.
    command << " 2>&1";

    Run run;
    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char buffer[4096];
        size_t n;
        // Reads in 4096-byte chunks until fread returns 0 at end of stream, appending each chunk
        // as UTF-8.
        while ((n = fread (buffer, 1, sizeof (buffer), pipe)) > 0)
            run.output += juce::String::fromUTF8 (buffer, (int) n);
        // pclose waits for the child and returns its wait status. WIFEXITED and WEXITSTATUS
        // extract the exit code; a process killed by a signal gives -1, which no case expects.
        const auto status = pclose (pipe);
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return run;
}

// Writes a 16-bit WAV where channel c is a sine advancing 0.05 × (c + 1) radians per sample, at
// amplitude 0.25. An ASSERT in this void helper returns only from the helper; the calling SetUp
// carries on.
void writeWav (const juce::File& file, int channels, double rate, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i * (float) (c + 1)));

    juce::WavAudioFormat wav;
    // On success the writer owns the FileOutputStream. Destroying the unique_ptr at the end of the
    // function flushes the file and closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile gives a fresh name that does not exist yet, which is then made into the
        // test's directory. TearDown removes it recursively.
        folder = juce::File::createTempFile ("render-tool");
        ASSERT_TRUE (folder.createDirectory());
        // Presets and settings stay in the test's own folder.
        setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        folder.getChildFile ("inputs").createDirectory();
        // Inputs for the error cases. six.wav has 6 channels at 48 kHz, 4800 frames = 0.1 s.
        // mono.wav has 1 channel at 44.1 kHz, 4410 frames = 0.1 s. text.wav holds text, not audio,
        // and folder.wav is a directory with an audio name.
        writeWav (folder.getChildFile ("six.wav"), 6, 48000.0, 4800);
        writeWav (folder.getChildFile ("mono.wav"), 1, 44100.0, 4410);
        folder.getChildFile ("text.wav").replaceWithText ("this is not audio");
        folder.getChildFile ("folder.wav").createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The files a render may have left in the folder, beside the inputs.
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        // The first pass skips hidden entries, and the second lists dot-files only. Together they
        // report hidden files as leftovers too, but hidden folders are listed by neither pass.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, juce::File::FollowSymlinks::no))
            names.add (entry.getFile().getFileName());
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            names.add (entry.getFile().getFileName());
        // Removes the fixture's own entries, including kept.wav, which one test creates. Whatever
        // remains was written by a render.
        names.removeString ("six.wav");
        names.removeString ("mono.wav");
        names.removeString ("text.wav");
        names.removeString ("folder.wav");
        names.removeString ("inputs");
        names.removeString ("data");
        names.removeString ("kept.wav");
        return names;
    }

    juce::File folder;
};
} // namespace

TEST_F (RenderTool, everyMistakeSaysWhatIsWrongAndWritesNothing)
{
    // Each case gives the arguments after the plug-in path, the expected exit code and a substring
    // the output must contain. In this table, exit code 1 goes with problems in an input or output
    // file and 2 with argument mistakes.
    const struct { std::vector<const char*> args; int exitCode; const char* message; } cases[] = {
        { { "out.wav", "--in", "inputs" }, 1, "inputs: is a folder, not an audio file" },
        { { "out.wav", "--in", "missing.wav" }, 1, "missing.wav: no such file" },
        { { "out.wav", "--in", "text.wav" }, 1, "text.wav: is not a WAV or AIFF file" },
        { { "out.wav", "--in", "six.wav" }, 1, "six.wav has 6 channels; the plug-in is stereo" },
        { { "out.wav", "--in", "mono.wav", "--rate", "96000" }, 2, "with --in the file sets rate and length" },
        { { "out.wav", "--in", "mono.wav", "--seconds", "3" }, 2, "with --in the file sets rate and length" },
        { { "out.wav", "--seconds", "-1" }, 2, "--seconds must be above 0 and at most 3600, got -1" },
        { { "out.wav", "--seconds", "1e7" }, 2, "--seconds must be above 0 and at most 3600, got 1e+07" },
        { { "out.wav", "--seconds", "abc" }, 2, "--seconds needs a number, got 'abc'" },
        { { "out.wav", "--seconds" }, 2, "--seconds needs a value" },
        { { "out.wav", "--rate", "1000" }, 2, "--rate must be from 8000 to 384000 Hz" },
        { { "out.wav", "--sine", "30000" }, 2, "is not below half the sample rate" },
        { { "out.wav", "--level", "6" }, 2, "--level is in dBFS and at most 0" },
        { { "out.wav", "--block", "0" }, 2, "--block needs a whole number of frames" },
        { { "out.wav", "--factor", "3" }, 2, "--factor is 1, 2 or 4" },
        { { "out.wav", "--bits", "8" }, 2, "--bits is 16, 24 or 32" },
        { { "out.aiff", "--bits", "32" }, 2, "AIFF files are written with 16 or 24 bits" },
        { { "out.wav", "--seed", "-1" }, 2, "--seed needs a whole number" },
        { { "out.wav", "--sekonds", "1" }, 2, "unknown option --sekonds" },
        { { "out.wav", "extra.wav" }, 2, "unexpected argument 'extra.wav'" },
        { { "out.mp3" }, 2, "the output must end in .wav, .aif or .aiff" },
        { {}, 2, "no output file given" },
        { { "missing/out.wav", "--seconds", "0.1" }, 1, "does not exist" },
        { { "folder.wav", "--seconds", "0.1" }, 1, "folder.wav: is a folder" },
        { { "out.wav", "--set", "drive=100" }, 2, "unknown parameter 'drive' (did you mean Drive?); the parameters are: Drive Flutter Wow" },
        { { "out.wav", "--set", "Nope=1" }, 2, "unknown parameter 'Nope'; the parameters are: Drive Flutter Wow Tone Time Sync" },
        { { "out.wav", "--set", "Drive=abc" }, 2, "Drive='abc' is not a number (its range is 0 .. 100 %)" },
        { { "out.wav", "--set", "NoiseType=Static" }, 2, "NoiseType='Static' is not one of its choices: Hiss, Crackle, Dust" },
        { { "out.wav", "--set", "Drive" }, 2, "--set needs Id=value, got 'Drive'" },
        { { "kept.wav", "--set", "Nope=1" }, 2, "unknown parameter 'Nope'" },
    };

    // kept.wav exists before any run. The last case names it as the output together with a bad
    // --set, and the final check confirms that no run changed its contents.
    const auto kept = folder.getChildFile ("kept.wav");
    ASSERT_TRUE (kept.replaceWithText ("an earlier render"));

    for (const auto& c : cases)
    {
        juce::StringArray args;
        for (const auto* a : c.args)
            args.add (a);

        // Every run starts from the same folder, because each case is expected to leave nothing
        // behind.
        const auto run = runRender (folder, args);
        EXPECT_EQ (run.exitCode, c.exitCode) << args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << args.joinIntoString (" ") << "\n" << run.output;
        // After each case the folder must hold only the fixture's files. A case that left out.wav
        // or any other file behind fails here and names its arguments.
        EXPECT_EQ (leftovers().joinIntoString (", "), "") << args.joinIntoString (" ");
    }

    EXPECT_EQ (kept.loadFileAsString(), "an earlier render");
}

TEST_F (RenderTool, writesTheFormatAskedForFromAnyInputAndRepeatsWithASeed)
{
    // bits and isFloat are the header values expected back. With no --bits, a .wav comes out as
    // 32-bit float and an .aiff as 24-bit integer.
    const struct { const char* file; int bits; bool isFloat; std::vector<const char*> extra; } cases[] = {
        { "float.wav", 32, true, {} },
        { "int16.wav", 16, false, { "--bits", "16" } },
        { "int24.wav", 24, false, { "--bits", "24" } },
        { "default.aiff", 24, false, {} },
        { "int16.aif", 16, false, { "--bits", "16" } },
    };

    for (const auto& c : cases)
    {
        // Mix=150 is out of range on purpose: the render clamps it, prints the warning checked
        // below and still exits 0. The NoiseType value contains a space and relies on runRender
        // quoting each argument.
        juce::StringArray args { c.file, "--seconds", "0.25", "--rate", "44100", "--set", "NoiseType=Card Reader", "--set", "Mix=150" };
        for (const auto* a : c.extra)
            args.add (a);
        const auto run = runRender (folder, args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Mix=150 is outside 0 .. 100; using 100")) << run.output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.getChildFile (c.file)));
        ASSERT_NE (reader, nullptr) << c.file;
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits) << c.file;
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat) << c.file;
        EXPECT_EQ (reader->numChannels, 2u) << c.file;
        EXPECT_EQ (reader->sampleRate, 44100.0) << c.file;
        // 0.25 s × 44100 Hz = 11025 frames.
        EXPECT_EQ (reader->lengthInSamples, 11025) << c.file;
    }

    // WAV files carry the extensible format header other tools expect: format tag 0xfffe.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.getChildFile ("float.wav").loadFileAsData (bytes));
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const char tag[] = "fmt ";
    // std::search returns the end when "fmt " is absent. fmt then equals the file size, so the
    // ASSERT_LT below fails before any read past the buffer.
    const auto fmt = std::search (data, data + bytes.getSize(), tag, tag + 4) - data;
    ASSERT_LT (fmt + 10, (std::ptrdiff_t) bytes.getSize());
    // The tag is the little-endian 16-bit value 8 bytes past the chunk id, after the 4-byte id and
    // the 4-byte chunk size.
    EXPECT_EQ (data[fmt + 8] | (data[fmt + 9] << 8), 0xfffe);

    // A mono file is played on both channels at its own rate and length.
    ASSERT_EQ (runRender (folder, { "from-mono.wav", "--in", "mono.wav" }).exitCode, 0);
    juce::WavAudioFormat wav;
    // The WAV reader is created with deleteStreamIfOpeningFails set, so the FileInputStream does
    // not outlive a failed open.
    std::unique_ptr<juce::AudioFormatReader> mono (wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("from-mono.wav")), true));
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->sampleRate, 44100.0);
    // The same 44100 Hz and 4410 frames as mono.wav, since with --in the input fixes both rate and
    // length.
    EXPECT_EQ (mono->lengthInSamples, 4410);

    // The same seed renders the same bytes; noise at the start-up settings makes another differ.
    for (const auto* name : { "seed-a.wav", "seed-b.wav" })
        ASSERT_EQ (runRender (folder, { name, "--seconds", "0.3", "--seed", "42", "--set", "NoiseAmount=60" }).exitCode, 0);
    // Only the seed differs from the two earlier runs, so any difference in bytes comes from the
    // seeded noise.
    ASSERT_EQ (runRender (folder, { "seed-c.wav", "--seconds", "0.3", "--seed", "43", "--set", "NoiseAmount=60" }).exitCode, 0);
    juce::MemoryBlock a, b, other;
    folder.getChildFile ("seed-a.wav").loadFileAsData (a);
    folder.getChildFile ("seed-b.wav").loadFileAsData (b);
    folder.getChildFile ("seed-c.wav").loadFileAsData (other);
    // The whole files are compared, headers included, so the output must be fully deterministic
    // for a given seed.
    EXPECT_TRUE (a == b);
    EXPECT_FALSE (a == other);
}

TEST_F (RenderTool, listsParametersWithRangesUnitsAndChoices)
{
    const auto run = runRender (folder, { "--list" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Lines are matched as exact substrings, so the column spacing of the listing is part of what
    // is tested.
    for (const auto* line : { "Drive        Drive         0 .. 100       30         %",
                              "Hiss, Crackle, Dust, Fan Rumble, 60Hz Hum, 50Hz Hum, White, Pink, Card Reader",
                              "SpliceFreq   Splice        0.5 .. 60      0.5        sec",
                              "Sync         Sync          0 .. 1         Off        Off, On" })
        EXPECT_TRUE (run.output.contains (line)) << line << "\n" << run.output;
}
