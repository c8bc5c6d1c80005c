// The preset bar's star and the browser's columns: a star set or cleared in the bar shows in the
// browser's Favorites row and column at once, and changes neither the current preset nor the
// open folders.
#include "presets/PresetBarFixture.h"
#include "presets/JobSteps.h"
#include "presets/qv_PresetManagerColumn.h"

namespace
{
struct PresetBarFavouritesTest : PresetBarFixture
{
    void clickStar() { click (bar->getFavouriteButton()); }

    // The names of the rows of column k.
    juce::StringArray rows (int k) const
    {
        juce::StringArray names;
        if (auto* column = browser->getColumn (k))
            for (int r = 0; r < column->getNumRows(); ++r)
                names.add (column->getRowNode (r).getProperty ("name").toString());
        return names;
    }

    void chooseRow (int k, const juce::String& name)
    {
        auto* column = browser->getColumn (k);
        ASSERT_NE (column, nullptr);
        const int r = rows (k).indexOf (name);
        ASSERT_GE (r, 0) << name;
        column->selectRowAndOpen (r);
    }
};
} // namespace

TEST_F (PresetBarFavouritesTest, theBarsStarShowsInTheFavoritesRowAndColumnAtOnce)
{
    ASSERT_FALSE (rows (0).contains ("Favorites"));
    const auto current = browser->getCurrentPresetPath();
    ASSERT_TRUE (current.endsWith ("User/Default.qvpreset"));
    const int program = processor->currentProgram;

    // The user had the Favorites-less library open at the User folder, the Default row chosen.
    chooseRow (0, "User");
    chooseRow (1, "Default");
    ASSERT_EQ (processor->getCurrentPresetName(), "Default");

    clickStar();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (rows (0)[0], "Favorites");
    EXPECT_EQ (processor->currentProgram, program);
    EXPECT_EQ (browser->getCurrentPresetPath(), current);
    // The open folder and the chosen row are as they were.
    EXPECT_TRUE (rows (1).contains ("Default"));
    ASSERT_NE (browser->getColumn (1), nullptr);
    EXPECT_EQ (browser->getColumn (1)->listBox->getSelectedRow(), rows (1).indexOf ("Default"));
    EXPECT_EQ (browser->selectedPath, current);

    chooseRow (0, "Favorites");
    EXPECT_EQ (rows (1), juce::StringArray ("Default"));

    // Cleared with the Favorites column open: the row and its column go.
    clickStar();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_FALSE (rows (0).contains ("Favorites"));
    EXPECT_EQ (browser->getNumColumns(), 1);
    EXPECT_EQ (processor->currentProgram, program);
}

TEST_F (PresetBarFavouritesTest, theStarKeepsTheCurrentPresetWhenItsNameIsNotItsFileName)
{
    // A pasted state takes its own name and leaves the index: the rebuild after the star must
    // not go looking for the preset by that name.
    processor->currentProgram = 3;
    const auto starred = browser->getCurrentPresetPath();
    processor->setCurrentPresetName ("Pasted From Elsewhere");

    clickStar();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (processor->currentProgram, 3);
    EXPECT_TRUE (browser->isFavourite (starred));
    EXPECT_EQ (rows (0)[0], "Favorites");

    clickStar();
    ASSERT_TRUE (JobSteps::finishRescans (*browser));
    EXPECT_EQ (processor->currentProgram, 3);
    EXPECT_FALSE (browser->isFavourite (starred));
}
