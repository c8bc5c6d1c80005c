#include "presets/qv_PresetManagerColumn.h"

#include "presets/PresetIcons.h"
#include "presets/qv_PresetManager.h"

qv_PresetManagerColumn::qv_PresetManagerColumn (qv_PresetManager& owner, const juce::ValueTree& node, int index)
    : manager (&owner), folderNode (node), columnIndex (index)
{
    folderIcon = PresetIcons::create (PresetIcons::Icon::folder);
    favouritesIcon = PresetIcons::create (PresetIcons::Icon::favourites);
    starFilledIcon = PresetIcons::create (PresetIcons::Icon::starFilled);
    starOutlineIcon = PresetIcons::create (PresetIcons::Icon::starOutline);

    listBox = std::make_unique<juce::ListBox>();
    addAndMakeVisible (*listBox);
    listBox->setModel (this);
    listBox->setMultipleSelectionEnabled (false);
    listBox->setColour (juce::ListBox::textColourId, juce::Colour (0xffdddddd));
    listBox->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    listBox->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffaaaaaa).withAlpha ((juce::uint8) 0x80));
}

qv_PresetManagerColumn::~qv_PresetManagerColumn()
{
    listBox->setModel (nullptr);
}

void qv_PresetManagerColumn::resized()
{
    listBox->setRowHeight (juce::jmax (1, (int) (2.5f * unit)));
    listBox->setBounds (getLocalBounds());
    listBox->getViewport()->setScrollBarThickness ((int) (0.5f * unit));
}

juce::ValueTree qv_PresetManagerColumn::getRowNode (int row) const
{
    return folderNode.isValid() ? folderNode.getChild (row) : juce::ValueTree();
}

int qv_PresetManagerColumn::getNumRows()
{
    return folderNode.isValid() ? folderNode.getNumChildren() : 0;
}

void qv_PresetManagerColumn::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto node = getRowNode (row);
    if (! node.isValid())
        return;

    const auto u = unit;
    const auto w = (float) width, h = (float) height;
    const auto type = qv_PresetManager::presetNodeTypes.indexOf (node.getType().toString());
    const bool isFolderRow = type == qv_PresetManager::folderNode || type == qv_PresetManager::favouritesNode;
    const bool isPresetRow = type == qv_PresetManager::presetNode || type == qv_PresetManager::sampleNode;

    g.setColour (juce::Colour (isFolderRow ? 0xff50d2d7 : 0xff0094d8).withAlpha ((juce::uint8) 0x80));
    if (selected)
        g.fillRoundedRectangle (0.0f, 0.25f * u, w, juce::jmax (0.0f, h - 0.5f * u), 0.25f * h);

    const juce::Rectangle<float> iconArea (u, 0.5f * u, juce::jmax (0.0f, w - u), juce::jmax (0.0f, h - u));
    const auto placement = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid;
    if (auto* icon = type == qv_PresetManager::favouritesNode ? favouritesIcon.get()
                   : type == qv_PresetManager::folderNode     ? folderIcon.get() : nullptr)
        icon->drawWithin (g, iconArea, placement, selected ? 1.0f : 0.75f);

    const auto path = node.getProperty ("path").toString();
    if (isPresetRow && path.isNotEmpty())
    {
        const bool favourite = manager->isFavourite (path);
        if (auto* star = favourite ? starFilledIcon.get() : starOutlineIcon.get())
            star->drawWithin (g, { w - 2.0f * u, 0.5f * h - 0.75f * u, 1.5f * u, 1.5f * u }, juce::RectanglePlacement::centred,
                              favourite ? (selected ? 1.0f : 0.75f) : (selected ? 0.5f : 0.3f));
    }

    const auto face = selected ? manager->boldTypeface : manager->regularTypeface;
    g.setFont ((face != nullptr ? juce::Font (face) : juce::Font()).withHeight (1.4f * u));
    g.setColour (juce::Colour (selected ? 0xffdddddd : 0xffaaaaaa));
    const float x0 = isFolderRow ? 3.25f * u : u;
    g.drawText (node.getProperty ("name").toString(), juce::Rectangle<float> (x0, 0.0f, juce::jmax (0.0f, w - 3.0f * u), h),
                juce::Justification::centredLeft, true);
}

void qv_PresetManagerColumn::selectedRowsChanged (int lastRowSelected)
{
    if (! juce::isPositiveAndBelow (lastRowSelected, getNumRows()))
        return;

    // The browser may rebuild the columns to the right of this one, never this one.
    manager->browserItemSelected (getRowNode (lastRowSelected), columnIndex);
    if (auto* top = getTopLevelComponent())
        top->repaint();
}

juce::String qv_PresetManagerColumn::getSelectedRowName() const
{
    const auto node = getRowNode (listBox->getSelectedRow());
    const auto type = qv_PresetManager::presetNodeTypes.indexOf (node.getType().toString());
    if (type == qv_PresetManager::folderNode || type == qv_PresetManager::favouritesNode)
        return node.getProperty ("name").toString();
    return {};
}

void qv_PresetManagerColumn::selectRowAndOpen (int row)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;
    // A change of selection reaches selectedRowsChanged by itself; a row already selected is
    // handed over here, so the browser hears of it once either way.
    const bool wasSelected = listBox->isRowSelected (row);
    listBox->selectRow (row, false, true);
    if (wasSelected)
        selectedRowsChanged (row);
}

juce::String qv_PresetManagerColumn::getColumnPath() const
{
    return folderNode.getProperty ("path").toString();
}
