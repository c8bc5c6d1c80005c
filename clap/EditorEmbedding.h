/*
 * Declares the owner of the processor's editor for the CLAP gui extension: the editor is created
 * on demand and deleted by destroy or the destructor, and this object listens to the editor's size
 * changes. The logical and physical conversions are private, so each size passing through the
 * public calls is already physical.
 */
#pragma once

#include "clap/abi/Clap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace clapwrapper
{
/** The processor's editor inside the host's X11 window ("clap.gui": x11, embedded only).
    Sizes crossing to the host are physical pixels: the editor's size times the host's scale.
    Main thread only.
*/
class EditorEmbedding final : private juce::ComponentListener
{
public:
    EditorEmbedding (juce::AudioProcessor& processor, const clapabi::clap_host* host, const clapabi::clap_host_gui* hostGui);
    ~EditorEmbedding() override;

    static bool isApiSupported (const char* api, bool isFloating) noexcept;

    bool create();
    void destroy();
    bool exists() const noexcept { return editor != nullptr; }

    bool setScale (double newScale);
    bool getSize (std::uint32_t& width, std::uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clapabi::clap_gui_resize_hints& hints) const;
    bool adjustSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setSize (std::uint32_t width, std::uint32_t height);
    bool setParent (const clapabi::clap_window& window);
    bool show();
    bool hide();

    // Non-owning; null before create and after destroy.
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    juce::Rectangle<int> constrained (int logicalWidth, int logicalHeight) const;
    std::uint32_t toPhysical (int logical) const noexcept;
    int toLogical (std::uint32_t physical) const noexcept;

    juce::AudioProcessor& processor;
    const clapabi::clap_host* host;
    const clapabi::clap_host_gui* hostGui;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // The host's scale factor, 1.0 until setScale accepts another.
    double scale = 1.0;
    // True only while setSize applies a host-requested size.
    bool resizingForHost = false;
};
} // namespace clapwrapper
