#pragma once

#include <juce_core/juce_core.h>

// ctest runs tests in parallel processes: every folder name is unique, not merely unused.
#include <cstdlib>

// Points HOME and XDG_DATA_HOME at a fresh temporary folder for the lifetime of the object, so
// a processor built inside never touches the real home.
class TempHome
{
public:
    TempHome()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("vellomar-test-home-" + juce::Uuid().toString()))
    {
        root.createDirectory();
        saveVariable ("HOME", oldHome, hadHome);
        saveVariable ("XDG_DATA_HOME", oldData, hadData);
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", dataHome().getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        restoreVariable ("HOME", oldHome, hadHome);
        restoreVariable ("XDG_DATA_HOME", oldData, hadData);
        root.deleteRecursively();
    }

    juce::File home() const { return root; }
    juce::File dataHome() const { return root.getChildFile ("data"); }
    juce::File presetRoot() const { return dataHome().getChildFile ("Quorvane/Vellomar/Presets"); }

private:
    static void saveVariable (const char* name, juce::String& value, bool& had)
    {
        const char* v = std::getenv (name);
        had = v != nullptr;
        value = had ? juce::String (v) : juce::String();
    }

    static void restoreVariable (const char* name, const juce::String& value, bool had)
    {
        if (had)
            setenv (name, value.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    juce::File root;
    juce::String oldHome, oldData;
    bool hadHome = false, hadData = false;
};
