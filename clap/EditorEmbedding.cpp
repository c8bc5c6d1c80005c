/*
 * Puts the processor's editor into the host's window and answers the host's size questions. create
 * builds the editor once and listens to it, setParent parents it to the given X11 window, and
 * destroy takes it down in reverse order. Every size crossing to the host passes through
 * toPhysical or toLogical with the scale from setScale. Host-requested sizes first pass the
 * editor's constrainer. Resizes the editor makes itself go to the host as request_resize, except
 * while setSize is applying one the host asked for.
 */
#include "clap/EditorEmbedding.h"

#include <cmath>
#include <cstring>

namespace clapwrapper
{
EditorEmbedding::EditorEmbedding (juce::AudioProcessor& p, const clapabi::clap_host* h, const clapabi::clap_host_gui* g)
    : processor (p), host (h), hostGui (g)
{
}

EditorEmbedding::~EditorEmbedding()
{
    destroy();
}

bool EditorEmbedding::isApiSupported (const char* api, bool isFloating) noexcept
{
    // A null api, any api other than X11, or a floating window is refused.
    return api != nullptr && std::strcmp (api, clapabi::windowApiX11) == 0 && ! isFloating;
}

bool EditorEmbedding::create()
{
    // Fails when an editor already exists, so a second create needs a destroy first. Also fails
    // when the processor has no editor.
    if (editor != nullptr || ! processor.hasEditor())
        return false;

    editor.reset (processor.createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    editor->setOpaque (true);
    editor->addComponentListener (this);
    return true;
}

void EditorEmbedding::destroy()
{
    if (editor == nullptr)
        return;

    // Listening stops first, so hiding and removing the window cannot send a request_resize.
    editor->removeComponentListener (this);
    editor->setVisible (false);
    editor->removeFromDesktop();
    // JUCE asserts unless the processor hears of the deletion first.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

bool EditorEmbedding::setScale (double newScale)
{
    // Accepted scales lie in (0, 16]. NaN, infinity, zero and negatives fail and leave the old
    // scale in place.
    if (! std::isfinite (newScale) || newScale <= 0.0 || newScale > 16.0)
        return false;

    scale = newScale;

    if (editor != nullptr)
        editor->setScaleFactor ((float) scale);

    return true;
}

std::uint32_t EditorEmbedding::toPhysical (int logical) const noexcept
{
    // Example: logical 400 at scale 1.5 gives 600. The result is never below 1, even for an empty
    // editor.
    return (std::uint32_t) juce::jmax (1, juce::roundToInt (logical * scale));
}

int EditorEmbedding::toLogical (std::uint32_t physical) const noexcept
{
    // Example: physical 601 at scale 1.5 gives 400.67, rounded to 401. The result is never below
    // 1, so a zero from the host becomes 1.
    return juce::jmax (1, juce::roundToInt ((double) physical / scale));
}

bool EditorEmbedding::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    width = toPhysical (editor->getWidth());
    height = toPhysical (editor->getHeight());
    return true;
}

bool EditorEmbedding::canResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool EditorEmbedding::getResizeHints (clapabi::clap_gui_resize_hints& hints) const
{
    if (editor == nullptr)
        return false;

    const auto resizable = editor->isResizable();
    hints.can_resize_horizontally = resizable;
    hints.can_resize_vertically = resizable;
    hints.preserve_aspect_ratio = false;
    hints.aspect_ratio_width = 0;
    hints.aspect_ratio_height = 0;

    if (auto* constrainer = editor->getConstrainer())
    {
        const auto ratio = constrainer->getFixedAspectRatio();

        if (ratio > 0.0)
        {
            hints.preserve_aspect_ratio = true;
            // CLAP takes an integer ratio, so it is expressed over 1000: 16/9, about 1.7778,
            // becomes 1778:1000.
            hints.aspect_ratio_width = (std::uint32_t) std::lround (ratio * 1000.0);
            hints.aspect_ratio_height = 1000;
        }
    }

    return true;
}

juce::Rectangle<int> EditorEmbedding::constrained (int logicalWidth, int logicalHeight) const
{
    // Callers check that editor exists first. The position is kept and only the size changes;
    // checkBounds stretches from the bottom-right corner within a 32768-square limit.
    juce::Rectangle<int> bounds (editor->getX(), editor->getY(), logicalWidth, logicalHeight);

    if (auto* constrainer = editor->getConstrainer())
        constrainer->checkBounds (bounds, editor->getBounds(), { 0, 0, 1 << 15, 1 << 15 }, false, false, true, true);

    return bounds;
}

bool EditorEmbedding::adjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr || ! editor->isResizable())
        return false;

    const auto bounds = constrained (toLogical (width), toLogical (height));
    width = toPhysical (bounds.getWidth());
    height = toPhysical (bounds.getHeight());
    return true;
}

bool EditorEmbedding::setSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;

    // A fixed-size editor accepts only its current physical size and changes nothing.
    if (! editor->isResizable())
        return width == toPhysical (editor->getWidth()) && height == toPhysical (editor->getHeight());

    const auto bounds = constrained (toLogical (width), toLogical (height));
    // Marks this resize as the host's own, so componentMovedOrResized does not ask for it back;
    // the setter restores the flag when it leaves scope.
    const juce::ScopedValueSetter<bool> forHost (resizingForHost, true);
    editor->setSize (bounds.getWidth(), bounds.getHeight());
    return true;
}

bool EditorEmbedding::setParent (const clapabi::clap_window& window)
{
    if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, clapabi::windowApiX11) != 0 || window.x11 == 0)
        return false;

    editor->setVisible (true);
    // The X11 window id is passed as the native parent. Success is judged by whether the editor
    // actually got onto the desktop.
    editor->addToDesktop (0, reinterpret_cast<void*> (window.x11));
    return editor->isOnDesktop();
}

bool EditorEmbedding::show()
{
    if (editor == nullptr)
        return false;

    editor->setVisible (true);
    return true;
}

bool EditorEmbedding::hide()
{
    if (editor == nullptr)
        return false;

    editor->setVisible (false);
    return true;
}

void EditorEmbedding::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The editor resized itself (its corner, its own layout): ask the host to follow.
    if (wasResized && ! resizingForHost && hostGui != nullptr && hostGui->request_resize != nullptr && editor != nullptr)
        hostGui->request_resize (host, toPhysical (editor->getWidth()), toPhysical (editor->getHeight()));
}
} // namespace clapwrapper
