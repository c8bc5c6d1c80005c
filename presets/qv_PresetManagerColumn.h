#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class qv_PresetManager;

// One column of the preset browser: the children of one node of the preset tree as a scrolling
// list. The column owns nothing of the tree; it reads the node's children every time it paints
// or reacts, and every rebuild of the tree makes new columns. This is the plain column; a richer
// one plugs in through the browser's column factory and overrides the virtual functions.
class qv_PresetManagerColumn : public juce::Component,
                               public juce::ListBoxModel,
                               public juce::DragAndDropTarget
{
public:
    qv_PresetManagerColumn (qv_PresetManager& owner, const juce::ValueTree& node, int index);
    ~qv_PresetManagerColumn() override;

    //==============================================================================
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails&) override {}

    //==============================================================================
    // The "name" of the selected row when it is a folder or the favourites row, else empty.
    virtual juce::String getSelectedRowName() const;

    // Selects the row (scrolling to it, not as a click) and hands it to the browser.
    void selectRowAndOpen (int row);

    juce::String getColumnPath() const;
    juce::ValueTree getRowNode (int row) const;

    float unit = 0.0f;
    qv_PresetManager* manager;
    juce::ValueTree folderNode;
    const int columnIndex;
    std::unique_ptr<juce::ListBox> listBox;

protected:
    std::unique_ptr<juce::Drawable> folderIcon, favouritesIcon, starFilledIcon, starOutlineIcon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManagerColumn)
};
