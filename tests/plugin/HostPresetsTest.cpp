/*
 * Tests which files under a preset root count as presets, using a root that also holds hidden
 * entries, deep nesting, links, a pipe, archive debris and a file outside.
 * PresetScan::isListedPreset must agree with membership in PresetScan::collectPresetFiles for
 * every path a folder walk or a host could produce. HostPresets::describe is checked for names,
 * the factory and favourite flags, and refusals; preparedPresetRoot is checked to hold the
 * installed presets. loadPresetFile must load like a browser click and refuse the rest without
 * changing anything, and HostPresetCrawl must read favorites.xml once per crawl and again only
 * after it is replaced.
 */
#include <gtest/gtest.h>

#include "common/PresetFiles.h"
#include "common/TempHome.h"
#include "plugin/HostPresetCrawl.h"
#include "plugin/HostPresets.h"
#include "plugin/PresetScan.h"
#include "plugin/VellomarAudioProcessor.h"

#include <filesystem>
#include <sys/stat.h>

namespace hostPresetsTest
{
// A folder with everything a preset folder can hold that the browser must not list.
void buildHostileTree (const juce::File& root, const juce::File& outside)
{
    writeFile (outside, presetText ("Outside", 1.0f));
    // Only A, b, deep and inside are expected to be listed. b shows that the extension is matched
    // regardless of case, and inside sits in a folder whose name ends in .qvpreset. deeper is one
    // folder level further down than deep and is not listed.
    writeFile (root.getChildFile ("A.qvpreset"), presetText ("A", 10.0f));
    writeFile (root.getChildFile ("Factory/b.QVPRESET"), presetText ("B", 20.0f));
    writeFile (root.getChildFile ("one/two/three/deep.qvpreset"), presetText ("Deep", 30.0f));
    writeFile (root.getChildFile ("one/two/three/four/deeper.qvpreset"), presetText ("Deeper", 40.0f));
    writeFile (root.getChildFile (".hidden.qvpreset"), presetText ("H", 50.0f));
    writeFile (root.getChildFile (".hiddenFolder/in hidden.qvpreset"), presetText ("HF", 50.0f));
    writeFile (root.getChildFile ("__MACOSX/debris.qvpreset"), presetText ("M", 50.0f));
    writeFile (root.getChildFile ("folder.qvpreset/inside.qvpreset"), presetText ("I", 50.0f));
    writeFile (root.getChildFile ("notes.txt"), "x");
    // A link to a file outside the root, a link to the folder that holds it, and a link from
    // inside the root back to the root itself. The last one forms a cycle, so a walk that followed
    // links would never end.
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("link.qvpreset"), true));
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (root.getChildFile ("linked folder"), true));
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("one/loop"), true));
    // A named pipe readable and writable only by its owner: opening it for reading would block
    // until something writes to it.
    ASSERT_EQ (mkfifo (root.getChildFile ("pipe.qvpreset").getFullPathName().toRawUTF8(), 0600), 0);
}

TEST (HostPresets, aPathIsListedExactlyWhenTheBrowsersScanListsIt)
{
    TempHome home;
    // A plain folder rather than the home's preset root, so the scan rules are tested on their
    // own.
    const auto root = home.home().getChildFile ("root");
    const auto outside = home.home().getChildFile ("elsewhere/outside.qvpreset");
    buildHostileTree (root, outside);

    const auto listed = PresetScan::collectPresetFiles (root);
    EXPECT_EQ (listed.size(), 4); // A, b, deep, inside

    // Every path a host could find by walking the folder (links listed, not followed), and a few
    // it could be handed.
    juce::StringArray candidates;
    namespace fs = std::filesystem;
    // By default the standard recursive iterator does not enter directory links, so "linked
    // folder" and "one/loop" appear as entries without being walked.
    for (const auto& entry : fs::recursive_directory_iterator (root.getFullPathName().toStdString()))
        candidates.add (juce::String (entry.path().string()));
    // Paths a host could be handed but would not find by walking the folder: the outside file
    // directly, by .., through the linked folder and through the loop, plus a missing file and the
    // root itself.
    candidates.add (outside.getFullPathName());
    candidates.add (root.getFullPathName() + "/../elsewhere/outside.qvpreset");
    candidates.add (root.getFullPathName() + "/linked folder/outside.qvpreset");
    candidates.add (root.getFullPathName() + "/one/loop/A.qvpreset");
    candidates.add (root.getFullPathName() + "/missing.qvpreset");
    candidates.add (root.getFullPathName());

    for (const auto& path : candidates)
        EXPECT_EQ (PresetScan::isListedPreset (root, juce::File (path)), listed.contains (juce::File (path).getFullPathName())) << path;
}

TEST (HostPresets, describesNamesFlagsAndRefusals)
{
    TempHome home;
    // The real preset root is used here, so Factory, User and favorites.xml have their meaning.
    const auto root = home.presetRoot();
    buildHostileTree (root, home.home().getChildFile ("outside.qvpreset"));
    writeFile (root.getChildFile ("Factory/Named.qvpreset"), presetText ("Shown Name", 1.0f));
    writeFile (root.getChildFile ("User/Unnamed.qvpreset"), "<VellomarSettings Version=\"9\"/>");
    writeFile (root.getChildFile ("User/lower.qvpreset"), "<VellomarSettings presetName=\"lower\" PresetName=\"upper\"/>");
    writeFile (root.getChildFile ("User/Favourite.qvpreset"), presetText ("Fav", 1.0f));
    writeFile (root.getChildFile ("User/broken.qvpreset"), "<VellomarSettings PresetName=");
    writeFile (root.getChildFile ("User/foreign.qvpreset"), "<OtherSettings PresetName=\"F\"/>");
    // One favourite inside the root and one that climbs out of it with ..
    writeFile (root.getChildFile ("favorites.xml"), "<Favorites version=\"1.0\"><Favorite path=\"User/Favourite.qvpreset\"/>"
                                                    "<Favorite path=\"../outside.qvpreset\"/></Favorites>");

    using O = HostPresets::Outcome;
    // Named is shown by the name stored in its content, not by its file name. Unnamed has no
    // stored name and falls back to its file name. For lower, presetName beats PresetName. Both
    // Factory files carry the factory flag, and only Favourite is starred. broken and foreign are
    // unreadable rather than unlisted.
    const struct { const char* path; O outcome; const char* name; bool factory, favourite; } cases[] = {
        { "Factory/Named.qvpreset", O::preset, "Shown Name", true, false },
        { "Factory/b.QVPRESET", O::preset, "B", true, false },
        { "User/Unnamed.qvpreset", O::preset, "Unnamed", false, false },
        { "User/lower.qvpreset", O::preset, "lower", false, false },
        { "User/Favourite.qvpreset", O::preset, "Fav", false, true },
        { "User/broken.qvpreset", O::unreadable, "", false, false },
        { "User/foreign.qvpreset", O::unreadable, "", false, false },
        { "link.qvpreset", O::notListed, "", false, false },
        { "pipe.qvpreset", O::notListed, "", false, false },
        { ".hidden.qvpreset", O::notListed, "", false, false },
        { "__MACOSX/debris.qvpreset", O::notListed, "", false, false },
        { "one/two/three/four/deeper.qvpreset", O::notListed, "", false, false },
        { "notes.txt", O::notListed, "", false, false },
        { "../outside.qvpreset", O::notListed, "", false, false },
    };
    for (const auto& c : cases)
    {
        HostPresets::Description description;
        juce::String error;
        const auto outcome = HostPresets::describe (root, root.getChildFile (c.path), description, error);
        EXPECT_EQ (outcome, c.outcome) << c.path;
        // An error text is filled in exactly when the outcome is unreadable.
        EXPECT_EQ (error.isNotEmpty(), c.outcome == O::unreadable) << c.path;
        if (c.outcome != O::preset)
            continue;
        EXPECT_EQ (description.name, c.name) << c.path;
        EXPECT_EQ (description.factoryContent, c.factory) << c.path;
        EXPECT_EQ (description.favourite, c.favourite) << c.path;
    }
}

TEST (HostPresets, thePreparedRootHoldsTheFactoryPresets)
{
    TempHome home;
    // preparedPresetRoot must return the home's preset root with the installed presets in it, 52
    // listed files.
    const auto root = HostPresets::preparedPresetRoot();
    EXPECT_EQ (root, home.presetRoot());
    EXPECT_EQ (PresetScan::collectPresetFiles (root).size(), 52);
}

TEST (PresetLoading, loadsLikeABrowserClickAndRefusesWhatTheBrowserWouldNotList)
{
    TempHome home;
    VellomarAudioProcessor processor;
    const auto root = processor.getPresetRoot();

    // Counts only change notifications that report a program change.
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { programChanges += details.programChanged ? 1 : 0; }
        int programChanges = 0;
    } counter;
    processor.addListener (&counter);

    const auto file = root.getChildFile ("Factory/05 - Pages Of Air.qvpreset");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    const auto* stored = xml->getChildByName ("Parameters");
    ASSERT_NE (stored, nullptr);
    // The stored Drive value is read straight from the file, so the loaded parameter can be
    // compared with it. It stays -1 if the file has no Drive entry.
    float storedDrive = -1.0f;
    for (auto* param : stored->getChildIterator())
        if (param->getStringAttribute ("id") == "Drive")
            storedDrive = (float) param->getDoubleAttribute ("value");

    const auto result = processor.loadPresetFile (file);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    // The 05 preset must land at program index 5.
    EXPECT_EQ (processor.currentProgram, 5);
    EXPECT_EQ (processor.getCurrentPresetName(), "05 - Pages Of Air");
    EXPECT_NEAR (processor.getParameterState().getRawParameterValue ("Drive")->load(), storedDrive, 1e-4);
    EXPECT_GE (counter.programChanges, 1);

    // Refused, each with a reason, and nothing changes.
    writeFile (home.home().getChildFile ("outside.qvpreset"), presetText ("Outside", 3.0f));
    writeFile (root.getChildFile ("User/.hidden.qvpreset"), presetText ("Hidden", 3.0f));
    writeFile (root.getChildFile ("User/broken.qvpreset"), "<VellomarSettings PresetName=");
    writeFile (root.getChildFile ("User/foreign.qvpreset"), "<OtherSettings PresetName=\"F\"/>");
    ASSERT_TRUE (home.home().getChildFile ("outside.qvpreset").createSymbolicLink (root.getChildFile ("User/link.qvpreset"), true));
    // Refused paths: the outside file reached directly and by climbing with .., a link, a hidden
    // file, broken and foreign content, and a missing file.
    const juce::File refused[] = {
        home.home().getChildFile ("outside.qvpreset"),
        juce::File (root.getFullPathName() + "/../../../../outside.qvpreset"),
        root.getChildFile ("User/link.qvpreset"),
        root.getChildFile ("User/.hidden.qvpreset"),
        root.getChildFile ("User/broken.qvpreset"),
        root.getChildFile ("User/foreign.qvpreset"),
        root.getChildFile ("User/missing.qvpreset"),
    };
    const auto changesBefore = counter.programChanges;
    for (const auto& f : refused)
    {
        const auto r = processor.loadPresetFile (f);
        EXPECT_TRUE (r.failed()) << f.getFullPathName();
        EXPECT_TRUE (r.getErrorMessage().isNotEmpty());
        EXPECT_EQ (processor.currentProgram, 5);
        EXPECT_EQ (processor.getCurrentPresetName(), "05 - Pages Of Air");
        EXPECT_NEAR (processor.getParameterState().getRawParameterValue ("Drive")->load(), storedDrive, 1e-4);
    }
    // Refused loads must not send a program-change notification.
    EXPECT_EQ (counter.programChanges, changesBefore);

    // A preset saved since the program list was built gets its place in the rebuilt list.
    writeFile (root.getChildFile ("User/Zebra.qvpreset"), presetText ("Zebra", 77.0f));
    // Zebra was saved after the program list was built. Loading it must rebuild the list so that
    // the current index names it, and Drive must read exactly 77.
    EXPECT_TRUE (processor.loadPresetFile (root.getChildFile ("User/Zebra.qvpreset")).wasOk());
    EXPECT_EQ (processor.getCurrentPresetName(), "Zebra");
    ASSERT_GE (processor.currentProgram, 0);
    EXPECT_EQ (processor.getProgramName (processor.currentProgram), "Zebra");
    EXPECT_FLOAT_EQ (processor.getParameterState().getRawParameterValue ("Drive")->load(), 77.0f);

    // counter was declared after the processor, so it is destroyed first. Removing it here keeps
    // the processor from holding a pointer to a destroyed listener.
    processor.removeListener (&counter);
}

TEST (HostPresetCrawl, readsTheFavouritesOncePerCrawlAndAgainOnlyWhenTheyChange)
{
    TempHome home;
    const auto root = home.presetRoot();
    const auto outside = home.home().getChildFile ("outside.qvpreset");
    buildHostileTree (root, outside);
    // Fifty extra presets make one crawl describe many files, which is what gives the single-read
    // count below its meaning.
    for (int i = 0; i < 50; ++i)
        writeFile (root.getChildFile ("Bank/P" + juce::String (i) + ".qvpreset"), presetText ("P" + juce::String (i), 1.0f));
    const auto favourites = [&root] (const juce::String& entries)
    {
        writeFile (root.getChildFile ("favorites.xml"), "<Favorites version=\"1.0\">" + entries + "</Favorites>");
    };
    // Only P3 may end up starred. The entries leading outside the root and to a link must star
    // nothing.
    favourites ("<Favorite path=\"Bank/P3.qvpreset\"/><Favorite path=\"../outside.qvpreset\"/><Favorite path=\"link.qvpreset\"/>");

    // Every file a host finds, hostile ones included: each is still judged on its own.
    HostPresetCrawl crawl (root);
    int listed = 0;
    juce::StringArray starred;
    namespace fs = std::filesystem;
    // Every entry the walk finds goes to the same crawl, hostile ones included.
    for (const auto& entry : fs::recursive_directory_iterator (root.getFullPathName().toStdString()))
    {
        const juce::File file (juce::String (entry.path().string()));
        HostPresets::Description description;
        juce::String error;
        if (crawl.describe (file, description, error) != HostPresets::Outcome::preset)
            continue;
        ++listed;
        if (description.favourite)
            starred.add (file.getRelativePathFrom (root));
    }
    EXPECT_EQ (listed, 54); // the 50, A, b, deep, inside
    EXPECT_EQ (starred, juce::StringArray ("Bank/P3.qvpreset"));
    // Describing all those files read favorites.xml only once.
    EXPECT_EQ (crawl.getFavouritesReads(), 1);
    HostPresets::Description description;
    juce::String error;
    EXPECT_EQ (crawl.describe (outside, description, error), HostPresets::Outcome::notListed);

    // A star set while the host crawls (favorites.xml replaced) is seen at the next file.
    favourites ("<Favorite path=\"Bank/P4.qvpreset\"/>");
    ASSERT_EQ (crawl.describe (root.getChildFile ("Bank/P4.qvpreset"), description, error), HostPresets::Outcome::preset);
    EXPECT_TRUE (description.favourite);
    ASSERT_EQ (crawl.describe (root.getChildFile ("Bank/P3.qvpreset"), description, error), HostPresets::Outcome::preset);
    EXPECT_FALSE (description.favourite);
    // Exactly one more read: the replaced file was read once more, not once per describe.
    EXPECT_EQ (crawl.getFavouritesReads(), 2);
}

} // namespace hostPresetsTest
