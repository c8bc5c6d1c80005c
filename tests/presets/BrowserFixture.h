#pragma once

#include "presets/FakeProcessor.h"

#include "presets/JobSteps.h"
#include "presets/qv_PresetManager.h"
#include "presets/qv_PresetManagerColumn.h"

// A browser over a fresh preset folder and a fake processor, inside a 900 x 300 host. Fixtures
// write their presets first, then open the browser.
struct BrowserFixture : ::testing::Test
{
    ~BrowserFixture() override
    {
        processor.removeListener (&notifications);
        browser.reset();
    }

    // Points the processor at the folder, counts its notifications from here on, and opens the
    // browser: visible in the host or not, filling it or left for the test to size.
    void openBrowser (bool shown, bool fillHost, qv_PresetManager::ColumnFactory columns = {})
    {
        processor.setPresetFolder (folder.root);
        processor.addListener (&notifications);
        columnFactory = std::move (columns);
        showInHost = shown;
        fillsHost = fillHost;
        makeBrowser();
    }

    // A new browser over the folder as it is now.
    void makeBrowser()
    {
        browser.reset();
        browser = JobSteps::openScanned (processor, folder.root, columnFactory);
        host.setSize (900, 300);
        if (showInHost)
            host.addAndMakeVisible (*browser);
        else
            host.addChildComponent (*browser);
        if (fillsHost)
            browser->setBounds (host.getLocalBounds());
    }

    void click (int action) { browser->buttonClicked (dynamic_cast<juce::Button*> (browser->findChildWithID (juce::String (action)))); }

    // Chooses the row of that name in column k, as a selection change does.
    void choose (int k, const juce::String& name)
    {
        auto* column = browser->getColumn (k);
        ASSERT_NE (column, nullptr) << k;
        for (int r = 0; r < column->getNumRows(); ++r)
            if (column->getRowNode (r).getProperty ("name").toString() == name)
                return column->selectRowAndOpen (r);
        FAIL() << name << " not in column " << k;
    }

    TempFolder folder;
    FakeProcessor processor;
    NotificationCounter notifications;
    juce::Component host;
    std::unique_ptr<qv_PresetManager> browser;

private:
    qv_PresetManager::ColumnFactory columnFactory;
    bool showInHost = false, fillsHost = false;
};
