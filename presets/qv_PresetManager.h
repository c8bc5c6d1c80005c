#pragma once

#include "plugin/qv_AudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <map>
#include <memory>

class qv_PresetManagerColumn;

// The preset browser: an overlay over the editor with an action strip on the left and up to four
// columns that show the preset folder one level per column. Behind the columns lies the preset
// library: the tree of the folder, the flat list of its preset files (the index the processor's
// current program uses), a cache of display names and the favourites. Message thread only.
class qv_PresetManager : public juce::Component,
                         public juce::DragAndDropContainer,
                         public juce::Button::Listener
{
public:
    struct PresetCacheEntry
    {
        juce::String displayName;
        int nodeType = 2;
    };

    enum NodeType
    {
        rootNode = 0,
        folderNode = 1,
        presetNode = 2,
        sampleNode = 3,
        favouritesNode = 4
    };

    static const juce::StringArray presetNodeTypes;
    static const juce::StringArray presetBrowserActions;
    static const juce::StringArray presetBrowserActionHelp;
    static constexpr int numActions = 9;
    static constexpr int maximumColumns = 4;
    static constexpr int fadeMs = 250;

    // Makes the column shown for a node at a column index; the browser owns what it returns.
    using ColumnFactory = std::function<std::unique_ptr<qv_PresetManagerColumn> (qv_PresetManager&, const juce::ValueTree&, int)>;

    // Builds the library and the first column. Without a factory the plain column is used.
    qv_PresetManager (qv_AudioProcessor& processor, const juce::File& presetRootFolder, ColumnFactory columnFactory = {});
    ~qv_PresetManager() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    void setFonts (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold);
    void showBrowser (bool show);
    void stepPreset (bool forward);
    juce::String getCurrentPresetPath() const;
    void revealCurrentPreset();
    void focusColumn (int columnIndex);

    // Row choice, loading and the state text.
    void browserItemSelected (const juce::ValueTree& node, int columnIndex);
    void openPresetFile (const juce::File& file);
    void applyStateText (const juce::String& text);
    juce::String getStateText() const;

    //==============================================================================
    // The library.
    void rescanPresets();
    static juce::ValueTree makeBrowserNode (const juce::String& name, const juce::String& path, int type, int index);
    void scanBrowserFolder (const juce::File& folder, juce::ValueTree parent, int depth);
    std::pair<juce::String, int> presetInfoOfFile (const juce::File& file) const;
    bool restorePresetCache();
    void savePresetCache();
    static int countPresetFiles (const juce::File& root);
    void loadFavourites();
    void pruneFavourites();
    void saveFavourites();
    void toggleFavourite (const juce::String& path);
    bool isFavourite (const juce::String& path) const;
    juce::ValueTree buildFavouritesNode();
    int findPresetIndex (const juce::String& fileName) const;

    //==============================================================================
    // Columns: count and element, each read under the column lock.
    int getNumColumns() const;
    qv_PresetManagerColumn* getColumn (int index) const;

    qv_AudioProcessor& processor;
    const juce::File rootFolder;
    juce::String snapshotState;
    juce::String snapshotPresetName;
    int snapshotPresetIndex = 0;
    bool isRevealing = false;

    juce::File favouritesFile;
    juce::StringArray favourites;
    juce::File presetCacheFile;
    std::map<juce::String, PresetCacheEntry> presetCache;
    int scanCounter = 0;
    juce::StringArray flatPresetList;

    juce::Typeface::Ptr regularTypeface, boldTypeface;
    float unit = 9.0f;

    const juce::Colour blackColour, darkColour, lightColour, greyColour, blueColour, tealColour;

    juce::Rectangle<float> area;
    juce::ValueTree presetTree;
    juce::String selectedPath;

private:
    void removeColumnsRightOf (int columnIndex);
    void addColumn (const juce::ValueTree& node, int columnIndex);
    void fade (float alpha);
    void paintActionFace (juce::Graphics&, int action) const;
    void repaintTopLevel();

    ColumnFactory columnFactory;
    juce::CriticalSection columnLock;
    juce::OwnedArray<qv_PresetManagerColumn> columns;
    std::array<std::unique_ptr<juce::TextButton>, numActions> actionButtons;
    std::unique_ptr<juce::Drawable> copyIcon, pasteIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qv_PresetManager)
};
