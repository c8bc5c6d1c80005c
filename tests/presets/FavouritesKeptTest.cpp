// Favourites never vanish: the reader takes whatever the writer makes, two browsers keep both
// stars, names read back exactly, and a star that cannot be kept is reported.
#include "presets/FakeProcessor.h"
#include "plugin/FileLock.h"

#include "presets/JobSteps.h"
#include "presets/RetiredWorkers.h"
#include "presets/qv_PresetManager.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
struct FavouritesKept : ::testing::Test
{
    // Pointing the processor at the temporary root first means every browser opened by browser()
    // reads and writes the same library.
    FavouritesKept() { processor.setPresetFolder (folder.root); }

    // Each call builds a separate browser and steps its first scan to the end, so it reads the
    // favourites from disk afresh; a scan that does not land is recorded as a failed expectation,
    // but the browser is still returned.
    std::unique_ptr<qv_PresetManager> browser() { return JobSteps::openScanned (processor, folder.root); }

    TempFolder folder;
    FakeProcessor processor;
};

// One batch of presets: a label for failure messages, how many to write, and a function that gives
// the preset name for each index.
struct ManyCase
{
    const char* label;
    int count;
    std::function<juce::String (int)> name;
};

// Names come from the index. The first batch pads to five digits, e.g. 42 gives "Preset 00042";
// the second repeats one of 80 code points from 0x3042 forty times and appends the index, e.g. 81
// gives 0x3043 forty times then "81"; the third mixes XML markup characters with tab, CR and LF.
const ManyCase manyCases[] = {
    { "9,000 plain names", 9000, [] (int i) { return "Preset " + juce::String (i).paddedLeft ('0', 5); } },
    { "1,500 Japanese names", 1500, [] (int i) { return juce::String::repeatedString (juce::String::charToString (0x3042 + i % 80), 40) + juce::String (i); } },
    { "names with markup and control characters", 300, [] (int i) { return "a&b<c>\"d'\te\r\nf " + juce::String (i); } },
};
} // namespace

TEST_F (FavouritesKept, theReaderTakesWhatTheWriterMakesAtSize)
{
    // Each batch starts with no Bank folder and no favourites file, so one batch's stars cannot
    // leak into the next.
    for (const auto& c : manyCases)
    {
        const auto bank = folder.root.getChildFile ("Bank");
        bank.deleteRecursively();
        folder.root.getChildFile ("favorites.xml").deleteFile();

        juce::StringArray relatives;
        for (int i = 0; i < c.count; ++i)
        {
            // Presets spread over 30 subfolders by i % 30, e.g. i = 31 lands in Bank/1/.
            const auto relative = "Bank/" + juce::String (i % 30) + "/" + c.name (i) + ".qvpreset";
            folder.preset (relative, c.name (i));
            relatives.add (relative);
        }

        {
            auto writer = browser();
            // All relative paths go in as one update. The writer is destroyed at the end of this
            // block, so the reader below sees only what reached the disk.
            ASSERT_TRUE (writer->updateFavourites ([&] (juce::StringArray& list) { list.addArray (relatives); })) << c.label << writer->statusMessage;
        }

        auto reader = browser();
        // The list must come back in the same order and with exact text; the file's size is
        // printed to help diagnose a failure at this scale.
        EXPECT_EQ (reader->favourites, relatives) << c.label << ": " << folder.root.getChildFile ("favorites.xml").getSize() << " bytes";
        // isFavourite takes a full path while the list holds relative ones, so this checks that
        // the two forms map onto each other.
        EXPECT_TRUE (reader->isFavourite (folder.root.getChildFile (relatives[relatives.size() - 1]).getFullPathName())) << c.label;
    }
}

// Two browsers each keep their own list in memory; each write must merge with the file rather than
// replace it with a stale list.
TEST_F (FavouritesKept, twoBrowsersKeepBothStars)
{
    const auto x = folder.preset ("User/X.qvpreset", "X");
    const auto y = folder.preset ("User/Y.qvpreset", "Y");
    const auto z = folder.preset ("User/Z.qvpreset", "Z");

    auto a = browser();
    auto b = browser();
    // Each star in the file before the next is given, as two clicks far apart would be.
    a->toggleFavourite (x.getFullPathName());
    ASSERT_TRUE (a->waitForFavourites (10000));
    b->toggleFavourite (y.getFullPathName());  // b has not seen x's star
    ASSERT_TRUE (b->waitForFavourites (10000));
    // A third, fresh browser reads only the file, so this shows both stars were stored.
    EXPECT_EQ (browser()->favourites, juce::StringArray ("User/X.qvpreset", "User/Y.qvpreset"));

    b->toggleFavourite (x.getFullPathName());  // b takes away the star it never saw given
    ASSERT_TRUE (b->waitForFavourites (10000));
    a->toggleFavourite (z.getFullPathName());
    ASSERT_TRUE (a->waitForFavourites (10000));
    // X is gone even though b's removal came from a browser that never loaded it, and Z from a
    // joins Y.
    EXPECT_EQ (browser()->favourites, juce::StringArray ("User/Y.qvpreset", "User/Z.qvpreset"));
}

TEST_F (FavouritesKept, aStarThatCannotBeKeptIsReported)
{
    struct Case
    {
        const char* label;
        // Sets up the folder for one case and returns the path to star.
        std::function<juce::String (const juce::File& root)> prepare;  // the path to star
    };
    const Case cases[] = {
        { "a folder at the favourites' name", [] (const juce::File& root)
          {
              // A directory at the favourites file's name means no file can be written there.
              root.getChildFile ("favorites.xml").createDirectory();
              return root.getChildFile ("User/Mine.qvpreset").getFullPathName();
          } },
        { "a file name that is not valid UTF-8", [] (const juce::File& root)
          {
              // The lone byte 0xE9 is not valid UTF-8, so the file is made through POSIX open with
              // raw bytes.
              const auto path = root.getChildFile ("User").getFullPathName() + "/caf\xe9.qvpreset";
              const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT, 0644);
              EXPECT_GE (fd, 0);
              ::close (fd);
              // The path as the browser's rows carry it: from the folder's listing.
              for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile ("User"), false, "*"))
                  if (entry.getFile().getFileName() != "Mine.qvpreset")
                      return entry.getFile().getFullPathName();
              ADD_FAILURE() << "the file is not listed";
              return juce::String();
          } },
    };

    for (const auto& c : cases)
    {
        // deleteRecursively is needed because the first case leaves a directory at this name.
        folder.root.getChildFile ("favorites.xml").deleteRecursively();
        folder.root.getChildFile ("User").deleteRecursively();
        folder.preset ("User/Mine.qvpreset", "Mine");
        const auto path = c.prepare (folder.root);

        auto star = browser();
        star->toggleFavourite (path);
        EXPECT_TRUE (star->waitForFavourites (10000)) << c.label;
        auto later = browser();
        // The case passes when the star reached a new browser or the starring browser reported
        // something; it fails only when both are missing.
        EXPECT_TRUE (later->isFavourite (path) || star->statusMessage.isNotEmpty()) << c.label << ": the star vanished silently";
    }
}

TEST_F (FavouritesKept, aCacheEntryOfAnotherKindIsReadAfresh)
{
    const auto preset = folder.preset ("User/Mine.qvpreset", "Mine");
    // For each type value, the cache claims the preset is named "Spoofed"; the row must still be a
    // Preset named "Mine", read from the preset file itself.
    for (const auto* type : { "7", "-1", "4", "0" })
    {
        ASSERT_TRUE (folder.root.getChildFile ("preset_info.xml").replaceWithText (
            juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PresetCache version=\"1\" pluginName=\"Vellomar\" fileCount=\"1\">"
                          "<Preset path=\"User/Mine.qvpreset\" name=\"Spoofed\" type=\"") + type + "\"/></PresetCache>\r\n"));
        auto b = browser();
        // The first child of the "User" folder node in the preset tree.
        const auto row = b->presetTree.getChildWithProperty ("name", "User").getChild (0);
        EXPECT_EQ (row.getType().toString(), "Preset") << type;
        EXPECT_EQ (row.getProperty ("name").toString(), "Mine") << type;
    }
}

TEST_F (FavouritesKept, theFavouritesRowsFollowTheListingsRules)
{
    TempFolder outside;
    const auto shown = folder.preset ("User/Shown.qvpreset", "Shown");
    folder.preset ("User/.Hidden.qvpreset", "Hidden");
    folder.preset ("A/B/C/D/TooDeep.qvpreset", "TooDeep");
    outside.preset ("Elsewhere.qvpreset", "Elsewhere");
    // Makes folder/Linked a link to the other temporary folder, so a favourite can reach a file
    // outside the library.
    ASSERT_TRUE (outside.root.createSymbolicLink (folder.root.getChildFile ("Linked"), true));

    ASSERT_TRUE (folder.root.getChildFile ("favorites.xml").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">"
        "<Favorite path=\"User/Shown.qvpreset\"/><Favorite path=\"User/.Hidden.qvpreset\"/>"
        "<Favorite path=\"A/B/C/D/TooDeep.qvpreset\"/><Favorite path=\"Linked/Elsewhere.qvpreset\"/></Favorites>\r\n"));

    auto b = browser();
    const auto node = b->buildFavouritesNode();
    // Of four stored favourites only the plain one survives: the hidden file, the one four folders
    // deep and the one behind the link are dropped.
    ASSERT_EQ (node.getNumChildren(), 1);
    // The row carries the full path, while the file stores the relative one.
    EXPECT_EQ (node.getChild (0).getProperty ("path").toString(), shown.getFullPathName());
}

TEST_F (FavouritesKept, aFavouriteTheRowsWouldNotListIsNeitherShownNorLoaded)
{
    TempFolder outside;
    const auto sentinel = outside.preset ("Elsewhere.qvpreset", "Sentinel outside", 9.0);
    folder.preset ("User/Shown.qvpreset", "Shown", 1.0);
    ASSERT_TRUE (outside.root.createSymbolicLink (folder.root.getChildFile ("Linked"), true));
    // A second link, placed inside User, so the outside path looks like an ordinary subfolder of
    // it.
    ASSERT_TRUE (outside.root.createSymbolicLink (folder.root.getChildFile ("User/Deeper"), true));
    folder.preset ("User/.Hidden.qvpreset", "Hidden", 2.0);
    folder.preset ("A/B/C/D/TooDeep.qvpreset", "TooDeep", 3.0);

    const char* const hostile[] = { "Linked/Elsewhere.qvpreset", "User/Deeper/Elsewhere.qvpreset", "User/.Hidden.qvpreset",
                                    "A/B/C/D/TooDeep.qvpreset" };
    for (const auto* relative : hostile)
    {
        ASSERT_TRUE (folder.root.getChildFile ("favorites.xml").replaceWithText (
            juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favorites version=\"1.0\">"
                          "<Favorite path=\"User/Shown.qvpreset\"/><Favorite path=\"") + relative + "\"/></Favorites>\r\n"));
        auto b = browser();
        const auto node = b->buildFavouritesNode();
        // Each rejected path is tried alone beside the valid one, so the one surviving row must
        // always be "Shown".
        ASSERT_EQ (node.getNumChildren(), 1) << relative;
        EXPECT_EQ (node.getChild (0).getProperty ("name").toString(), "Shown") << relative;

        // Handed its path all the same (a stale row, a path from elsewhere), nothing loads.
        processor.setCurrentPresetName ("Before");
        processor.drive = 0.5;
        // Known name, Drive and load count are set first, so any load of the rejected path would
        // show as a change.
        const auto loadsBefore = processor.loads;
        b->openPresetFile (folder.root.getChildFile (relative));
        EXPECT_EQ (processor.loads, loadsBefore) << relative;
        EXPECT_EQ (processor.drive, 0.5) << relative;
        EXPECT_NE (processor.getCurrentPresetName(), "Sentinel outside") << relative;
    }
    // The outside file's content is unchanged by everything above.
    EXPECT_EQ (sentinel.loadFileAsString().contains ("Sentinel outside"), true);
}

TEST_F (FavouritesKept, starsGivenJustBeforeTheBrowserClosesAreKeptInOrder)
{
    const auto x = folder.preset ("User/X.qvpreset", "X");
    const auto y = folder.preset ("User/Y.qvpreset", "Y");
    {
        // The stars show at once; closing the browser does not wait for the disk.
        auto starring = browser();
        starring->toggleFavourite (x.getFullPathName());
        starring->toggleFavourite (y.getFullPathName());
        // The toggles give x on, y on, x off, x on, so x ends up after y.
        starring->toggleFavourite (x.getFullPathName());
        starring->toggleFavourite (x.getFullPathName());
        EXPECT_TRUE (starring->isFavourite (x.getFullPathName()));
    }
    // Closing the browser hands its pending writes to background workers; this waits for them
    // before a fresh browser reads the file.
    ASSERT_TRUE (RetiredWorkers::waitUntilIdle (10000));
    EXPECT_EQ (browser()->favourites, juce::StringArray ("User/Y.qvpreset", "User/X.qvpreset"));
}

TEST_F (FavouritesKept, aStarDoesNotWaitForTheLibrarysLock)
{
    const auto x = folder.preset ("User/X.qvpreset", "X");
    const auto file = folder.root.getChildFile ("favorites.xml");
    auto starring = browser();
    {
        // Another browser (or process) holds the library while the star is given.
        const FileLock held (folder.root.getChildFile (FileLock::libraryLockName), 1000);
        // The star is given while this lock is held and is written only after the block ends.
        ASSERT_TRUE (held.isHeld());
        starring->toggleFavourite (x.getFullPathName());
        EXPECT_TRUE (starring->isFavourite (x.getFullPathName()));
        // The file must not yet hold the star while another holder has the library.
        EXPECT_FALSE (file.loadFileAsString().contains ("User/X.qvpreset")) << "written past the lock";
    }
    ASSERT_TRUE (starring->waitForFavourites (10000));
    EXPECT_TRUE (file.loadFileAsString().contains ("User/X.qvpreset"));
    // A write that only had to wait for the lock leaves no status message.
    EXPECT_TRUE (starring->statusMessage.isEmpty()) << starring->statusMessage;
}
