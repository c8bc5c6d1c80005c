#pragma once

#include "editor/GlowCache.h"
#include "editor/HexagonField.h"
#include "editor/LayerPainter.h"
#include "editor/SharedInterface.h"

#include <array>
#include <cstdint>
#include <functional>

// The level display behind every other control: 8 rows × 24 flat hexagons in perspective, one
// column per analyser band. The front row shows the newest levels; each update moves the rows
// one step back, so the field is a short history scrolling away from the viewer. A share of the
// cells that grows with Drive is warm; Feedback brightens the older rows. When no analyser frame
// has arrived for a few updates (no audio: before playback, after Stop) the field falls to empty.
class VellomarEyeCandy : public juce::Component
{
public:
    static constexpr int numRows = 8;
    static constexpr int numBands = ProcessorFace::numBands;
    using Bands = std::array<float, numBands>;
    using Grid = std::array<Bands, numRows>;
    // Where the band levels (dB) come from; by default the processor's analyser, under its lock.
    // Returns how many analyser frames have been published so far (0: none yet).
    using BandSource = std::function<std::uint64_t (Bands&)>;

    // seed: the thresholds' random source (0 for a random seed).
    explicit VellomarEyeCandy (SharedInterface& shared, juce::int64 seed = 0);
    ~VellomarEyeCandy() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One step of the animation: the editor's timer calls it every 33 ms.
    void updateLevels();

    void setBandSource (BandSource source) { bandSource = std::move (source); }

    // What lies beneath the field (the window's face and fixed controls). The display keeps it
    // painted in an image of its own, draws the cells over a copy and puts that on screen as
    // one opaque image; key describes what the painting depends on, and a new key paints it
    // again. Without one the display draws the cells alone, over whatever is beneath.
    using BackgroundPainter = std::function<void (juce::Graphics&)>;
    void setBackground (BackgroundPainter painter, std::function<LayerKey()> key);

    // Copies the kept background into all that g shows (in the parent's coordinates) when g
    // draws straight into a software image at whole pixels, and says whether it did: what
    // painting the background there would give, without drawing it again.
    bool copyBackground (juce::Graphics& g);

    // Draws the thresholds afresh from this seed, as the constructor does.
    void reseed (juce::int64 seed);

    const Bands& getLevels() const noexcept { return levels; }
    const Grid& getHistory() const noexcept { return history; }
    const Grid& getThresholds() const noexcept { return thresholds; }
    float getPhase() const noexcept { return phase; }
    const GlowCache& getGlowCache() const noexcept { return glowCache; }

    // Cells drawn warm at the current Drive.
    int warmCellCount() const noexcept;

    // What the cells (outlines included) and the glow cover at the current levels: each update
    // repaints this and the last update's area, not the whole component.
    juce::Rectangle<int> fieldArea() const;

    // The loudest band of the front row (the first of equal maxima) and its level.
    std::pair<int, float> peak() const noexcept;

    static constexpr float riseFactor = 0.5f;
    static constexpr float fallFactor = 0.365f;
    static constexpr float phaseStep = 0.045f;
    static constexpr float floorDb = -60.0f;
    // Updates (33 ms each) without a new frame after which the field falls to empty: a frame
    // comes every 46 ms at 44.1 kHz and every 93 ms at 22.05 kHz.
    static constexpr int staleAfterUpdates = 6;

private:
    SharedInterface& shared;
    float unit = 9.0f;
    float phase = 0.0f;
    Bands levels {};
    Grid history {};
    Grid thresholds {};
    juce::Random random;
    float drive = 0.0f;
    float feedback = 0.0f;
    BandSource bandSource;
    std::uint64_t lastFrameCount = 0;
    int updatesWithoutFrame = staleAfterUpdates;
    juce::Rectangle<int> lastFieldArea;

    BackgroundPainter backgroundPainter;
    std::function<LayerKey()> backgroundKey;
    juce::Image background, layer; // in physical pixels
    LayerKey layerKey {};
    float layerScale = 0.0f;
    PolygonCoverage coverage;

    // The loudest front cell's glow, taken once a paint from the masks kept for it.
    struct Glow
    {
        ShadowMask mask;
        juce::Colour colour;
    };
    GlowCache glowCache;
    Glow makeGlow (float scale);

    // One cell's shapes and colours, in physical pixels, as a frame paints them.
    struct CellShape
    {
        HexagonField::Corners points, outer, inner;
        juce::Rectangle<int> bounds; // the cell and its outline, inside the painted area
        juce::Colour fill, outline;  // fill transparent: the outline alone
    };
    std::array<CellShape, (size_t) (numRows * numBands)> shapes;

    // The field over its base inside area (physical pixels, scale per unit): the background
    // copied from backgroundToCopy (or, without one, cleared), then the cells and the glow.
    void paintField (LayerPainter& painter, juce::Rectangle<int> area, float scale, const Glow& glow, const juce::Image* backgroundToCopy);
    int makeShapes (juce::Rectangle<int> area, float scale);
    void prepareLayer (float scale);

    void drawThresholds();

    // A cell's drawn level: its history, or the idle wave where that is higher.
    float cellLevel (int row, int band) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (VellomarEyeCandy)
};
