/*
 * Picks each tip, and switches the look to dark when the hovered component is `darkArea` or inside
 * it.
 */
#include "editor/HoverTooltipWindow.h"

#include "editor/SharedInterface.h"

HoverTooltipWindow::HoverTooltipWindow (SharedInterface& shared, int delayMs)
    : juce::TooltipWindow (nullptr, delayMs), look (shared)
{
    setLookAndFeel (&look);
}

HoverTooltipWindow::~HoverTooltipWindow()
{
    hideTip();
    setLookAndFeel (nullptr);
}

juce::String HoverTooltipWindow::getTipFor (juce::Component& c)
{
    // No tip while any mouse button is held.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};

    auto* client = dynamic_cast<juce::TooltipClient*> (&c);
    if (client == nullptr || c.isCurrentlyBlockedByAnotherModalComponent())
        return {};

    const bool overDark = darkArea != nullptr && (darkArea.getComponent() == &c || darkArea->isParentOf (&c));
    // The window repaints only when the shade flips, not on every query.
    if (overDark != look.isDark())
    {
        look.setDark (overDark);
        repaint();
    }
    return client->getTooltip();
}
