/*
 * Tests preset handling: reading a preset's display name from its file, installing the factory set
 * into a fresh preset root, checking the shipped preset files, restoring the factory set when its
 * marker file is deleted, and building the program list from a chosen folder. Each test runs under
 * a TempHome so the processor's preset root points into a scratch directory. Program indices refer
 * to preset files sorted by path, and selecting a program loads that file's parameter values into
 * the state.
 */
#include <gtest/gtest.h>

#include "common/PresetFiles.h"
#include "common/ProcessorInsides.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/VellomarAudioProcessor.h"

TEST (PresetNames, namingRules)
{
    TempHome home;
    const auto folder = home.home().getChildFile ("names");
    // The expected names encode the rules. The lower-case presetName beats PresetName. A child
    // element matched without regard to case beats the root's name unless it is empty. An empty
    // name, unparseable text or a DOCTYPE with an entity falls back to the file name without its
    // extension.
    const struct { const char* file; const char* text; const char* expected; } cases[] = {
        { "both.qvpreset", "<VellomarSettings presetName=\"lower\" PresetName=\"upper\"/>", "lower" },
        { "upper.qvpreset", "<VellomarSettings PresetName=\"Upper Name\"/>", "Upper Name" },
        { "empty name.qvpreset", "<VellomarSettings PresetName=\"\"/>", "empty name" },
        { "child.qvpreset", "<Root PresetName=\"root\"><pluginstate PresetName=\"inner\"/></Root>", "inner" },
        { "empty child.qvpreset", "<Root PresetName=\"root\"><PluginState PresetName=\"\"/></Root>", "root" },
        { "broken.qvpreset", "<VellomarSettings PresetName=", "broken" },
        { "doctype.qvpreset", "<!DOCTYPE a [<!ENTITY x \"y\">]><VellomarSettings PresetName=\"&x;\"/>", "doctype" },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.file);
        writeFile (file, c.text);
        // The name is read from the file alone, through a static function, with no processor
        // instance.
        EXPECT_EQ (qv_AudioProcessor::presetNameOfFile (file), c.expected) << c.file;
    }
}

TEST (FactoryPresets, freshRootGetsAllPresetsAndStartsWithDefault)
{
    TempHome home;
    VellomarAudioProcessor processor;

    // With no preset root yet, the first processor uses the one under the temporary home and fills
    // it.
    EXPECT_EQ (processor.getPresetRoot(), home.presetRoot());
    // 52 programs: the 51 factory presets numbered 00 to 50, plus User/Default.
    EXPECT_EQ (processor.getNumPrograms(), 52);
    // The marker file records that the factory set was installed.
    EXPECT_TRUE (home.presetRoot().getChildFile (FactoryPresets::markerPreset).existsAsFile());
    EXPECT_TRUE (home.presetRoot().getChildFile ("Factory/50 - Anime Girl Studying.qvpreset").existsAsFile());
    EXPECT_EQ (processor.getCurrentPresetName(), "Default");

    // The Default preset's values; the three former ids are ignored and DelayOn keeps its default.
    const struct { const char* id; float value; } values[] = {
        { "Drive", 46.53593826293945f }, { "Feedback", 65.45624542236328f }, { "Mix", 100.0f },
        { "NoiseAmount", 5.01875114440918f }, { "NoiseType", 8.0f }, { "Sync", 1.0f },
        { "Time", 0.5734373331069946f }, { "Tone", -4.721879959106445f }, { "Width", 77.00428771972656f },
        { "Flutter", 39.54218292236328f }, { "Gated", 1.0f }, { "Wow", 49.00624847412109f },
        { "PostDelay", 0.0f }, { "SpliceAmp", 1.0f }, { "SpliceDepth", 100.0f },
        { "SpliceFreq", 1.773972272872925f }, { "SplicePitch", 1.0f }, { "DelayOn", 1.0f }, { "Bypass", 0.0f },
    };
    // Values are read from the raw parameter atomics, in plain units, as loaded from the start-up
    // preset.
    for (const auto& v : values)
        EXPECT_NEAR (processor.getParameterState().getRawParameterValue (v.id)->load(), v.value, 1e-4) << v.id;
    // An id from an older format gets no parameter at all.
    EXPECT_EQ (processor.getParameterState().getParameter ("Age"), nullptr);

    // The listener's copies follow the loaded values, so loading goes through the same change
    // notifications as host edits.
    EXPECT_EQ (ProcessorInsides (processor).noiseType.load(), 8);
    EXPECT_TRUE (ProcessorInsides (processor).gated.load());
    // The drive smoother sits at 46.5359/100 straight away instead of ramping from the default, so
    // a load does not glide.
    EXPECT_NEAR (ProcessorInsides (processor).driveSmoother.current, 0.4653594f, 1e-6);
    // With Sync on, the division index is round(17·(1 − 0.5734)) = round(7.25) = 7, which is the
    // "1/4 D" label.
    EXPECT_EQ (processor.getParameterState().getParameter ("Time")->getText (0.5734373f, 0), "1/4 D");

    // Programs are sorted by path: the factory set first, then User/Default.
    EXPECT_EQ (processor.getProgramName (0), "00 - Disintegration Loop");
    EXPECT_EQ (processor.getProgramName (50), "50 - Anime Girl Studying");
    EXPECT_EQ (processor.getProgramName (51), "Default");
    // An index one past the end still returns the last program's name.
    EXPECT_EQ (processor.getProgramName (52), "Default");
}

TEST (FactoryPresets, everyFileIsInTheDocumentFormAndNamedAfterItself)
{
    // The build supplies the folder of shipped preset files as a macro, so this test reads the
    // source files rather than installed copies.
    const juce::File source (VELLOMAR_PRESET_SOURCE_DIR);
    int count = 0;
    // Recursive search, so both the Factory and User subfolders are covered.
    for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*.qvpreset"))
    {
        const auto file = entry.getFile();
        const auto text = file.loadFileAsString();
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr) << file.getFullPathName();
        // Writing the parsed document again gives the very same bytes.
        EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat()), text) << file.getFileName();
        // A file inside a folder named User must carry the name Default; every other file is named
        // after its own file name.
        const auto expectedName = file.getParentDirectory().getFileName() == "User" ? juce::String ("Default")
                                                                                    : file.getFileNameWithoutExtension();
        EXPECT_EQ (xml->getStringAttribute ("PresetName"), expectedName);
        ++count;
    }
    // Matches the program count seen on a fresh install.
    EXPECT_EQ (count, 52);
}

TEST (FactoryPresets, deletingTheMarkerRestoresWhatIsMissingKeepsEditsAndRemovesDebris)
{
    TempHome home;
    {
        // This processor installs the factory set and is destroyed at the end of the block,
        // leaving only files behind.
        VellomarAudioProcessor first;
    }
    const auto root = home.presetRoot();
    const auto marker = root.getChildFile (FactoryPresets::markerPreset);
    const auto edited = root.getChildFile ("Factory/29 - Hiss Tornado.qvpreset");
    const auto deleted = root.getChildFile ("Factory/30 - Tape Squeal.qvpreset");
    const auto userDefault = root.getChildFile (FactoryPresets::startUpPreset);
    // The installed start-up text is kept so a renamed copy can be derived from it.
    const auto factoryDefault = userDefault.loadFileAsString();

    // The user's own Default: the factory one under another name.
    auto mine = factoryDefault.replace ("PresetName=\"Default\"", "PresetName=\"My Default\"");
    // Guards that the rename really changed the text; otherwise the later check that user edits
    // are kept would prove nothing.
    ASSERT_NE (mine, factoryDefault);
    ASSERT_TRUE (marker.deleteFile());
    ASSERT_TRUE (deleted.deleteFile());
    ASSERT_TRUE (edited.replaceWithText ("changed"));
    ASSERT_TRUE (userDefault.replaceWithText (mine));
    // Debris: a stray archive folder and a misspelled copy of a factory file, both of which must
    // be removed.
    root.getChildFile ("__MACOSX/Factory/._x").create();
    root.getChildFile ("Factory/00 - Disintigration Loop.qvpreset").create();

    // This processor finds no marker, so it writes back what is missing without overwriting files
    // that are present.
    VellomarAudioProcessor second;
    EXPECT_TRUE (marker.existsAsFile());
    EXPECT_TRUE (deleted.existsAsFile());
    EXPECT_EQ (edited.loadFileAsString(), "changed");
    EXPECT_EQ (userDefault.loadFileAsString(), mine);
    // The kept user Default is the start-up preset, so its own name is the one loaded.
    EXPECT_EQ (second.getCurrentPresetName(), "My Default");
    EXPECT_FALSE (root.getChildFile ("__MACOSX").exists());
    EXPECT_FALSE (root.getChildFile ("Factory/00 - Disintigration Loop.qvpreset").exists());
}

TEST (ProgramList, emptyFolderClampingHiddenFilesAndProgramSwitch)
{
    TempHome home;
    VellomarAudioProcessor processor;

    const auto empty = home.home().getChildFile ("empty");
    empty.createDirectory();
    // An empty folder still yields one program, named after the current preset name, so hosts
    // always see at least one entry.
    processor.setPresetFolder (empty);
    processor.setCurrentPresetName ("- Init -");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "- Init -");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getCurrentPresetName(), "- Init -");

    const auto folder = home.home().getChildFile ("list");
    writeFile (folder.getChildFile ("b.qvpreset"), presetText ("B", 10.0f));
    writeFile (folder.getChildFile ("A.qvpreset"), presetText ("A", 20.0f));
    // Shows that subfolders are searched and the extension is matched without regard to case.
    writeFile (folder.getChildFile ("sub/c.QVPRESET"), presetText ("C", 30.0f));
    // Hidden files and files inside hidden folders are skipped, as is notes.txt because of its
    // extension.
    writeFile (folder.getChildFile (".hidden.qvpreset"), presetText ("H", 40.0f));
    writeFile (folder.getChildFile (".hiddenFolder/d.qvpreset"), presetText ("D", 50.0f));
    writeFile (folder.getChildFile ("notes.txt"), "x");
    // A file with a foreign root tag is still listed; it is refused only when it is loaded.
    writeFile (folder.getChildFile ("foreign.qvpreset"), "<OtherSettings PresetName=\"F\"/>");
    // A link back to the folder itself, so listing must not loop or count files twice.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));

    processor.setPresetFolder (folder);
    // The four listed programs are A, b, foreign and sub/c.
    ASSERT_EQ (processor.getNumPrograms(), 4);
    // Sorted ignoring case.
    EXPECT_EQ (processor.getProgramName (0), "A");
    EXPECT_EQ (processor.getProgramName (1), "B");
    EXPECT_EQ (processor.getProgramName (2), "F");
    EXPECT_EQ (processor.getProgramName (3), "C");

    // currentProgram can be set directly; reading it back clamps to the list, so −1 gives 0 and 7
    // gives 3.
    processor.currentProgram = -1;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.currentProgram = 7;
    EXPECT_EQ (processor.getCurrentProgram(), 3);

    processor.setCurrentProgram (1);
    EXPECT_EQ (processor.currentProgram, 1);
    EXPECT_EQ (processor.getCurrentPresetName(), "B");
    // Selecting B loads its Drive value of 10.
    EXPECT_FLOAT_EQ (processor.getParameterState().getRawParameterValue ("Drive")->load(), 10.0f);

    // A foreign tag or an index out of range changes nothing.
    processor.setCurrentProgram (2);
    processor.setCurrentProgram (9);
    processor.setCurrentProgram (-3);
    EXPECT_EQ (processor.currentProgram, 1);
    EXPECT_EQ (processor.getCurrentPresetName(), "B");

    // A path that is not a folder changes the folder but keeps the list.
    processor.setPresetFolder (folder.getChildFile ("missing"));
    EXPECT_EQ (processor.getPresetFolder(), folder.getChildFile ("missing"));
    EXPECT_EQ (processor.getNumPrograms(), 4);
    // Refreshing against the missing folder keeps the old list as well.
    processor.refreshPresetList();
    EXPECT_EQ (processor.getNumPrograms(), 4);
}
