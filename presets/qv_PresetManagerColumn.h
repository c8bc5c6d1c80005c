#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class qv_PresetManager;

// One column of the preset browser: the children of one node of the preset tree as a scrolling
// list, with icons, favourite stars, keys, and drag and drop of rows between columns. The column
// owns nothing of the tree; it reads the node's children every time it paints or reacts, and
// every rebuild of the tree makes new columns, so nothing of a column is used after a call that
// may rebuild the tree. Message thread only.
class qv_PresetManagerColumn : public juce::Component,
                               public juce::ListBoxModel,
                               public juce::DragAndDropTarget
{
public:
    qv_PresetManagerColumn (qv_PresetManager& owner, const juce::ValueTree& node, int index);
    ~qv_PresetManagerColumn() override;

    // The pointer has to travel this far, rounded to whole pixels, before a press becomes a drag.
    static constexpr int dragThreshold = 8;
    static constexpr int maximumDragImageWidth = 200;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // Only rows dragged out of this browser's own columns are taken.
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==============================================================================
    // The "name" of the selected row when it is a folder or the favourites row, else empty.
    virtual juce::String getSelectedRowName() const;

    // The row under the drag's pointer, -1 when it lies on no row.
    int getRowAtPoint (const SourceDetails&) const;

    // True when the event lies in the star's zone (the last 3u) of a preset or sample row.
    bool isFavouriteStarHit (int row, const juce::MouseEvent&, int rowWidth) const;

    // Selects the row (scrolling to it, not as a click) and hands it to the browser.
    void selectRowAndOpen (int row);

    juce::String getColumnPath() const;
    juce::ValueTree getRowNode (int row) const;

    // The image a drag of the row carries: the row painted selected at 0.7 opacity.
    juce::Image makeDragImage (int row, float scale) const;

    float unit = 0.0f;
    qv_PresetManager* manager;
    juce::ValueTree folderNode;
    const int columnIndex;
    std::unique_ptr<juce::ListBox> listBox;
    bool dropHover = false;
    int dropHoverRow = -1;
    bool dragStarted = false;
    int pressedRow = -1;
    juce::String dragPath;

protected:
    // Hands the drag to the browser's drag-and-drop container.
    virtual void beginDrag (const juce::String& description, const juce::Image& image, float scale, const juce::MouseEvent& e);

    std::unique_ptr<juce::Drawable> folderIcon, favouritesIcon, starFilledIcon, starOutlineIcon;
    std::unique_ptr<juce::Image> sampleImage;

private:
    int nodeTypeOf (int row) const;
    void toggleFavouriteOfRow (int row);

    // The row a selection change has just handed to the browser, so that the click which made
    // the change does not hand it over (and load it) a second time.
    int rowJustChosen = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerColumn)
};
