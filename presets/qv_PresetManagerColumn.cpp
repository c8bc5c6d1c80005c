/*
 * Shows the children of one preset-tree node as a list box, with the column as both the list's
 * model and a drop target, and paints each row by its node type: folder, favourites, preset or
 * sample. A chosen row goes to the manager through browserItemSelected; rowJustChosen keeps the
 * selection change and the click that follows it from both doing so. A press records its row's
 * path, a drag past the threshold carries that path as its description, and a drop asks the
 * manager to move that entry into a folder. Favourite toggles and moves start rescans that replace
 * the columns, so work done after them goes through the manager and a column index, not through
 * this object.
 */
#include "presets/qv_PresetManagerColumn.h"

#include "presets/BrowserPalette.h"
#include "presets/PresetIcons.h"
#include "presets/qv_PresetManager.h"

namespace
{
// The browser's palette under the names its painting uses.
const juce::Colour& lightColour = browserPalette::light;
const juce::Colour& greyColour = browserPalette::grey;
const juce::Colour& tealColour = browserPalette::teal;
const juce::Colour& blueColour = browserPalette::blue;
} // namespace

qv_PresetManagerColumn::qv_PresetManagerColumn (qv_PresetManager& owner, const juce::ValueTree& node, int index)
    : manager (&owner), folderNode (node), columnIndex (index)
{
    const auto& icons = owner.getColumnIcons();
    folderIcon = PresetIcons::copyOf (icons.folder.get());
    favouritesIcon = PresetIcons::copyOf (icons.favourites.get());
    starFilledIcon = PresetIcons::copyOf (icons.starFilled.get());
    starOutlineIcon = PresetIcons::copyOf (icons.starOutline.get());

    listBox = std::make_unique<juce::ListBox>();
    addAndMakeVisible (*listBox);
    // With the column as the model, the list asks getNumRows and paintListBoxItem, which read
    // folderNode afresh on each call.
    listBox->setModel (this);
    listBox->setMultipleSelectionEnabled (false);
    listBox->setColour (juce::ListBox::textColourId, lightColour);
    // A fully transparent background, so only the rows' own painting shows.
    listBox->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    listBox->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, greyColour.withAlpha ((juce::uint8) 0x80));

    // Presses and drags on the rows reach this column after the rows have handled them.
    listBox->addMouseListener (this, true);

    // The waveform of sample rows: every column draws its own pattern.
    sampleImage = std::make_unique<juce::Image> (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (*sampleImage);
        g.setColour (lightColour.withAlpha ((juce::uint8) 0x99));
        juce::Random random;
        for (int k = 0; k < 10; ++k)
        {
            const float b = 10.0f + 50.0f * random.nextFloat();
            // Each of the ten bars is 4 px wide and b tall, where b lies between 10 and 60,
            // centred on y = 50. For example, k = 3 with b = 30 fills x 28..32 and y 35..65. The
            // bars span x -2..92 of the 200 px image.
            g.fillRoundedRectangle ((float) (10 * k - 2), 50.0f - 0.5f * b, 4.0f, b, 2.0f);
        }
    }
}

qv_PresetManagerColumn::~qv_PresetManagerColumn()
{
    // The list box is destroyed after this body runs, so it is unhooked here first and cannot call
    // back into a column that is going away.
    listBox->removeMouseListener (this);
    listBox->setModel (nullptr);
}

//==============================================================================
void qv_PresetManagerColumn::resized()
{
    // The row height is 2.5 units and never below 1 px, so the default unit of 0 still gives a
    // valid height. For example, unit 8 gives 20 px rows and a 4 px scrollbar.
    listBox->setRowHeight (juce::jmax (1, (int) (2.5f * unit)));
    listBox->setBounds (getLocalBounds());
    listBox->getViewport()->setScrollBarThickness ((int) (0.5f * unit));
}

juce::ValueTree qv_PresetManagerColumn::getRowNode (int row) const
{
    // A row outside the children, including -1, yields an invalid tree.
    return folderNode.isValid() ? folderNode.getChild (row) : juce::ValueTree();
}

int qv_PresetManagerColumn::nodeTypeOf (int row) const
{
    // The type is the node type's position in presetNodeTypes. A type not in that list, such as
    // that of an invalid tree, gives -1 and matches no node kind.
    return qv_PresetManager::presetNodeTypes.indexOf (getRowNode (row).getType().toString());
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
    const auto type = nodeTypeOf (row);
    // Root and unknown rows fall into neither group: they get no icon, no star and the preset text
    // indent.
    const bool isFolderRow = type == qv_PresetManager::folderNode || type == qv_PresetManager::favouritesNode;
    const bool isPresetRow = type == qv_PresetManager::presetNode || type == qv_PresetManager::sampleNode;

    g.setColour ((isFolderRow ? tealColour : blueColour).withAlpha ((juce::uint8) 0x80));
    if (selected)
        g.fillRoundedRectangle (0.0f, 0.25f * u, w, juce::jmax (0.0f, h - 0.5f * u), 0.25f * h);

    // Only folder rows get the hover outline, matching itemDropped, which takes a folder row under
    // the pointer as the move's target.
    if (dropHover && row == dropHoverRow && type == qv_PresetManager::folderNode)
    {
        g.setColour (tealColour);
        g.drawRoundedRectangle (1.0f, 0.5f, w - 2.0f, h - 1.0f, 0.25f * h, 2.0f);
        g.setColour ((isFolderRow ? tealColour : blueColour).withAlpha ((juce::uint8) 0x80));
    }

    const juce::Rectangle<float> iconArea (u, 0.5f * u, juce::jmax (0.0f, w - u), juce::jmax (0.0f, h - u));
    const auto placement = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid;
    // Folder and favourites rows draw their icon at the left, dimmed to 0.75 unless selected.
    // Sample rows draw the waveform at the right edge instead, and preset rows draw neither.
    if (auto* icon = type == qv_PresetManager::favouritesNode ? favouritesIcon.get()
                   : type == qv_PresetManager::folderNode     ? folderIcon.get() : nullptr)
        icon->drawWithin (g, iconArea, placement, selected ? 1.0f : 0.75f);
    else if (type == qv_PresetManager::sampleNode && sampleImage != nullptr)
        g.drawImageWithin (*sampleImage, 0, 0, width, height, juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);

    const auto path = node.getProperty ("path").toString();
    // Only preset and sample rows with a path get a star, 1.5u square and 2u from the right edge.
    // For example, with w = 200 and u = 8 it covers x 184..196, inside the last 24 px that
    // isFavouriteStarHit counts.
    if (isPresetRow && path.isNotEmpty())
    {
        const bool favourite = manager->isFavourite (path);
        if (auto* star = favourite ? starFilledIcon.get() : starOutlineIcon.get())
            star->drawWithin (g, { w - 2.0f * u, 0.5f * h - 0.75f * u, 1.5f * u, 1.5f * u }, juce::RectanglePlacement::centred,
                              favourite ? (selected ? 1.0f : 0.75f) : (selected ? 0.5f : 0.3f));
    }

    const auto face = selected ? manager->boldTypeface : manager->regularTypeface;
    // The default font stands in when the manager has no typeface for this state.
    g.setFont ((face != nullptr ? juce::Font (face) : juce::Font()).withHeight (1.4f * u));
    g.setColour (selected ? lightColour : greyColour);
    // Folder rows start their text past the icon. Preset rows start at u and stop at w - 2u, where
    // the star begins.
    const float x0 = isFolderRow ? 3.25f * u : u;
    g.drawText (node.getProperty ("name").toString(), juce::Rectangle<float> (x0, 0.0f, juce::jmax (0.0f, w - 3.0f * u), h),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void qv_PresetManagerColumn::selectedRowsChanged (int lastRowSelected)
{
    // A deselection arrives as -1 and is ignored, as is any row past the end.
    if (! juce::isPositiveAndBelow (lastRowSelected, getNumRows()))
        return;

    rowJustChosen = lastRowSelected;
    // The browser may rebuild the columns to the right of this one, never this one.
    manager->browserItemSelected (getRowNode (lastRowSelected), columnIndex);
    // The whole window is repainted, not only this column.
    if (auto* top = getTopLevelComponent())
        top->repaint();
}

bool qv_PresetManagerColumn::isFavouriteStarHit (int row, const juce::MouseEvent& e, int rowWidth) const
{
    const auto type = nodeTypeOf (row);
    if (type != qv_PresetManager::presetNode && type != qv_PresetManager::sampleNode)
        return false;
    // For example, with a row width of 200 and unit 8, any x from 176 on counts as a star hit.
    return (float) e.x >= (float) rowWidth - 3.0f * unit;
}

void qv_PresetManagerColumn::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    // The press that selected this row has already handed it over through the selection
    // change; handing it over again would load the preset twice.
    const bool alreadyHandedOver = row == rowJustChosen;
    rowJustChosen = -1;

    const auto path = getRowNode (row).getProperty ("path").toString();
    // A row without a path has nothing to mark, so a click in its star zone falls through to the
    // ordinary hand-over.
    if (isFavouriteStarHit (row, e, listBox->getVisibleRowWidth()) && path.isNotEmpty())
    {
        toggleFavouriteOfRow (row);  // the rescan it starts replaces this column when it ends
        return;
    }

    // Clicking a row that was already selected makes no selection change, so this is the only
    // place it is handed over.
    if (! alreadyHandedOver)
        selectedRowsChanged (row);
    rowJustChosen = -1;
}

void qv_PresetManagerColumn::toggleFavouriteOfRow (int row)
{
    // Everything needed after the rebuild is taken now: the rebuild deletes this column.
    auto* owner = manager;
    const int index = columnIndex;
    const auto node = getRowNode (row);
    const auto path = node.getProperty ("path").toString();
    const auto name = node.getProperty ("name").toString();
    // The selected names are taken before the toggle, so the same path can be selected again in
    // the new columns.
    const auto names = owner->getSelectedNames();

    owner->toggleFavourite (path);
    // The callback captures only the manager and plain values, never this column, which the rescan
    // deletes.
    owner->rescanPresets ([owner, index, name, names]
    {
        owner->resized();
        owner->selectByNames (names);

        // The row is chosen again as it was; the preset it names is loaded already.
        if (auto* column = owner->getColumn (index))
        {
            // The row is found by its name among the new column's children, and the first match
            // wins. If no row has that name, nothing is selected.
            for (int r = 0; r < column->getNumRows(); ++r)
            {
                if (column->getRowNode (r).getProperty ("name").toString() == name)
                {
                    // The flag is raised only around this one call and lowered straight after, so
                    // later selections are not affected.
                    owner->isRevealing = true;
                    column->selectRowAndOpen (r);
                    owner->isRevealing = false;
                    break;
                }
            }
        }
    });
    // The star shows at once; the rows follow when the rescan ends.
    listBox->repaintRow (row);
}

void qv_PresetManagerColumn::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;
    const auto type = nodeTypeOf (row);
    // A double-click on any row that is not a folder or favourites row closes the browser. Folder
    // rows only open, through the click.
    if (type != qv_PresetManager::folderNode && type != qv_PresetManager::favouritesNode)
        manager->fadeOut();
}

juce::String qv_PresetManagerColumn::getSelectedRowName() const
{
    // With nothing selected the row is -1, whose invalid node matches no folder type, so the
    // result is empty.
    const auto row = listBox->getSelectedRow();
    const auto type = nodeTypeOf (row);
    if (type == qv_PresetManager::folderNode || type == qv_PresetManager::favouritesNode)
        return getRowNode (row).getProperty ("name").toString();
    return {};
}

void qv_PresetManagerColumn::selectRowAndOpen (int row)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;
    // A change of selection reaches selectedRowsChanged by itself; a row already selected is
    // handed over here, so the browser hears of it once either way.
    const bool wasSelected = listBox->isRowSelected (row);
    // The row is scrolled into view and every other row is deselected.
    listBox->selectRow (row, false, true);
    if (wasSelected)
        selectedRowsChanged (row);
}

juce::String qv_PresetManagerColumn::getColumnPath() const
{
    // This is empty when the node has no "path" property.
    return folderNode.getProperty ("path").toString();
}

//==============================================================================
bool qv_PresetManagerColumn::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Any key held with Shift, Ctrl or Alt is left for other handlers.
    const bool plain = ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown());
    if (! plain)
        return false;

    // In column 0 the left key is not consumed: it falls through to the final return false.
    if (key.getKeyCode() == juce::KeyPress::leftKey && columnIndex > 0)
    {
        listBox->deselectAllRows();
        manager->focusColumn (columnIndex - 1);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::rightKey)
    {
        // The right key moves focus into the next column and selects its first row, which that
        // column then hands to the manager. With no column to the right, the key is passed on.
        auto* next = manager->getColumn (columnIndex + 1);
        if (next == nullptr)
            return false;
        next->listBox->grabKeyboardFocus();
        next->listBox->selectRow (0, false, true);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        manager->fadeOut();
        return true;
    }
    return false;
}

//==============================================================================
void qv_PresetManagerColumn::mouseDown (const juce::MouseEvent& e)
{
    // Each press forgets the previous one, so a stale path cannot start a drag.
    dragStarted = false;
    dragPath = {};
    pressedRow = -1;
    rowJustChosen = -1;

    // The event may come from a row component, so its position is converted into the list box's
    // coordinates before the row is looked up.
    const auto p = e.getEventRelativeTo (listBox.get()).getPosition();
    const int row = listBox->getRowContainingPosition (p.x, p.y);
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    const auto type = nodeTypeOf (row);
    const auto path = getRowNode (row).getProperty ("path").toString();
    // Favourites rows, the root row and rows without a path leave dragPath empty, which keeps
    // mouseDrag from starting.
    if (type != qv_PresetManager::favouritesNode && type != qv_PresetManager::rootNode && path.isNotEmpty())
    {
        pressedRow = row;
        dragPath = path;
    }
}

juce::Image qv_PresetManagerColumn::makeDragImage (int row, float scale) const
{
    // For example, a 300 px column with 20 px rows at scale 2 gives a 400 × 40 image, since the
    // width is capped at 200.
    const int width = juce::jmin (getWidth(), maximumDragImageWidth);
    const int height = listBox->getRowHeight();
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) width * scale)),
                       juce::jmax (1, juce::roundToInt ((float) height * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.beginTransparencyLayer (0.7f);
    if (juce::isPositiveAndBelow (row, folderNode.getNumChildren()))
        const_cast<qv_PresetManagerColumn*> (this)->paintListBoxItem (row, g, width, height, true);
    g.endTransparencyLayer();
    return image;
}

void qv_PresetManagerColumn::mouseDrag (const juce::MouseEvent& e)
{
    // One drag per press at most. For example, a pointer 7 px from where the press began starts
    // nothing, while 8 px starts the drag.
    if (dragStarted || dragPath.isEmpty() || e.getDistanceFromDragStart() < dragThreshold)
        return;

    dragStarted = true;
    // The display's scale factor sizes the image so that it is drawn at the screen's own
    // resolution.
    const auto scale = (float) juce::Component::getApproximateScaleFactorForComponent (this);
    beginDrag (dragPath, makeDragImage (pressedRow, scale), scale, e);
}

void qv_PresetManagerColumn::beginDrag (const juce::String& description, const juce::Image& image, float scale, const juce::MouseEvent& e)
{
    // The image is centred on the pointer. Nothing is offered to other applications: a drag that
    // leaves the window carries nothing out.
    manager->startDragging (description, this, juce::ScaledImage (image, scale), true, nullptr, &e.source);
}

//==============================================================================
int qv_PresetManagerColumn::getRowAtPoint (const SourceDetails& details) const
{
    const auto p = listBox->getLocalPoint (this, details.localPosition);
    const int row = listBox->getRowContainingPosition (p.x, p.y);
    // A point below the last row, or on a column with an invalid node, gives -1.
    return juce::isPositiveAndBelow (row, folderNode.isValid() ? folderNode.getNumChildren() : 0) ? row : -1;
}

bool qv_PresetManagerColumn::isInterestedInDragSource (const SourceDetails& details)
{
    auto* source = dynamic_cast<qv_PresetManagerColumn*> (details.sourceComponent.get());
    // The drag must come from a column of the same manager and carry a string. Drags from other
    // browsers or other components are refused.
    return source != nullptr && source->manager == manager && details.description.isString();
}

void qv_PresetManagerColumn::itemDragEnter (const SourceDetails& details)
{
    dropHover = true;
    dropHoverRow = getRowAtPoint (details);
    // Both the list box (for the row outline) and the column (for the frame in paintOverChildren)
    // are repainted.
    listBox->repaint();
    repaint();
}

void qv_PresetManagerColumn::itemDragMove (const SourceDetails& details)
{
    const int row = getRowAtPoint (details);
    // The list box is repainted only when the row under the pointer changes, not on every move.
    if (row != dropHoverRow)
    {
        dropHoverRow = row;
        listBox->repaint();
    }
}

void qv_PresetManagerColumn::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    dropHoverRow = -1;
    listBox->repaint();
    repaint();
}

void qv_PresetManagerColumn::paintOverChildren (juce::Graphics& g)
{
    if (! dropHover)
        return;
    g.setColour (tealColour.withAlpha ((juce::uint8) 0x66));
    // This frame marks the whole column as the drop zone while a drag hovers over it.
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 0.5f * unit, 2.0f);
}

void qv_PresetManagerColumn::itemDropped (const SourceDetails& details)
{
    dropHover = false;
    const int row = getRowAtPoint (details);

    const auto source = details.description.isString() ? details.description.toString() : juce::String();
    // The description must name an existing entry by absolute path. Otherwise only the hover marks
    // are cleared.
    if (! isInterestedInDragSource (details) || ! juce::File::isAbsolutePath (source) || ! juce::File (source).exists())
    {
        dropHoverRow = -1;
        listBox->repaint();
        repaint();
        return;
    }

    juce::String target;
    if (row >= 0 && nodeTypeOf (row) == qv_PresetManager::folderNode)
        target = getRowNode (row).getProperty ("path").toString();
    // The target is the folder row under the pointer, or else this column's own folder. For
    // example, a drop on a preset row in the column for /lib/Bass targets /lib/Bass.
    if (! (juce::File::isAbsolutePath (target) && juce::File (target).isDirectory()) && getColumnPath().isNotEmpty())
        target = getColumnPath();

    dropHoverRow = -1;
    listBox->repaint();
    repaint();

    if (! juce::File::isAbsolutePath (target) || ! juce::File (target).isDirectory())
        return;
    // Dropping an entry into the folder that already holds it does nothing. For example,
    // /lib/Bass/a dropped on /lib/Bass is ignored, and the paths are compared ignoring case.
    if (juce::File (source).getParentDirectory().getFullPathName().equalsIgnoreCase (target))
        return;
    manager->moveBrowserItem (source, target);  // the rescan it starts replaces this column when it ends
}
