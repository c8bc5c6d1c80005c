// Staging folders an interrupted import left in the preset root: removed when the browser
// starts, and nothing else is.
#include "presets/BrowserFixture.h"

#include "presets/PresetArchive.h"

#include <sys/stat.h>

namespace
{
bool existsOnDisk (const juce::File& f)
{
    struct stat info;
    return lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
}

const juce::String id = "0123456789abcdef0123456789abcdef";

struct PresetStagingTest : BrowserFixture
{
    PresetStagingTest()
    {
        outside = folder.root.getSiblingFile (folder.root.getFileName() + "-outside");
        outside.createDirectory();
        victim = outside.getChildFile ("victim.qvpreset");
        victim.replaceWithText ("keep me");
        folder.preset ("User/Mine.qvpreset", "Mine");
    }

    ~PresetStagingTest() override { outside.deleteRecursively (false); }

    // A half-written staging folder: presets, a subfolder, and a link out of the root.
    juce::File abandoned (const juce::String& name) const
    {
        const auto staging = folder.root.getChildFile (name);
        folder.preset (name + "/Bank/One.qvpreset", "One");
        folder.preset (name + "/Bank/Sub/Two.qvpreset", "Two");
        EXPECT_EQ (symlink (outside.getFullPathName().toRawUTF8(), staging.getChildFile ("Bank/out").getFullPathName().toRawUTF8()), 0);
        return staging;
    }

    juce::File outside, victim;
};
} // namespace

TEST_F (PresetStagingTest, browserStartRemovesOnlyOurAbandonedStaging)
{
    const auto ours = abandoned (".unpacking-" + id);
    const auto second = abandoned (".unpacking-fedcba9876543210fedcba9876543210");

    // Named like ours but not exactly, not a real folder, or not directly in the root.
    struct Kept { const char* why; juce::File file; };
    std::vector<Kept> kept;
    for (const auto* name : { ".unpacking-0123456789ABCDEF0123456789ABCDEF", ".unpacking-0123456789abcdef0123456789abcde",
                              ".unpacking-0123456789abcdef0123456789abcdef0", ".unpacking-", ".unpacking-x123456789abcdef0123456789abcdef",
                              "unpacking-0123456789abcdef0123456789abcdef", ".Unpacking-0123456789abcdef0123456789abcdef" })
        kept.push_back ({ name, abandoned (name) });
    kept.push_back ({ "a file", folder.text (".unpacking-11111111111111111111111111111111", "a file") });
    kept.push_back ({ "below the root", abandoned ("User/.unpacking-" + id) });

    const auto link = folder.root.getChildFile (".unpacking-22222222222222222222222222222222");
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    kept.push_back ({ "a link to a folder", link });

    openBrowser (false, true);

    EXPECT_FALSE (existsOnDisk (ours));
    EXPECT_FALSE (existsOnDisk (second));
    for (const auto& k : kept)
        EXPECT_TRUE (existsOnDisk (k.file)) << k.why;

    // Links are removed as links: what they point at stays.
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    EXPECT_TRUE (folder.root.getChildFile ("User/Mine.qvpreset").existsAsFile());
    EXPECT_EQ (PresetArchive::removeAbandonedStaging (folder.root), 0);
}

TEST_F (PresetStagingTest, removalNeedsARealRoot)
{
    const auto realRoot = outside.getChildFile ("Presets");
    folder.preset ("Bank/One.qvpreset", "One");
    ASSERT_TRUE (folder.root.getChildFile ("Bank").moveFileTo (realRoot));
    const auto staging = realRoot.getChildFile (".unpacking-" + id);
    ASSERT_TRUE (staging.createDirectory());

    // A root reached through a link is no root of ours to clean.
    const auto linkedRoot = outside.getChildFile ("Linked");
    ASSERT_EQ (symlink (realRoot.getFullPathName().toRawUTF8(), linkedRoot.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (PresetArchive::removeAbandonedStaging (linkedRoot), 0);
    EXPECT_TRUE (staging.isDirectory());

    EXPECT_EQ (PresetArchive::removeAbandonedStaging (realRoot), 1);
    EXPECT_FALSE (existsOnDisk (staging));
}
