// Zip import and export of presets: round trips, collisions, and archives made to do harm.
#include "presets/FakeProcessor.h"
#include "presets/ResidentMemoryWatch.h"
#include "presets/ZipWriter.h"

#include "plugin/SafeFile.h"
#include "presets/PresetArchive.h"

#include <sys/stat.h>

namespace
{
// Uses lstat rather than stat so that a symbolic link is reported as a link rather than as the
// thing it points to. A dangling link still counts as a link, and a path that does not exist gives
// false.
bool isLinkOnDisk (const juce::File& f)
{
    struct stat info;
    return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

// Every entry below a folder (links listed, never followed) with its size: what "nothing was
// written anywhere" is checked against.
juce::StringArray listing (const juce::File& folder)
{
    juce::StringArray lines;
    // Walks the folder recursively with FollowSymlinks::no. Without that, the "loop" link would be
    // walked again and again, and a link to outside would pull the outside folder's files into the
    // root's listing.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto f = entry.getFile();
        // The link test comes first, so a link to a folder is marked " link" and not " /". A file
        // gets its byte size: the 7-byte sentinel text "keep me" becomes "victim.qvpreset 7", the
        // form checked at the end of the destinations test.
        lines.add (f.getRelativePathFrom (folder) + (isLinkOnDisk (f) ? " link" : f.isDirectory() ? " /" : " " + juce::String (f.getSize())));
    }
    // Sorting makes two listings equal whatever order the iterator yields entries in. The sort is
    // case-sensitive, and a space sorts before '/', so "Bank /" comes before "Bank/Lead.qvpreset".
    lines.sort (false);
    return lines;
}

// Each test gets a fresh TempFolder holding a Presets root and a sibling folder "outside". The
// outside folder holds a sentinel file that every refused or redirected import must leave as it
// was.
struct PresetArchiveTest : ::testing::Test
{
    PresetArchiveTest()
    {
        root = area.root.getChildFile ("Presets");
        // root and outside share a parent, so a path climbing one level out of root and into
        // "outside" reaches the sentinel's folder.
        outside = area.root.getChildFile ("outside");
        root.createDirectory();
        outside.createDirectory();
        // The sentinel is named like a preset, so an entry written through a link to outside would
        // land on this file.
        sentinel = outside.getChildFile ("victim.qvpreset");
        sentinel.replaceWithText ("keep me");
        // User/Mine.qvpreset collides with the archive's Mine.qvpreset in the collisions test.
        area.preset ("Presets/User/Mine.qvpreset", "Mine", 1.0);
        // favorites.xml at the root is one of the names the factory test protects. Its text
        // "<favorites/>" is checked afterwards.
        root.getChildFile ("favorites.xml").replaceWithText ("<favorites/>");
    }

    // The archive is written beside root, not inside it, so it never shows in listing (root).
    // Every hostile case reuses the name "Bank.zip" and overwrites the previous file.
    juce::File zip (const ZipWriter& writer, const juce::String& name = "Bank.zip") const
    {
        const auto file = area.root.getChildFile (name);
        EXPECT_TRUE (writer.write (file));
        return file;
    }

    TempFolder area;
    juce::File root, outside, sentinel;
};

// A minimal preset with CRLF line ends. Tests compare file sizes against presetText.length(), so
// the two CR characters count toward that size.
const juce::String presetText = "<?xml version=\"1.0\"?>\r\n<VellomarSettings PresetName=\"X\"/>\r\n";
} // namespace

TEST_F (PresetArchiveTest, roundTripKeepsBytesAndFolders)
{
    area.preset ("Presets/Drums/Kick.qvpreset", "Kick", 0.25);
    area.preset ("Presets/Drums/Sub/Snare.qvpreset", "Snare", 0.5);
    // A dot-file in the exported folder must be left out of the archive.
    area.text ("Presets/Drums/.hidden.qvpreset", presetText);
    const auto drums = root.getChildFile ("Drums");
    const auto exported = area.root.getChildFile ("Drums.zip");
    // An existing file already sits at the export path, so the export has to replace it.
    exported.replaceWithText ("an older archive");
    // The depth of 2 is enough here because Sub/Snare lies only one level below Drums.
    ASSERT_TRUE (PresetArchive::writeFolderArchive (drums, exported, 2).wasOk());

    // Stored entries named by their relative paths, folders without entries of their own; only
    // what the browser lists (no hidden files).
    juce::ZipFile archive (exported);
    juce::StringArray names;
    for (int i = 0; i < archive.getNumEntries(); ++i)
        names.add (archive.getEntry (i)->filename);
    EXPECT_EQ (names, juce::StringArray ({ "Kick.qvpreset", "Sub/Snare.qvpreset" }));
    // No dot-prefixed sibling of the exported archive may be left beside it.
    EXPECT_FALSE (exported.getSiblingFile (".Drums.zip").exists());

    const auto destination = root.getChildFile ("User/Drums");
    // The destination User/Drums does not exist yet. unpack is expected to create it inside root.
    ASSERT_TRUE (PresetArchive::unpack (exported, root, destination, {}).wasOk());
    EXPECT_EQ (destination.getChildFile ("Kick.qvpreset").loadFileAsString(), drums.getChildFile ("Kick.qvpreset").loadFileAsString());
    EXPECT_EQ (destination.getChildFile ("Sub/Snare.qvpreset").loadFileAsString(), drums.getChildFile ("Sub/Snare.qvpreset").loadFileAsString());
    // Dot-files are not taken back in, and no staging folder stays behind.
    EXPECT_FALSE (destination.getChildFile (".hidden.qvpreset").exists());
    // Looks only at root's direct children for folders named ".unpacking…".
    EXPECT_EQ (root.findChildFiles (juce::File::findDirectories, false, ".unpacking*").size(), 0);
}

TEST_F (PresetArchiveTest, exportStoresNoLinks)
{
    area.preset ("Presets/Drums/Kick.qvpreset", "Kick");
    const auto drums = root.getChildFile ("Drums");
    // "out" points outside the exported folder, and "loop" (next line) points back at Drums
    // itself. The export must store neither link and must not follow the loop.
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), drums.getChildFile ("out").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (drums.getFullPathName().toRawUTF8(), drums.getChildFile ("loop").getFullPathName().toRawUTF8()), 0);
    const auto exported = area.root.getChildFile ("Drums.zip");
    ASSERT_TRUE (PresetArchive::writeFolderArchive (drums, exported, 2).wasOk());
    juce::ZipFile archive (exported);
    // Only Kick.qvpreset may be stored: neither the links nor anything reached through them.
    ASSERT_EQ (archive.getNumEntries(), 1);
    EXPECT_EQ (archive.getEntry (0)->filename, "Kick.qvpreset");
}

TEST_F (PresetArchiveTest, hostileArchivesAreRefusedWithNothingWritten)
{
    // Each case has a label used in failure messages, a phrase the error message must contain, and
    // a builder that fills a ZipWriter.
    struct Case
    {
        const char* label;
        // Each phrase is only matched as a substring of the error message.
        const char* says;  // what the refusal's message names
        std::function<void (ZipWriter&)> make;
    };
    // The cases cover absolute, relative and looping links, and names that climb out or are
    // absolute. They also cover drive letters, backslashes, empty and '.' parts, control
    // characters, a non-regular file mode, the entry count, declared and actual sizes, archives
    // holding nothing to import, and a file that is not a zip.
    const Case cases[] = {
        { "link, then an entry through it", "link", [this] (ZipWriter& z) { z.addLink ("link", outside.getFullPathName()); z.add ("link/victim.qvpreset", presetText); } },
        { "relative link out", "link", [] (ZipWriter& z) { z.addLink ("up", "../../outside"); z.add ("up/victim.qvpreset", presetText); } },
        { "link loop", "link", [] (ZipWriter& z) { z.addLink ("a", "b"); z.addLink ("b", "a"); z.add ("a/x.qvpreset", presetText); } },
        { "climbing name", "outside", [] (ZipWriter& z) { z.add ("ok.qvpreset", presetText); z.add ("../x.qvpreset", presetText); } },
        { "climbing inside", "outside", [] (ZipWriter& z) { z.add ("a/../../x.qvpreset", presetText); } },
        { "absolute name", "absolute", [] (ZipWriter& z) { z.add ("/tmp/abs.qvpreset", presetText); } },
        { "drive letter", "drive", [] (ZipWriter& z) { z.add ("C:\\x.qvpreset", presetText); } },
        { "backslash climb", "outside", [] (ZipWriter& z) { z.add ("a\\..\\..\\x.qvpreset", presetText); } },
        { "empty part", "empty path part", [] (ZipWriter& z) { z.add ("a//b.qvpreset", presetText); } },
        { "dot part", "outside", [] (ZipWriter& z) { z.add ("./b.qvpreset", presetText); } },
        { "empty name", "no name", [] (ZipWriter& z) { z.add ("", presetText); } },
        { "control character", "control character", [] (ZipWriter& z) { z.add ("a\nb.qvpreset", presetText); } },
        { "a fifo", "special file", [] (ZipWriter& z) { z.add ("f.qvpreset", presetText, 010644); } },
        { "20,000 entries", "too many entries", [] (ZipWriter& z) { for (int i = 0; i < 20000; ++i) z.add ("p" + juce::String (i) + ".qvpreset", "x"); } },
        { "1 GB declared", "more than 50 MB", [] (ZipWriter& z)
          {
              z.add ("bomb.qvpreset", presetText);
              // The entry holds only the short text, but its declared size is 2^30 bytes, far over
              // the default 50 MB. The refusal therefore has to come from the declared size alone.
              z.entries.back().declaredSize = (juce::int64) 1 << 30;
          } },
        { "declares less than it holds", "more than it declares", [] (ZipWriter& z)
          {
              // This entry holds 4 MiB of zeros but declares far less. Unpacking must stop once
              // the bytes read pass what the entry declared.
              ZipWriter::Entry e { "bomb.qvpreset", juce::MemoryBlock (4 * 1024 * 1024, true), 0, 100, true };
              z.entries.push_back (e);
          } },
        { "60 MB over many entries", "more than 50 MB", [] (ZipWriter& z)
          {
              for (int i = 0; i < 6; ++i)
              {
                  // Six entries of 10 MiB plus one byte each. None of them alone exceeds 50 MB,
                  // but together they total 6 × 10,485,761 = 62,914,566 bytes. The limit must
                  // therefore apply to the running sum across entries.
                  ZipWriter::Entry e { "p" + juce::String (i) + ".qvpreset", juce::MemoryBlock (10 * 1024 * 1024 + 1, true), 0, -1, true };
                  z.entries.push_back (e);
              }
          } },
        { "only debris", "no presets", [] (ZipWriter& z) { z.add ("__MACOSX/._a.qvpreset", "x"); z.add (".DS_Store", "x"); z.add ("readme.txt", "x"); } },
        { "no archive at all", "not a zip archive", [] (ZipWriter&) {} },
    };

    // Both snapshots are taken once, before the loop. Every case must leave both trees exactly as
    // they were, which also means no User/Bank folder may be created.
    const auto rootBefore = listing (root);
    const auto outsideBefore = listing (outside);
    for (const auto& c : cases)
    {
        // A fresh writer is made per case, so no entries carry over from the previous case.
        ZipWriter writer;
        c.make (writer);
        const auto file = zip (writer);
        const auto result = PresetArchive::unpack (file, root, root.getChildFile ("User/Bank"), {});
        EXPECT_TRUE (result.failed()) << c.label;
        // The actual message is appended, so a mismatch shows which refusal was hit instead.
        EXPECT_TRUE (result.getErrorMessage().contains (c.says)) << c.label << ": " << result.getErrorMessage();
        EXPECT_EQ (listing (root), rootBefore) << c.label;
        EXPECT_EQ (listing (outside), outsideBefore) << c.label;
        EXPECT_EQ (sentinel.loadFileAsString(), "keep me") << c.label;
    }
}

TEST_F (PresetArchiveTest, destinationsOutsideTheRootAreRefused)
{
    ZipWriter writer;
    writer.add ("a.qvpreset", presetText);
    const auto file = zip (writer);
    // The four destinations are: outside; root's parent; a path climbing from root into outside;
    // and root written with a trailing "." part. All four must fail.
    const juce::File destinations[] = { outside, root.getParentDirectory(), juce::File (root.getFullPathName() + "/../outside"),
                                        juce::File (root.getFullPathName() + "/.") };
    for (const auto& d : destinations)
        EXPECT_TRUE (PresetArchive::unpack (file, root, d, {}).failed()) << d.getFullPathName();

    // A folder inside the root reached through a link to the outside.
    const auto link = root.getChildFile ("Linked");
    // Linked lies inside root by name but points outside. Both the link and a not-yet-existing Sub
    // beneath it must be refused.
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (PresetArchive::unpack (file, root, link, {}).failed());
    EXPECT_TRUE (PresetArchive::unpack (file, root, link.getChildFile ("Sub"), {}).failed());
    // outside must still hold nothing but the 7-byte sentinel.
    EXPECT_EQ (listing (outside), juce::StringArray ({ "victim.qvpreset 7" }));
}

TEST_F (PresetArchiveTest, theSizeLimitIsTheCallersChoice)
{
    // The factory package is far larger than a user's archive may be; each caller names its limit.
    ZipWriter writer;
    // A single 60 MiB entry of zeros under Factory/.
    ZipWriter::Entry big { "Factory/Big.qvpreset", juce::MemoryBlock (60 * 1024 * 1024, true), 0, -1, true };
    writer.entries.push_back (big);
    const auto file = zip (writer);
    // With default options, 60 MiB is over the limit and the message names 50 MB.
    EXPECT_TRUE (PresetArchive::unpack (file, root, root, {}).getErrorMessage().contains ("more than 50 MB"));

    PresetArchive::UnpackOptions factory;
    factory.requiredTopFolder = "Factory";
    // With the limit raised to 100 MiB the entry is accepted. requiredTopFolder is satisfied
    // because the only entry lies under Factory/.
    factory.maximumUnpackedBytes = (juce::int64) 100 * 1024 * 1024;
    EXPECT_TRUE (PresetArchive::unpack (file, root, root, factory).wasOk());
    EXPECT_EQ (root.getChildFile ("Factory/Big.qvpreset").getSize(), (juce::int64) 60 * 1024 * 1024);

    // With the limit lowered to 10 MiB, the message must name the caller's limit (10 MB), not the
    // default. The file is deleted first so the exists check proves the refused import wrote
    // nothing.
    factory.maximumUnpackedBytes = 10 * 1024 * 1024;
    root.getChildFile ("Factory/Big.qvpreset").deleteFile();
    EXPECT_TRUE (PresetArchive::unpack (file, root, root, factory).getErrorMessage().contains ("more than 10 MB"));
    EXPECT_FALSE (root.getChildFile ("Factory/Big.qvpreset").exists());
}

TEST_F (PresetArchiveTest, debrisIsSkippedAndOnlyPresetsArrive)
{
    ZipWriter writer;
    // Mode 040755 is the POSIX directory type with rwxr-xr-x permissions, the form used for folder
    // entries with a trailing slash.
    writer.add ("Bank/", {}, 040755);
    writer.add ("Bank/Lead.qvpreset", presetText);
    writer.add ("Bank/notes.txt", "x");
    writer.add ("__MACOSX/Bank/._Lead.qvpreset", "x");
    writer.add ("Bank/.DS_Store", "x");
    writer.add (".DS_Store", "x");
    // An uppercase extension is expected to be accepted, so matching the preset extension ignores
    // case.
    writer.add ("Bank/Pads/Warm.QVPRESET", presetText);
    const auto destination = root.getChildFile ("User/Import");
    ASSERT_TRUE (PresetArchive::unpack (zip (writer), root, destination, {}).wasOk());
    const auto size = juce::String (presetText.length());
    juce::StringArray expected;
    // notes.txt, the __MACOSX tree and both .DS_Store files leave no trace. The Bank folder keeps
    // its name under the destination. The literal order already matches listing's sort.
    expected.addArray ({ "Bank /", "Bank/Lead.qvpreset " + size, "Bank/Pads /", "Bank/Pads/Warm.QVPRESET " + size });
    EXPECT_EQ (listing (destination), expected);
}

TEST_F (PresetArchiveTest, collisionsKeepBothOrSkip)
{
    // This existing Lead.qvpreset collides with the archive's Bank/Lead.qvpreset. Mine.qvpreset
    // from the constructor collides with the archive's top-level Mine.qvpreset.
    area.preset ("Presets/User/Bank/Lead.qvpreset", "old lead");
    const auto oldLead = root.getChildFile ("User/Bank/Lead.qvpreset").loadFileAsString();
    ZipWriter writer;
    writer.add ("Bank/Lead.qvpreset", presetText);
    writer.add ("Bank/New.qvpreset", presetText);
    writer.add ("Mine.qvpreset", presetText);
    const auto file = zip (writer);

    // keepBoth: the incoming folder and file sit beside the existing ones.
    ASSERT_TRUE (PresetArchive::unpack (file, root, root.getChildFile ("User"), {}).wasOk());
    EXPECT_EQ (root.getChildFile ("User/Bank/Lead.qvpreset").loadFileAsString(), oldLead);
    EXPECT_EQ (root.getChildFile ("User/Bank 2/Lead.qvpreset").loadFileAsString(), presetText);
    EXPECT_TRUE (root.getChildFile ("User/Mine 2.qvpreset").existsAsFile());
    // The original Mine keeps the preset name "Mine" it was given by the fixture's constructor.
    EXPECT_EQ (root.getChildFile ("User/Mine.qvpreset").loadFileAsString().contains ("\"Mine\""), true);

    // skipExisting: folders merge, files already there stay as they are.
    PresetArchive::UnpackOptions skip;
    skip.collision = PresetArchive::Collision::skipExisting;
    // Removing the keepBoth results first is what lets the later checks show that skipExisting
    // creates neither "Bank 2" nor "Mine 2".
    root.getChildFile ("User/Bank 2").deleteRecursively();
    root.getChildFile ("User/Mine 2.qvpreset").deleteFile();
    ASSERT_TRUE (PresetArchive::unpack (file, root, root.getChildFile ("User"), skip).wasOk());
    EXPECT_EQ (root.getChildFile ("User/Bank/Lead.qvpreset").loadFileAsString(), oldLead);
    // New.qvpreset had no counterpart in Bank, so it merges into the existing folder.
    EXPECT_EQ (root.getChildFile ("User/Bank/New.qvpreset").loadFileAsString(), presetText);
    EXPECT_FALSE (root.getChildFile ("User/Bank 2").exists());
    EXPECT_FALSE (root.getChildFile ("User/Mine 2.qvpreset").exists());
}

TEST_F (PresetArchiveTest, factoryFormTopFolderAndProtectedNames)
{
    PresetArchive::UnpackOptions factory;
    factory.requiredTopFolder = "Factory";
    factory.protectedNames = { "favorites.xml", "preset_info.xml" };
    factory.collision = PresetArchive::Collision::skipExisting;

    ZipWriter stray;
    stray.add ("Factory/A.qvpreset", presetText);
    stray.add ("User/Default.qvpreset", presetText);
    const auto before = listing (root);
    // One entry outside Factory/ fails the whole import. The unchanged listing shows that even
    // Factory/A.qvpreset was not written.
    EXPECT_TRUE (PresetArchive::unpack (zip (stray), root, root, factory).failed());
    EXPECT_EQ (listing (root), before);

    ZipWriter good;
    good.add ("Factory/", {}, 040755);
    good.add ("Factory/A.qvpreset", presetText);
    // A folder entry named like the protected favorites.xml must not stop the import. It must not
    // disturb the existing file either.
    good.add ("favorites.xml/", {}, 040755);
    ASSERT_TRUE (PresetArchive::unpack (zip (good), root, root, factory).wasOk());
    EXPECT_EQ (root.getChildFile ("Factory/A.qvpreset").loadFileAsString(), presetText);
    EXPECT_EQ (root.getChildFile ("favorites.xml").loadFileAsString(), "<favorites/>");
}

TEST (PresetArchivePaths, nextFreeNameAndSafelyInside)
{
    TempFolder folder;
    folder.text ("Kick.qvpreset", "x");
    folder.text ("Kick 2.qvpreset", "x");
    folder.root.getChildFile ("Bank").createDirectory();
    // Kick and "Kick 2" both exist, so the count continues to 3. The number goes before the
    // extension.
    EXPECT_EQ (PresetArchive::nextFreeName (folder.root.getChildFile ("Kick.qvpreset")).getFileName(), "Kick 3.qvpreset");
    // A folder has no extension, so the number is simply appended after a space.
    EXPECT_EQ (PresetArchive::nextFreeName (folder.root.getChildFile ("Bank")).getFileName(), "Bank 2");
    // A name not yet taken is returned unchanged.
    EXPECT_EQ (PresetArchive::nextFreeName (folder.root.getChildFile ("Snare.qvpreset")).getFileName(), "Snare.qvpreset");

    EXPECT_TRUE (SafeFile::isSafelyInside (folder.root, folder.root.getChildFile ("Bank")));
    // The root is not counted as lying inside itself.
    EXPECT_FALSE (SafeFile::isSafelyInside (folder.root, folder.root));
    EXPECT_FALSE (SafeFile::isSafelyInside (folder.root, folder.root.getParentDirectory()));
    // The path names a folder inside root, but its two ".." parts resolve to root's parent.
    EXPECT_FALSE (SafeFile::isSafelyInside (folder.root, juce::File (folder.root.getFullPathName() + "/Bank/../..")));
    // L lies in the root by name but points to /tmp. Both L and any path beneath it must be judged
    // outside.
    ASSERT_EQ (symlink ("/tmp", folder.root.getChildFile ("L").getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (SafeFile::isSafelyInside (folder.root, folder.root.getChildFile ("L")));
    EXPECT_FALSE (SafeFile::isSafelyInside (folder.root, folder.root.getChildFile ("L/x")));
}

TEST_F (PresetArchiveTest, exportStreamsEachPresetAndTakesOnlyWhatTheBrowserLists)
{
    area.preset ("Presets/Drums/Kick.qvpreset", "Kick");
    area.preset ("Presets/Drums/A/B/Listed.qvpreset", "Listed");
    area.preset ("Presets/Drums/A/B/C/TooDeep.qvpreset", "TooDeep");
    area.text ("Presets/Drums/readme.txt", "not a preset");
    area.text ("Presets/Drums/.hidden/Secret.qvpreset", presetText);
    area.text ("Presets/Drums/__MACOSX/Debris.qvpreset", presetText);
    // Files made without writing them (sparse): a preset far larger than memory should hold at
    // once, and files no listing shows, each larger than an archive may be.
    const auto drums = root.getChildFile ("Drums");
    // Seeking to bytes − 1 and writing one byte gives the file its full length without writing the
    // gap. On file systems that support sparse files, no disk space is used for the gap. The
    // ASSERTs inside this lambda return only from the lambda, not from the test.
    const auto sparse = [] (const juce::File& file, juce::int64 bytes)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (bytes - 1));
        out.writeByte ('>');
    };
    // 80 MiB is twice the 40 MiB memory-growth bound checked below. An export that held this
    // preset in memory all at once would break that bound.
    constexpr juce::int64 bigBytes = 80 * 1024 * 1024;
    sparse (drums.getChildFile ("Big.qvpreset"), bigBytes);
    constexpr juce::int64 hugeBytes = (juce::int64) 3 * 1024 * 1024 * 1024;
    // These 3 GiB files must be skipped without being read. In turn they have a non-preset
    // extension, sit under a hidden folder, lie three folders deep (one past the depth of 2), and
    // sit under __MACOSX.
    for (const auto* unlisted : { "Recording.wav", ".cache/Huge.qvpreset", "A/B/C/Huge.qvpreset", "__MACOSX/Huge.qvpreset" })
        sparse (drums.getChildFile (unlisted), hugeBytes);

    const auto exported = area.root.getChildFile ("Drums.zip");
    {
        // The watch lives only in this scope, so it measures memory growth during the export
        // alone.
        ResidentMemoryWatch memory;
        // Drums lies one level below the root: the browser lists two more levels inside it.
        ASSERT_TRUE (PresetArchive::writeFolderArchive (drums, exported, 2).wasOk());
        // The memory bound is checked only where ResidentMemoryWatch reports that its reading is
        // meaningful.
        if (ResidentMemoryWatch::meaningful)
        {
            EXPECT_LT (memory.peakGrowth(), 40 * 1024 * 1024);
        }
    }

    juce::StringArray names;
    {
        juce::ZipFile archive (exported);
        for (int i = 0; i < archive.getNumEntries(); ++i)
            names.add (archive.getEntry (i)->filename);
        ASSERT_EQ (archive.getNumEntries(), 3);
        // Entry 1 is Big.qvpreset, given the sorted order of the names. Its recorded size must be
        // exactly 80 MiB.
        EXPECT_EQ (archive.getEntry (1)->uncompressedSize, bigBytes);
    }
    EXPECT_EQ (names, juce::StringArray ({ "A/B/Listed.qvpreset", "Big.qvpreset", "Kick.qvpreset" }));
    // If any of the 3 GiB files had been stored, the archive would be far beyond this bound.
    EXPECT_LT (exported.getSize(), bigBytes + 64 * 1024);

    // The system's own tool reads it back with every checksum right.
    juce::ChildProcess unzip;
    // "unzip -t" tests every entry, including its CRC, and "-qq" silences normal output. Exit code
    // 0 means every check passed.
    juce::StringArray command { "unzip", "-tqq" };
    command.add (exported.getFullPathName());
    ASSERT_TRUE (unzip.start (command));
    const auto said = unzip.readAllProcessOutput();
    EXPECT_EQ (unzip.getExitCode(), 0u) << said;
    exported.deleteFile();
}

TEST_F (PresetArchiveTest, tooManyEntriesOrNoClosingRecordAreRefusedBeforeTheEntryList)
{
    ZipWriter many;
    // The loop runs from 0 to maximumEntries inclusive, giving exactly one entry over the limit.
    many.entries.reserve (PresetArchive::maximumEntries + 1);
    for (int i = 0; i <= PresetArchive::maximumEntries; ++i)
        many.add (juce::String (i) + ".qvpreset", presetText);
    const auto manyFile = zip (many, "Many.zip");
    // 5000 copies of "PK" make 10,000 bytes with no closing directory record.
    const auto junk = area.text ("Junk.zip", juce::String::repeatedString ("PK", 5000));

    const struct { const char* label; juce::File file; const char* says; } cases[] = {
        { "one entry too many", manyFile, "too many entries" },
        { "no closing record", junk, "not a zip archive" },
    };
    for (const auto& c : cases)
    {
        // checkDirectory alone must name the reason for refusal. unpack must also fail, and must
        // leave no destination folder behind.
        const auto result = PresetArchive::checkDirectory (c.file);
        EXPECT_TRUE (result.getErrorMessage().contains (c.says)) << c.label << ": " << result.getErrorMessage();
        EXPECT_TRUE (PresetArchive::unpack (c.file, root, root.getChildFile ("User/Bank"), {}).failed()) << c.label;
        EXPECT_FALSE (root.getChildFile ("User/Bank").exists()) << c.label;
    }
    // A one-entry archive passes the check, so the check does not refuse every archive.
    EXPECT_TRUE (PresetArchive::checkDirectory (zip ([] { ZipWriter w; w.add ("a.qvpreset", presetText); return w; }(), "One.zip")).wasOk());
}

TEST_F (PresetArchiveTest, anExportIsOneAnImportTakesBack)
{
    // Empty files: only the count matters here, and they are quick to make.
    const auto writeFolder = [this] (const juce::String& name, int count)
    {
        const auto folder = root.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());
        for (int i = 0; i < count; ++i)
            juce::FileOutputStream (folder.getChildFile (juce::String (i) + ".qvpreset"));
        return folder;
    };

    // Exactly maximumEntries presets must export. One more must fail and leave no file at the
    // export path, which keeps the export limit equal to the import limit.
    const struct { const char* label; int presets; bool written; } cases[] = {
        { "as many as an import takes", PresetArchive::maximumEntries, true },
        { "one more", PresetArchive::maximumEntries + 1, false },
    };
    for (const auto& c : cases)
    {
        // Each folder is made directly in root, named after its case label, spaces included.
        const auto folder = writeFolder (c.label, c.presets);
        const auto exported = area.root.getChildFile (juce::String (c.label) + ".zip");
        const auto result = PresetArchive::writeFolderArchive (folder, exported, 2);
        EXPECT_EQ (result.wasOk(), c.written) << c.label << ": " << result.getErrorMessage();
        EXPECT_EQ (exported.existsAsFile(), c.written) << c.label;
        // What is written passes the import's own check of the archive's entries.
        if (c.written)
        {
            EXPECT_TRUE (PresetArchive::checkDirectory (exported).wasOk()) << c.label;
        }
    }
}
