#pragma once

#include "editor/EditorFixture.h"

// Keyboard focus needs a window on screen: puts the host on the desktop when there is a display;
// whether it shows. The test takes it off the desktop again.
inline bool showOnDesktop (juce::Component& host)
{
    if (! EditorFixture::hasDisplay())
        return false;
    EditorFixture::ignoreXErrors();
    host.addToDesktop (0);
    host.setVisible (true);
    return host.isShowing();
}
