// The save window with its name rules and random names, and the delete window, each on its own
// with the browser's part handed in.
#include "presets/FakeProcessor.h"

#include "plugin/Platform.h"
#include "presets/PresetNaming.h"
#include "presets/RandomPresetName.h"
#include "presets/JobSteps.h"
#include "presets/qv_PresetManagerDeleteWindow.h"
#include "presets/qv_PresetManagerSaveWindow.h"

namespace
{
// The library two levels below a sandbox, so a name climbing out of it would still land in
// the sandbox, where the test sees it.
struct SaveWindowTest : ::testing::Test
{
    // root lies two folders below the sandbox, and createDirectory makes both levels.
    SaveWindowTest() { root.createDirectory(); }

    // The window's save records the path and writes a small file, and its saved and cancelled
    // actions count their calls. The window fills a 900 by 300 host, so a parent of &host means
    // the window is still open.
    std::unique_ptr<qv_PresetManagerSaveWindow> makeWindow (const juce::String& presetName)
    {
        qv_PresetManagerSaveWindow::Actions actions;
        actions.save = [this] (const juce::File& file)
        {
            saves.add (file.getFullPathName());
            return file.replaceWithText ("<VellomarSettings/>");
        };
        actions.saved = [this] (const juce::File&) { ++savedCalls; };
        actions.cancelled = [this] { ++cancelledCalls; };
        auto window = std::make_unique<qv_PresetManagerSaveWindow> (root, presetName, std::move (actions));
        host.setSize (900, 300);
        host.addAndMakeVisible (*window);
        window->setBounds (host.getLocalBounds());
        return window;
    }

    // The search is recursive and skips hidden entries, so it returns every visible file and
    // folder in the sandbox.
    juce::Array<juce::File> everythingInSandbox() const
    {
        return sandbox.root.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true);
    }

    TempFolder sandbox;
    const juce::File root = sandbox.root.getChildFile ("Quorvane/Presets");
    juce::Component host;
    juce::StringArray saves;
    int savedCalls = 0, cancelledCalls = 0;
};

// repeated returns an empty string when times is zero or negative.
juce::String repeated (const juce::String& text, int times)
{
    juce::String s;
    for (int i = 0; i < times; ++i)
        s += text;
    return s;
}
} // namespace

TEST_F (SaveWindowTest, typedNamesBecomeFilesInsideTheLibraryOrAreRefused)
{
    struct Case
    {
        juce::String typed;
        juce::String expectedRelative; // empty: refused
    };
    const auto longAscii = repeated ("x", 300);
    const auto longWide = repeated (juce::String (juce::CharPointer_UTF8 ("\xc3\xbc")), 150); // 300 bytes
    // The cases show these rules. A typed ".qvpreset" is kept and another is added. A backslash
    // becomes a folder separator. "#", ":" and "?" are removed, so "Lead #1: Warm?" becomes "Lead
    // 1 Warm". Three folder levels pass and four are refused. Empty or dot parts, a leading dot, a
    // leading slash and names with nothing left are refused.
    const Case cases[] = {
        { "Warm Tape", "Warm Tape.qvpreset" },
        { "Foo/Bar", "Foo/Bar.qvpreset" },
        { "Bar.qvpreset", "Bar.qvpreset.qvpreset" },
        { "Foo\\Bar", "Foo/Bar.qvpreset" },
        { "Lead #1: Warm?", "Lead 1 Warm.qvpreset" },
        { "A/B/C/Three Deep", "A/B/C/Three Deep.qvpreset" },
        { "", {} },
        { "/", {} },
        { "a//b", {} },
        { "Foo/", {} },
        { "../../x", {} },
        { "..", {} },
        { ".", {} },
        { "./x", {} },
        { ".hidden", {} },
        { "???", {} },
        { "A/B/C/D/Four Deep", {} },
        { "/etc/x", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        // Clearing saves on each pass makes the size check below apply to this case only. The
        // library itself is not cleared, so earlier cases' files remain.
        saves.clearQuick();
        auto window = makeWindow (c.typed);
        bool written = window->commit();
        // "Foo\\Bar" names the file "Foo/Bar" made: the window asks first, the second commit replaces it.
        if (! written && window->getReplaceQuestion() != juce::File())
        {
            // The question names the file that already exists at the expected place, and the
            // second commit writes over it.
            EXPECT_EQ (window->getReplaceQuestion(), root.getChildFile (c.expectedRelative));
            written = window->commit();
        }

        EXPECT_EQ (written, c.expectedRelative.isNotEmpty());
        if (written)
        {
            ASSERT_EQ (saves.size(), 1);
            EXPECT_EQ (saves[0], root.getChildFile (c.expectedRelative).getFullPathName());
            EXPECT_TRUE (root.getChildFile (c.expectedRelative).existsAsFile());
            EXPECT_EQ (window->getParentComponent(), nullptr);
        }
        else
        {
            // The window stays open with the name as typed and the folder it showed.
            EXPECT_TRUE (saves.isEmpty());
            EXPECT_EQ (window->getParentComponent(), &host);
            EXPECT_EQ (window->getNameEditor().getText(), c.typed);
            EXPECT_EQ (window->getTargetFolder(), root);
        }
    }

    // Long parts are cut to whole characters within the system's 255-byte name limit.
    for (const auto& name : { longAscii, longWide, longWide + "/" + longWide })
    {
        saves.clearQuick();
        // 300 x's cannot fit one name. After the 9 bytes of ".qvpreset", at most 246 bytes remain
        // for the stem.
        auto window = makeWindow (name);
        ASSERT_TRUE (window->commit());
        const juce::File file (saves[0]);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_LE ((int) file.getFileName().getNumBytesAsUTF8(), 255);
        EXPECT_TRUE (file.getFileName().endsWith (".qvpreset"));
        // The cut keeps the start of the typed name. At the root the stem must be a prefix of the
        // name; when nested, the folder made from the cut first part must be.
        EXPECT_TRUE (name.startsWith (file.getParentDirectory() == root ? file.getFileNameWithoutExtension()
                                                                        : file.getParentDirectory().getFileName()));
    }

    // Nothing anywhere in the sandbox outside the library.
    for (const auto& f : everythingInSandbox())
        EXPECT_TRUE (f == root || f.isAChildOf (root) || root.isAChildOf (f)) << f.getFullPathName();
}

TEST_F (SaveWindowTest, aTargetFolderCountsTowardsTheDepthAndLinksAreRefused)
{
    // The target folder User/Drums already uses two levels. "Loops/Kick" therefore reaches three
    // and is saved, while "Loops/More/Kick" reaches four and is refused, the same limit
    // "A/B/C/D/Four Deep" meets from the root.
    const auto deep = root.getChildFile ("User/Drums");
    deep.createDirectory();
    {
        auto window = makeWindow ("Loops/Kick");
        window->setTargetFolder (deep);
        EXPECT_TRUE (window->commit());
        EXPECT_TRUE (deep.getChildFile ("Loops/Kick.qvpreset").existsAsFile());
    }
    {
        auto window = makeWindow ("Loops/More/Kick");
        window->setTargetFolder (deep);
        EXPECT_FALSE (window->commit());
    }

    // A folder inside the library that links elsewhere: a preset saved through it would leave
    // the library and never be listed.
    const auto outside = sandbox.root.getChildFile ("Elsewhere");
    outside.createDirectory();
    // The link root/Linked points at Elsewhere. The loop tries both routes through it: typing
    // through the link, and targeting the link itself.
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("Linked"), true));
    for (const auto& [target, typed] : { std::pair { root, juce::String ("Linked/x") }, std::pair { root.getChildFile ("Linked"), juce::String ("x") } })
    {
        auto window = makeWindow (typed);
        window->setTargetFolder (target);
        EXPECT_FALSE (window->commit());
    }
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// After the first Return saves and closes the window, a second Return writes nothing and fires
// saved only once.
TEST_F (SaveWindowTest, aSecondReturnAfterASaveWritesNothingMore)
{
    auto window = makeWindow ("Warm Tape");
    window->textEditorReturnKeyPressed (window->getNameEditor());
    window->textEditorReturnKeyPressed (window->getNameEditor());
    EXPECT_EQ (saves.size(), 1);
    EXPECT_EQ (savedCalls, 1);
}

TEST_F (SaveWindowTest, aFailedWriteKeepsTheWindowAndACorrectionSavesIntoTheShownFolder)
{
    int attempts = 0;
    qv_PresetManagerSaveWindow::Actions actions;
    // Only the third attempt writes, so the first two commits fail and leave the window as it was.
    actions.save = [&attempts] (const juce::File& file) { return ++attempts > 2 && file.replaceWithText ("x"); };
    qv_PresetManagerSaveWindow window (root, "Foo/Bar", std::move (actions));
    host.addAndMakeVisible (window);
    window.setBounds (0, 0, 900, 300);
    const auto image = window.createComponentSnapshot (window.getLocalBounds()); // a paint changes nothing

    EXPECT_FALSE (window.commit());
    EXPECT_FALSE (window.commit());
    EXPECT_EQ (window.getNameEditor().getText(), "Foo/Bar");
    EXPECT_EQ (window.getTargetFolder(), root);
    // The corrected name is saved into the folder the window showed, which is the root, not the
    // folder of the failed name.
    window.getNameEditor().setText ("Baz");
    EXPECT_TRUE (window.commit());
    EXPECT_TRUE (root.getChildFile ("Baz.qvpreset").existsAsFile());
    EXPECT_EQ (window.getParentComponent(), nullptr);
}

TEST_F (SaveWindowTest, theFieldStartsWithTheWholeNameMarkedSoTypingReplacesIt)
{
    // The mark covers the whole text: 9 characters for "Warm Tape", 24 for the second name, and
    // (0, 0) for an empty name. Typing therefore replaces the name in every case.
    for (const auto& [name, end] : { std::pair { juce::String ("Warm Tape"), 9 }, std::pair { juce::String ("50 - Anime Girl Studying"), 24 },
                                     std::pair { juce::String(), 0 } })
    {
        auto window = makeWindow (name);
        EXPECT_EQ (window->getNameEditor().getText(), name);
        EXPECT_EQ (window->getNameEditor().getHighlightedRegion(), juce::Range<int> (0, end));
        window->getNameEditor().insertTextAtCaret ("Lo-Fi Keys");
        EXPECT_EQ (window->getNameEditor().getText(), "Lo-Fi Keys") << name;
    }
}

TEST_F (SaveWindowTest, buttonsCancelAndDrawARandomName)
{
    auto window = makeWindow ("Warm Tape");
    // RAND replaces the name with a drawn one. The search then checks that this name is exactly
    // one adjective entry paired with one noun entry.
    window->buttonClicked (&window->getButton ("RAND"));
    const auto drawn = window->getNameEditor().getText();
    bool fromLists = false;
    for (int i = 0; i < presetNameAdjectives.size() && ! fromLists; ++i)
    {
        // Noun index -1 is used here as the adjective's prefix. Only adjectives the drawn name
        // starts with are paired with every noun.
        const auto adjective = randomPresetName (i, -1);
        if (drawn.startsWith (adjective))
            for (int j = 0; j < presetNameNouns.size() && ! fromLists; ++j)
                fromLists = drawn == randomPresetName (i, j);
    }
    EXPECT_TRUE (fromLists) << drawn;

    // Cancel fires cancelled once, detaches the window and saves nothing.
    window->buttonClicked (&window->getButton ("CANCEL"));
    EXPECT_EQ (cancelledCalls, 1);
    EXPECT_EQ (window->getParentComponent(), nullptr);
    EXPECT_TRUE (saves.isEmpty());
}

TEST (RandomPresetNameTest, listsAndCapitalisation)
{
    // Each list holds 1000 entries. Pairs (0, 0) and (999, 999) pin the first and last entries.
    ASSERT_EQ (presetNameAdjectives.size(), 1000);
    ASSERT_EQ (presetNameNouns.size(), 1000);
    EXPECT_EQ (randomPresetName (0, 0), "Electric Well");
    EXPECT_EQ (randomPresetName (999, 999), "Messy Spade");
    // Only each entry's first letter is raised: "second-hand" becomes "Second-hand", and "creme
    // brulee" keeps its lower-case second word.
    EXPECT_EQ (randomPresetName (presetNameAdjectives.indexOf ("second-hand"), presetNameNouns.indexOf ("creme brulee")), "Second-hand Creme brulee");

    // Four adjectives twice, so they are drawn twice as often; nouns never repeat.
    juce::StringArray distinct (presetNameAdjectives);
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), 996);
    for (const auto* twice : { "adorable", "oblong", "dismal", "dreary" })
    {
        int count = 0;
        for (const auto& word : presetNameAdjectives)
            count += word == twice ? 1 : 0;
        EXPECT_EQ (count, 2) << twice;
    }
    distinct = presetNameNouns;
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), 1000);

    // Every draw is two list entries; over many draws both ends of both lists come up.
    juce::Random random (1234);
    bool firstSeen = false, lastSeen = false;
    for (int k = 0; k < 20000; ++k)
    {
        const auto name = makeRandomPresetName (random);
        firstSeen = firstSeen || name.startsWith ("Electric ");
        lastSeen = lastSeen || name.endsWith (" Spade");
        // Every name joins two entries, so it must hold a space.
        ASSERT_TRUE (name.containsChar (' '));
    }
    EXPECT_TRUE (firstSeen);
    EXPECT_TRUE (lastSeen);
}

//==============================================================================
namespace
{
struct DeleteWindowTest : ::testing::Test
{
    // The host is 900 by 300, and each window fills it, so a parent of &host shows the window is
    // still open.
    DeleteWindowTest() { host.setSize (900, 300); }

    // An empty remove is the default. The events list records aboutToRemove and removed in the
    // order they fire.
    std::unique_ptr<qv_PresetManagerDeleteWindow> makeWindow (const juce::String& path, std::function<bool (const juce::File&)> remove = {})
    {
        qv_PresetManagerDeleteWindow::Actions actions;
        actions.remove = std::move (remove);
        actions.aboutToRemove = [this] { events.add ("about"); };
        actions.removed = [this] { events.add ("removed"); };
        auto window = std::make_unique<qv_PresetManagerDeleteWindow> (path, folder.root, std::move (actions));
        host.addAndMakeVisible (*window);
        window->setBounds (host.getLocalBounds());
        return window;
    }

    TempFolder folder;
    juce::Component host;
    juce::StringArray events;
};
} // namespace

TEST_F (DeleteWindowTest, namesThePresetOrTheFolderByItsPlaceInTheLibrary)
{
    const auto preset = folder.preset ("User/Warm Tape.qvpreset", "Warm Tape");
    folder.preset ("User/Old.Bank/a.qvpreset", "a");
    // The folder name "Old.Bank" keeps its dot, while a preset is named without its extension.
    EXPECT_EQ (makeWindow (preset.getFullPathName())->getQuestion(), "Delete the preset 'User/Warm Tape'?");
    EXPECT_EQ (makeWindow (folder.root.getChildFile ("User/Old.Bank").getFullPathName())->getQuestion(),
               "Delete the folder 'User/Old.Bank' and all its contents?");
}

TEST_F (DeleteWindowTest, doItDeletesThePresetOrTheWholeFolder)
{
    const auto preset = folder.preset ("User/Warm Tape.qvpreset", "Warm Tape");
    const auto kept = folder.preset ("Factory/Warm Tape.qvpreset", "Warm Tape");
    folder.preset ("User/Bank/Sub/a.qvpreset", "a");

    auto window = makeWindow (preset.getFullPathName());
    window->buttonClicked (&window->getButton (0));
    EXPECT_FALSE (preset.exists());
    EXPECT_TRUE (kept.existsAsFile());
    // aboutToRemove comes before removed. The same-named preset under Factory is untouched, since
    // only the chosen path is removed.
    EXPECT_EQ (events, juce::StringArray ({ "about", "removed" }));
    EXPECT_EQ (window->getParentComponent(), nullptr);

    events.clearQuick();
    auto folderWindow = makeWindow (folder.root.getChildFile ("User/Bank").getFullPathName());
    EXPECT_TRUE (JobSteps::confirmAndFinish (*folderWindow));
    EXPECT_FALSE (folder.root.getChildFile ("User/Bank").exists());
    // Deleting User/Bank removes its nested Sub folder as well, but leaves User itself.
    EXPECT_TRUE (folder.root.getChildFile ("User").isDirectory());

    // A path that has gone already counts as deleted.
    EXPECT_TRUE (makeWindow (preset.getFullPathName())->confirm());
}

TEST_F (DeleteWindowTest, refusesTheRootPlacesOutsideAndLinkedFolders)
{
    const auto outside = folder.root.getSiblingFile (folder.root.getFileName() + "-outside");
    outside.getChildFile ("x.qvpreset").create();
    // The guard deletes the outside folder even when an assertion ends the test early.
    const juce::ScopeGuard cleanUp { [&outside] { outside.deleteRecursively(); } };
    folder.preset ("User/a.qvpreset", "a");
    ASSERT_TRUE (outside.createSymbolicLink (folder.root.getChildFile ("Linked"), true));

    // The refused paths are: the root itself, the root with a trailing slash, a folder and a file
    // outside the library, a path climbing out through "..", a linked folder and a file through
    // it, a relative path, and an empty path.
    const juce::String refused[] = {
        folder.root.getFullPathName(),
        folder.root.getFullPathName() + "/",
        outside.getFullPathName(),
        outside.getChildFile ("x.qvpreset").getFullPathName(),
        folder.root.getFullPathName() + "/User/../../" + outside.getFileName() + "/x.qvpreset",
        folder.root.getChildFile ("Linked").getFullPathName(),
        folder.root.getChildFile ("Linked/x.qvpreset").getFullPathName(),
        "User/a.qvpreset",
        {},
    };
    for (const auto& path : refused)
    {
        SCOPED_TRACE (path.toStdString());
        int calls = 0;
        // remove would succeed, so zero calls shows each path is refused before any deletion is
        // tried.
        auto window = makeWindow (path, [&calls] (const juce::File&) { ++calls; return true; });
        EXPECT_FALSE (window->isTargetAccepted());
        EXPECT_FALSE (window->confirm());
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (window->getParentComponent(), &host);
    }
    EXPECT_TRUE (outside.getChildFile ("x.qvpreset").existsAsFile());
    EXPECT_TRUE (folder.root.getChildFile ("User/a.qvpreset").existsAsFile());
}

TEST_F (DeleteWindowTest, aFailedDeletionKeepsTheWindowAndCancelOnlyCloses)
{
    const auto preset = folder.preset ("User/Warm Tape.qvpreset", "Warm Tape");
    auto window = makeWindow (preset.getFullPathName(), [] (const juce::File&) { return false; });
    // A failing remove fires aboutToRemove but not removed, and the window stays open.
    window->buttonClicked (&window->getButton (0));
    EXPECT_EQ (window->getParentComponent(), &host);
    EXPECT_EQ (events, juce::StringArray ({ "about" }));
    EXPECT_TRUE (preset.existsAsFile());

    // Button 1 closes the window without removing anything.
    window->buttonClicked (&window->getButton (1));
    EXPECT_EQ (window->getParentComponent(), nullptr);
    EXPECT_TRUE (preset.existsAsFile());
}

namespace
{
// Rows of the area holding pixels brighter than the dialog's backdrop: the height of its text.
int textRows (const juce::Image& image, juce::Rectangle<int> area)
{
    // A row counts once however many of its pixels are above 0.35, so the result is the height of
    // the text, not its amount.
    int rows = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        bool any = false;
        for (int x = area.getX(); x < area.getRight() && ! any; ++x)
            any = image.getPixelAt (x, y).getBrightness() > 0.35f;
        rows += any ? 1 : 0;
    }
    return rows;
}
} // namespace

TEST (PresetWindowsLanguageTest, otherLanguagesDrawTheDialogTextsSmaller)
{
    TempFolder folder;
    const auto measure = [&folder] (const juce::String& language)
    {
        // Each window gets empty actions and is only drawn, never committed or confirmed.
        qv_PresetManagerSaveWindow save (folder.root, "Warm Tape", {});
        save.language = language;
        save.setBounds (0, 0, 1000, 400);
        const auto saveImage = save.createComponentSnapshot (save.getLocalBounds());
        // y0 is 400 / 2 - 100 = 100, so the help band spans y 160 to 190, at x 320 to 620.
        const int y0 = 400 / 2 - 100;
        // The help line at y0 + 6u, and the delete window's button captions.
        const int helpRows = textRows (saveImage, { 320, y0 + 60, 300, 30 });

        qv_PresetManagerDeleteWindow remove (folder.root.getChildFile ("x.qvpreset").getFullPathName(), folder.root, {});
        remove.language = language;
        remove.setBounds (0, 0, 1000, 400);
        const auto deleteImage = remove.createComponentSnapshot (remove.getLocalBounds());
        // Shrinking the button by 2 pixels on each side keeps its border out of the count.
        const auto caption = remove.getButton (1).getBounds().reduced (2);
        // The question band spans y 150 to 180, from 400 / 2 - 80 + 30, at x 380 to 620.
        const int questionRows = textRows (deleteImage, { 380, 400 / 2 - 80 + 30, 240, 30 });
        return std::tuple { helpRows, textRows (deleteImage, caption), questionRows };
    };
    const auto [englishHelp, englishCaption, englishQuestion] = measure ("en");
    // German is measured only for the help line and French for the caption and the question. The
    // French window is built twice, once for each value.
    const auto [germanHelp, frenchCaption, frenchQuestion] = std::tuple { std::get<0> (measure ("de")), std::get<1> (measure ("fr")), std::get<2> (measure ("fr")) };
    EXPECT_GT (englishHelp, germanHelp);
    EXPECT_GT (englishCaption, frenchCaption);
    EXPECT_EQ (englishQuestion, frenchQuestion); // the questions keep their size
    // More than 5 rows ensures that the equality above does not compare two empty bands.
    EXPECT_GT (frenchQuestion, 5);
}
