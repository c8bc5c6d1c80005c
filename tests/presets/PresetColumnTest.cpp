// The browser's columns: rows, icons and stars, clicks, keys, drags and drops.
#include "presets/BrowserFixture.h"
#include "presets/JobSteps.h"

#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

#include "presets/DesktopHost.h"
#undef KeyPress // X11's, from the fixture

namespace
{
// A column that records the drags it would start instead of starting them (a drag needs a real
// pointer held down).
struct RecordingColumn : qv_PresetManagerColumn
{
    using qv_PresetManagerColumn::qv_PresetManagerColumn;
    void beginDrag (const juce::String& description, const juce::Image& image, float, const juce::MouseEvent&) override
    {
        drags.add (description);
        lastImage = image;
    }
    juce::StringArray drags;
    juce::Image lastImage;
};

juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::Point<float> down,
                             juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, position != down };
}

struct PresetColumnTest : BrowserFixture
{
    PresetColumnTest()
    {
        folder.preset ("Factory/00 - Zero.qvpreset", "00 - Zero", 0.0);
        folder.preset ("Factory/01 - One.qvpreset", "01 - One", 1.0);
        folder.preset ("User/Deep/Deeper/two down.qvpreset", "two down", 2.0);
        folder.preset ("User/Lead.qvpreset", "Lead", 3.0);
        folder.preset ("User/Pads/Warm.qvpreset", "Warm", 4.0);
        folder.preset ("Top.qvpreset", "Top", 5.0);
        folder.preset ("Another.qvpreset", "Another", 6.0);
        openBrowser (true, true, [] (qv_PresetManager& owner, const juce::ValueTree& node, int index)
                     { return std::make_unique<RecordingColumn> (owner, node, index); });
    }

    bool showOnDesktop() { return ::showOnDesktop (host); }

    ~PresetColumnTest() override
    {
        if (host.isOnDesktop())
            host.removeFromDesktop();
        browser.reset();
    }

    RecordingColumn& column (int k)
    {
        auto* c = dynamic_cast<RecordingColumn*> (browser->getColumn (k));
        EXPECT_NE (c, nullptr) << k;
        return *c;
    }

    int rowNamed (int k, const juce::String& name)
    {
        auto& c = column (k);
        for (int r = 0; r < c.getNumRows(); ++r)
            if (c.getRowNode (r).getProperty ("name").toString() == name)
                return r;
        ADD_FAILURE() << name << " not in column " << k;
        return -1;
    }

    void choose (int k, const juce::String& name) { column (k).selectRowAndOpen (rowNamed (k, name)); }

    // The list's own component of a row (the list makes them for visible rows only).
    static juce::Component* rowComponentOf (qv_PresetManagerColumn& c, int row)
    {
        c.listBox->updateContent();
        auto* content = c.listBox->getViewport()->getViewedComponent();
        const auto y = row * c.listBox->getRowHeight() + c.listBox->getRowHeight() / 2;
        for (auto* child : content->getChildren())
            if (child->getBounds().contains (5, y))
                return child;
        return nullptr;
    }

    // A press and release on a row as JUCE delivers it: the row handles the press, then the
    // column hears of it as a listener, then the row handles the release.
    void clickRow (int k, int row, float x = 5.0f)
    {
        auto& c = column (k);
        auto* rowComponent = rowComponentOf (c, row);
        ASSERT_NE (rowComponent, nullptr);
        const juce::Point<float> p (x, 5.0f);
        const auto e = mouseEvent (*rowComponent, p, p);
        juce::Component::SafePointer<juce::Component> alive (rowComponent);
        rowComponent->mouseDown (e);
        if (alive == nullptr)
            return;
        c.mouseDown (e);
        rowComponent->mouseUp (e.withNewPosition (p));
    }

    juce::DragAndDropTarget::SourceDetails drop (qv_PresetManagerColumn& target, int row, juce::Component* source, const juce::var& description)
    {
        const auto y = row < 0 ? target.getHeight() - 2 : row * target.listBox->getRowHeight() + 3;
        return { description, source, { 10, y } };
    }
};
} // namespace

TEST_F (PresetColumnTest, aClickOnAnUnselectedRowLoadsOnceAndOnASelectedRowAgain)
{
    choose (0, "Factory");
    const int zero = rowNamed (1, "00 - Zero"), one = rowNamed (1, "01 - One");
    const struct { int row; int loads; double drive; } clicks[] = { { one, 1, 1.0 }, { one, 1, 1.0 }, { zero, 1, 0.0 } };
    for (const auto& c : clicks)
    {
        const int loads = processor.loads, notified = notifications.count;
        clickRow (1, c.row);
        EXPECT_EQ (processor.loads - loads, c.loads) << c.row;
        EXPECT_EQ (notifications.count - notified, c.loads) << c.row;
        EXPECT_EQ (processor.drive, c.drive) << c.row;
        EXPECT_EQ (processor.currentProgram, browser->flatPresetList.indexOf (folder.root.getChildFile ("Factory").getChildFile (c.drive == 0.0 ? "00 - Zero.qvpreset" : "01 - One.qvpreset").getFullPathName()));
    }

    // Arrows move the selection and load each preset they land on; a click after them loads again.
    if (! showOnDesktop())
        GTEST_SKIP() << "keyboard focus needs a display";
    auto& list = *column (1).listBox;
    list.grabKeyboardFocus();
    const int loads = processor.loads;
    list.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (processor.loads, loads + 1);
    clickRow (1, list.getSelectedRow());
    EXPECT_EQ (processor.loads, loads + 2);
}

TEST_F (PresetColumnTest, theStarZoneTogglesTheFavouriteAndKeepsTheRowChosen)
{
    choose (0, "User");
    auto& c = column (1);
    const int lead = rowNamed (1, "Lead"), pads = rowNamed (1, "Pads");
    const int w = c.listBox->getVisibleRowWidth();
    const auto u = c.unit;
    auto* rowComponent = rowComponentOf (c, lead);
    ASSERT_NE (rowComponent, nullptr);
    const struct { int row; float x; bool hit; } cases[] = {
        { lead, (float) w - 3.0f * u - 1.0f, false }, { lead, std::ceil ((float) w - 3.0f * u), true }, { lead, (float) w - 1.0f, true },
        { pads, (float) w - 1.0f, false }, { 99, (float) w - 1.0f, false },
    };
    for (const auto& hc : cases)
    {
        const juce::Point<float> p (hc.x, 5.0f);
        EXPECT_EQ (c.isFavouriteStarHit (hc.row, mouseEvent (*rowComponent, p, p), w), hc.hit) << hc.row << " at " << hc.x;
    }

    // A click on the star of an unselected preset: loaded once, made a favourite, still chosen.
    const auto leadPath = folder.root.getChildFile ("User/Lead.qvpreset").getFullPathName();
    const int loads = processor.loads;
    clickRow (1, lead, (float) w - 1.0f);
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_TRUE (browser->isFavourite (leadPath));
    EXPECT_EQ (processor.loads, loads + 1);
    ASSERT_EQ (browser->getNumColumns(), 2);
    EXPECT_EQ (column (0).getSelectedRowName(), "User");
    EXPECT_EQ (column (1).listBox->getSelectedRow(), rowNamed (1, "Lead"));
    EXPECT_EQ (column (0).getRowNode (0).getType().toString(), "Favorites");

    // Unfavouriting the last favourite from inside the Favorites column leaves column 0 alone.
    choose (0, "Favorites");
    ASSERT_EQ (browser->getNumColumns(), 2);
    clickRow (1, 0, (float) column (1).listBox->getVisibleRowWidth() - 1.0f);
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_FALSE (browser->isFavourite (leadPath));
    EXPECT_EQ (browser->getNumColumns(), 1);
}

TEST_F (PresetColumnTest, rowsDrawTheirIconsStarsAndCaptions)
{
    browser->toggleFavourite (folder.root.getChildFile ("Top.qvpreset").getFullPathName());
    juce::ValueTree node ("Folder");
    // No captions here, so only the icons and stars ink the rows.
    auto child = [&node] (const char* type, const char*, const juce::String& path)
    { node.appendChild (juce::ValueTree (type, { { "name", "" }, { "path", path }, { "index", -1 } }), nullptr); };
    child ("Favorites", "Favorites", {});
    child ("Folder", "Drums", folder.root.getChildFile ("User").getFullPathName());
    child ("Preset", "Top", folder.root.getChildFile ("Top.qvpreset").getFullPathName());
    child ("Preset", "Lead", folder.root.getChildFile ("User/Lead.qvpreset").getFullPathName());
    child ("Sample", "Loop", folder.root.getChildFile ("User/Loop.qvpreset").getFullPathName());
    qv_PresetManagerColumn c (*browser, node, 1);
    c.unit = 9.0f;
    c.setBounds (0, 0, 200, 200);

    auto render = [&c] (int row, bool selected)
    {
        juce::Image image (juce::Image::ARGB, 200, 22, true);
        juce::Graphics g (image);
        c.paintListBoxItem (row, g, 200, 22, selected);
        return image;
    };
    // Gold (the favourites icon and the stars) and white-ish ink, looked for in a strip.
    auto count = [] (const juce::Image& image, int x0, int x1, std::function<bool (juce::Colour)> test)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                n += test (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    };
    auto gold = [] (juce::Colour p) { return p.getAlpha() > 60 && p.getRed() > 150 && p.getGreen() > 120 && p.getBlue() < 90; };
    auto ink = [] (juce::Colour p) { return p.getAlpha() > 60 && p.getRed() > 120 && std::abs (p.getRed() - p.getBlue()) < 40; };

    const struct { int row; bool goldLeft, inkIconLeft, goldStar, inkRight; } cases[] = {
        { 0, true, false, false, false },   // Favorites: gold star icon at the left
        { 1, false, true, false, false },   // Folder: white outline at the left
        { 2, false, false, true, false },   // a favourite preset: filled star
        { 3, false, false, true, false },   // not a favourite: outlined star, fainter
        { 4, false, false, true, false },   // sample: star, and the waveform at the right
    };
    for (const auto& rc : cases)
    {
        const auto image = render (rc.row, true);
        EXPECT_EQ (count (image, 9, 27, gold) > 5, rc.goldLeft) << rc.row;
        EXPECT_EQ (count (image, 9, 27, ink) > 5, rc.inkIconLeft) << rc.row;
        EXPECT_EQ (count (image, 182, 196, gold) > 3, rc.goldStar) << rc.row;
    }
    EXPECT_GT (count (render (2, false), 182, 196, gold), count (render (3, false), 182, 196, gold));

    // The caption: light and bold when chosen, grey otherwise; folders start after their icon.
    auto brightest = [] (const juce::Image& image, int x0, int x1)
    {
        float b = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                if (image.getPixelAt (x, y).getAlpha() == 255)
                    b = juce::jmax (b, image.getPixelAt (x, y).getBrightness());
        return b;
    };
    node.getChild (3).setProperty ("name", "Lead", nullptr);
    node.getChild (1).setProperty ("name", "Drums", nullptr);
    EXPECT_GT (brightest (render (3, true), 9, 60), brightest (render (3, false), 9, 60) + 0.1f);
    EXPECT_GT (count (render (3, false), 9, 27, ink), 5);
    EXPECT_EQ (count (render (1, false), 27, 29, ink), 0);
    EXPECT_GT (count (render (1, false), 29, 80, ink), 5);

    // A row out of range paints nothing.
    const auto empty = render (17, true);
    EXPECT_EQ (count (empty, 0, 200, [] (juce::Colour p) { return p.getAlpha() > 0; }), 0);
}

TEST_F (PresetColumnTest, aPressBecomesADragAtEightRoundedPixelsExceptOnFavourites)
{
    browser->toggleFavourite (folder.root.getChildFile ("Top.qvpreset").getFullPathName());
    browser->rescanPresets();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    browser->resized();
    auto& c = column (0);
    const int rowHeight = c.listBox->getRowHeight();
    const struct { const char* name; float distance; bool drags; } cases[] = {
        { "User", 7.0f, false }, { "User", 7.5f, true }, { "Top", 10.0f, true }, { "Favorites", 30.0f, false },
    };
    for (const auto& dc : cases)
    {
        auto& col = column (0);
        const int row = rowNamed (0, dc.name);
        const juce::Point<float> down (20.0f, (float) (row * rowHeight) + 4.0f);
        col.drags.clear();
        col.mouseDown (mouseEvent (col, down, down));
        col.mouseDrag (mouseEvent (col, { down.x + 0.8f * dc.distance, down.y + 0.6f * dc.distance }, down));
        col.mouseDrag (mouseEvent (col, down + juce::Point<float> (dc.distance, 0.0f), down));
        ASSERT_EQ (col.drags.size(), dc.drags ? 1 : 0) << dc.name << " " << dc.distance;
        if (dc.drags)
        {
            EXPECT_EQ (col.drags[0], col.getRowNode (row).getProperty ("path").toString());
            EXPECT_EQ (col.lastImage.getWidth(), juce::jmin (col.getWidth(), 200));
            EXPECT_EQ (col.lastImage.getHeight(), rowHeight);
        }
    }

    // A wide column's drag image is 200 pixels wide.
    column (0).setSize (350, 200);
    EXPECT_EQ (column (0).makeDragImage (0, 1.0f).getWidth(), 200);
    EXPECT_EQ (column (0).makeDragImage (0, 2.0f).getWidth(), 400);
}

TEST_F (PresetColumnTest, dropsMoveOnlyFromOurOwnColumnsIntoOtherFolders)
{
    choose (0, "User");
    auto& c0 = column (0);
    auto& c1 = column (1);
    const auto top = folder.root.getChildFile ("Top.qvpreset");
    const auto lead = folder.root.getChildFile ("User/Lead.qvpreset");

    // Hover marks follow the pointer and clear on exit.
    c0.itemDragEnter (drop (c0, rowNamed (0, "Factory"), &c1, lead.getFullPathName()));
    EXPECT_TRUE (c0.dropHover);
    EXPECT_EQ (c0.dropHoverRow, rowNamed (0, "Factory"));
    c0.itemDragMove (drop (c0, -1, &c1, lead.getFullPathName()));
    EXPECT_EQ (c0.dropHoverRow, -1);
    c0.itemDragExit (drop (c0, -1, &c1, lead.getFullPathName()));
    EXPECT_FALSE (c0.dropHover);

    // Foreign sources are not taken, nor descriptions that are not text.
    juce::Component stranger;
    EXPECT_FALSE (c0.isInterestedInDragSource (drop (c0, 0, &stranger, top.getFullPathName())));
    EXPECT_FALSE (c0.isInterestedInDragSource (drop (c0, 0, &c1, 7)));
    EXPECT_TRUE (c0.isInterestedInDragSource (drop (c0, 0, &c1, top.getFullPathName())));
    c0.itemDropped (drop (c0, rowNamed (0, "Factory"), &stranger, top.getFullPathName()));
    EXPECT_TRUE (top.existsAsFile());

    // A preset of column 0 on a preset row of column 1 lands in column 1's folder.
    const int notified = notifications.count;
    c1.itemDropped (drop (c1, rowNamed (1, "Lead"), &c0, top.getFullPathName()));
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_FALSE (top.exists());
    EXPECT_TRUE (folder.root.getChildFile ("User/Top.qvpreset").existsAsFile());
    EXPECT_EQ (notifications.count, notified + 1);
    // The rebuild made new columns and chose User again.
    ASSERT_EQ (browser->getNumColumns(), 2);
    EXPECT_EQ (column (0).getSelectedRowName(), "User");

    // A preset of column 1 on a preset row of column 0 does nothing; on its own folder neither.
    auto& d0 = column (0);
    auto& d1 = column (1);
    const auto rootPreset = rowNamed (0, "Another");
    ASSERT_EQ (d0.getRowNode (rootPreset).getType().toString(), "Preset");
    d0.itemDropped (drop (d0, rootPreset, &d1, lead.getFullPathName()));
    EXPECT_TRUE (lead.existsAsFile());
    d1.itemDropped (drop (d1, -1, &d1, lead.getFullPathName()));
    EXPECT_TRUE (lead.existsAsFile());

    // Onto a folder row: moved into it.
    column (1).itemDropped (drop (column (1), rowNamed (1, "Pads"), &column (1), lead.getFullPathName()));
    EXPECT_TRUE (folder.root.getChildFile ("User/Pads/Lead.qvpreset").existsAsFile());
}

TEST_F (PresetColumnTest, keysMoveBetweenColumnsAndReturnFadesOut)
{
    if (! showOnDesktop())
        GTEST_SKIP() << "keyboard focus needs a display";
    choose (0, "User");
    auto& c0 = column (0);
    const struct { int column; juce::KeyPress key; bool consumed; } cases[] = {
        { 0, juce::KeyPress (juce::KeyPress::leftKey), false },
        { 0, juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0), false },
        { 0, juce::KeyPress ('a'), false },
        { 0, juce::KeyPress (juce::KeyPress::escapeKey), false },  // the browser's own key
        { 0, juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0), false },
    };
    for (const auto& kc : cases)
        EXPECT_EQ (column (kc.column).keyPressed (kc.key), kc.consumed);

    // Right: into the next column, its first row chosen (a folder opens its own column).
    EXPECT_TRUE (c0.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    ASSERT_EQ (browser->getNumColumns(), 3);
    EXPECT_EQ (column (1).listBox->getSelectedRow(), 0);
    EXPECT_EQ (column (1).getSelectedRowName(), "Deep");
    EXPECT_FALSE (column (2).keyPressed (juce::KeyPress (juce::KeyPress::rightKey)) && browser->getNumColumns() < 4);

    // Left: back out, the row of the column left behind deselected.
    EXPECT_TRUE (column (1).keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (column (1).listBox->getNumSelectedRows(), 0);

    // Return fades the browser out.
    EXPECT_TRUE (column (0).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true);
    EXPECT_FALSE (browser->isVisible());

    // A double click fades it out from a preset row, not from a folder row.
    const juce::Point<float> p (5.0f, 5.0f);
    for (const auto& [name, fades] : { std::pair<const char*, bool> { "User", false }, { "Top", true } })
    {
        browser->setAlpha (1.0f);
        browser->setVisible (true);
        column (0).listBoxItemDoubleClicked (rowNamed (0, name), mouseEvent (column (0), p, p));
        juce::Desktop::getInstance().getAnimator().cancelAnimation (browser.get(), true);
        EXPECT_EQ (browser->isVisible(), ! fades) << name;
    }
}

TEST_F (PresetColumnTest, cancelRestoresTheSnapshotOnce)
{
    processor.setCurrentPresetName ("Top");
    processor.drive = 5.0;
    browser->rescanPresets();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    browser->showBrowser (true);
    const int program = processor.currentProgram;
    choose (0, "Factory");
    choose (1, "01 - One");
    EXPECT_EQ (processor.drive, 1.0);

    const int loads = processor.loads;
    browser->buttonClicked (dynamic_cast<juce::Button*> (browser->findChildWithID ("7")));
    EXPECT_EQ (processor.loads, loads + 1);
    EXPECT_EQ (processor.drive, 5.0);
    EXPECT_EQ (processor.getCurrentPresetName(), "Top");
    EXPECT_EQ (processor.currentProgram, program);
}
