// A folder's removal goes by folder handles: links inside it go as links, never followed; a
// target that is itself a link stays, and a tree nested deeper than the limit is left in part.
#include "presets/FakeProcessor.h"

#include "presets/LibraryFiles.h"

#include <sys/stat.h>

namespace
{
bool anythingAt (const juce::File& f)
{
    // lstat does not follow links, so a dangling link still counts as something there.
    struct stat info;
    return lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
}

// Every entry below a folder (links listed, never followed) with its size.
juce::StringArray entriesBelow (const juce::File& folder)
{
    // Each line is a relative path and a size, sorted case-sensitively; comparing two snapshots
    // shows any change outside.
    juce::StringArray lines;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        lines.add (entry.getFile().getRelativePathFrom (folder) + " " + juce::String (entry.getFileSize()));
    lines.sort (false);
    return lines;
}

struct LibraryFilesTest : ::testing::Test
{
    // A Presets root sits beside an "outside" folder holding two files, whose listing is taken as
    // the baseline.
    LibraryFilesTest()
    {
        root = area.root.getChildFile ("Presets");
        outside = area.root.getChildFile ("outside");
        root.createDirectory();
        area.text ("outside/victim.qvpreset", "keep me");
        area.text ("outside/Inner/kept.qvpreset", "keep me too");
        outsideBefore = entriesBelow (outside);
    }

    void link (const juce::File& target, const juce::File& at) const
    {
        // An ASSERT inside a void helper returns only from the helper, not from the test.
        ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    }

    TempFolder area;
    juce::File root, outside;
    juce::StringArray outsideBefore;
};
} // namespace

TEST_F (LibraryFilesTest, aFolderGoesWithTheLinksInsideItButNothingTheyPointAt)
{
    area.text ("Presets/Doomed/Sub/a.qvpreset", "a");
    area.text ("Presets/Doomed/Sub/Deeper/b.qvpreset", "b");
    area.text ("Presets/Doomed/.hidden", "h");
    const auto doomed = root.getChildFile ("Doomed");
    link (outside, doomed.getChildFile ("out"));
    link (outside.getChildFile ("victim.qvpreset"), doomed.getChildFile ("Sub/victim.qvpreset"));
    link (juce::File ("/nonexistent-" + juce::Uuid().toString()), doomed.getChildFile ("dangling"));
    // A link back to the folder being removed makes a loop if links were followed.
    link (doomed, doomed.getChildFile ("Sub/loop"));
    // A pipe named like a preset must be removed without being opened.
    ASSERT_EQ (mkfifo (doomed.getChildFile ("pipe.qvpreset").getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkedFolder = root.getChildFile ("Linked");
    link (outside, linkedFolder);

    // A link given as the target is refused and stays; a path already gone counts as removed.
    const struct { const char* label; juce::File target; bool removed; } cases[] = {
        { "a folder holding links, a loop and a pipe", doomed, true },
        { "a link to a folder outside", linkedFolder, false },
        { "a path that has gone already", root.getChildFile ("Gone"), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (LibraryFiles::removeTree (c.target), c.removed);
        EXPECT_EQ (anythingAt (c.target), ! c.removed);
        // After each case the outside tree, reached through several links, is exactly as before.
        EXPECT_EQ (entriesBelow (outside), outsideBefore);
    }
    EXPECT_TRUE (anythingAt (linkedFolder));
}

TEST_F (LibraryFilesTest, aTreeDeeperThanTheLimitIsLeftInPartAndSaysSo)
{
    auto deepest = root.getChildFile ("Deep");
    // The loop runs maximumDepth + 1 times, e.g. with a limit of 3 it gives Deep/d/d/d/d.
    for (int level = 0; level <= LibraryFiles::maximumDepth; ++level)
        deepest = deepest.getChildFile ("d");
    ASSERT_TRUE (deepest.createDirectory());
    area.text ("Presets/Deep/top.qvpreset", "t");

    // Removal reports failure, keeps the too-deep chain, yet has already deleted the file at the
    // top level.
    EXPECT_FALSE (LibraryFiles::removeTree (root.getChildFile ("Deep")));
    EXPECT_TRUE (root.getChildFile ("Deep/d").isDirectory());
    EXPECT_FALSE (root.getChildFile ("Deep/top.qvpreset").exists());
}
