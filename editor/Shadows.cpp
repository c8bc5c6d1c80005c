/*
 * Builds blurred single-channel shadow masks from paths and paints them in a colour. makeDropMask
 * and makeInnerMask render the path at the target's device pixel scale into a cleared mask. The
 * mask is sized to the shape plus whatever the blur can spread, then blurred through blur().
 * ShadowMask::draw turns the mask into an ARGB image tinted in the opaque colour and draws it
 * scaled back by 1/scale at its origin. Every path is gated on glowOn, and the drop and inner draw
 * calls simply build a mask and paint it at once.
 */
#include "editor/Shadows.h"

#include "editor/Blur.h"

#include <cmath>

namespace
{
// A clear mask over the given device pixels, at the scale they were taken at.
ShadowMask clearedMask (juce::Rectangle<int> pixels, float pixelScale)
{
    ShadowMask mask;
    mask.scale = pixelScale;
    // The origin is in user units: a mask whose pixels start at x = 30 with scale 2 has origin x
    // 15.
    mask.origin = pixels.getPosition().toFloat() / pixelScale;
    // The final true clears the image, so every pixel the path does not touch stays zero and casts
    // nothing.
    mask.image = juce::Image (juce::Image::SingleChannel, pixels.getWidth(), pixels.getHeight(), true);
    return mask;
}
} // namespace

void ShadowMask::draw (juce::Graphics& g, juce::Colour colour, juce::Point<int> offset) const
{
    // An empty mask or a fully transparent colour paints nothing and leaves any tinted cache as it
    // was.
    if (isEmpty() || colour.isTransparent())
        return;

    const auto opaque = colour.withAlpha (1.0f);
    // The cache is keyed on the opaque colour, so the same hue at a new alpha reuses the tinted
    // image; only a change of hue, or the first paint, retints.
    if (! tinted.isValid() || tintedColour != opaque)
    {
        tintedColour = opaque;
        tinted = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), false);
        const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData target (tinted, juce::Image::BitmapData::writeOnly);
        // Each output pixel starts as the opaque colour, and multiplyAlpha scales it by the mask
        // byte into premultiplied ARGB: a byte of 0 gives a clear pixel, 255 the full colour.
        juce::PixelARGB pixel (255, opaque.getRed(), opaque.getGreen(), opaque.getBlue());
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto* in = source.getLinePointer (y);
            auto* out = reinterpret_cast<juce::PixelARGB*> (target.getLinePointer (y));
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto p = pixel;
                // The mask's single channel is read at x times the pixel stride, not at x, so a
                // stride other than one byte is still handled.
                p.multiplyAlpha (in[x * source.pixelStride]);
                out[x] = p;
            }
        }
    }

    // An image is drawn with the current colour's alpha.
    g.setColour (colour);
    // Scaling by 1/scale turns mask pixels back into user units (a 100-pixel mask at scale 2
    // covers 50 units), and the translation places pixel (0, 0) at origin plus the offset.
    g.drawImageTransformed (tinted,
                            juce::AffineTransform::scale (1.0f / scale)
                                .translated (origin.x + (float) offset.x, origin.y + (float) offset.y),
                            false);
}

void Shadows::blur (juce::Image& mask, float radius) const
{
    // The counter moves only when Blur::apply reports a blur was run and a counter was given.
    if (Blur::apply (mask, radius) && blurs != nullptr)
        ++*blurs;
}

float Shadows::pixelScaleOf (juce::Graphics& g)
{
    // The floor of 0.01 keeps the later divisions by the scale finite; a NaN factor also ends at
    // 0.01 here.
    return juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

ShadowMask Shadows::makeDropMask (const juce::Path& path, int radius, int spread, float pixelScale) const
{
    if (! glowOn || path.isEmpty())
        return {};

    // The radius is in user units and becomes device pixels here; a negative radius counts as no
    // blur.
    const float blurRadius = (float) juce::jmax (0, radius) * pixelScale;
    const float grow = (float) juce::jmax (0, spread);
    const auto shape = path.getBounds().expanded (grow);
    // A shape with empty bounds, such as a straight line, gives no mask unless a spread will
    // stroke it into an area.
    if (shape.isEmpty() && grow <= 0.0f)
        return {};

    // Pixel-aligned bounds of the shape plus everything the blur carries out of it.
    const float margin = (float) Blur::reach (blurRadius) + 2.0f;
    // For example, bounds (10, 10, 20, 20) at scale 2 become (20, 20, 40, 40) in pixels, grow by
    // the margin on each side and round outward to whole pixels.
    const auto pixels = (shape * pixelScale).expanded (margin).getSmallestIntegerContainer();

    auto mask = clearedMask (pixels, pixelScale);
    {
        juce::Graphics mg (mask.image);
        // This maps user units to mask pixels: scale first, then subtract the mask's pixel
        // position so that the mask's corner is (0, 0).
        const auto toMask = juce::AffineTransform::scale (pixelScale).translated ((float) -pixels.getX(), (float) -pixels.getY());
        mg.setColour (juce::Colours::white);
        mg.fillPath (path, toMask);
        // A rounded stroke of width 2 × spread reaches spread units past the outline on every
        // side, which grows the shape by the spread.
        if (grow > 0.0f)
            mg.strokePath (path, juce::PathStrokeType (2.0f * grow, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), toMask);
    }
    blur (mask.image, blurRadius);
    return mask;
}

ShadowMask Shadows::makeInnerMask (const juce::Path& path, const ShadowStyle& style, float pixelScale) const
{
    if (! glowOn || path.isEmpty())
        return {};

    const float blurRadius = (float) juce::jmax (0, style.radius) * pixelScale;
    const auto shape = path.getBounds();
    // The offset's |x| + |y| is added so the mask still extends past the moved shape on every side
    // the offset shifts it towards.
    const float margin = (float) Blur::reach (blurRadius) + 2.0f
                         + (float) (std::abs (style.offset.x) + std::abs (style.offset.y)) * pixelScale;
    const auto pixels = (shape * pixelScale).expanded (margin).getSmallestIntegerContainer();

    auto mask = clearedMask (pixels, pixelScale);
    {
        // Everything but the moved shape casts the shadow; a spread shrinks the shape further.
        juce::Graphics mg (mask.image);
        // The offset is applied in user units before scaling, so it is baked into the mask, and
        // drawing it later needs no offset.
        const auto toMask = juce::AffineTransform::translation ((float) style.offset.x, (float) style.offset.y)
                                .scaled (pixelScale)
                                .translated ((float) -pixels.getX(), (float) -pixels.getY());
        juce::Path caster;
        caster.addRectangle (mask.image.getBounds().toFloat());
        juce::Path moved (path);
        moved.applyTransform (toMask);
        caster.addPath (moved);
        // With even-odd filling, the mask rectangle plus the moved path fills everything except
        // the moved shape, which is the inner shadow's caster.
        caster.setUsingNonZeroWinding (false);
        mg.setColour (juce::Colours::white);
        mg.fillPath (caster);
        // The moved path is already in mask pixels, so the spread is scaled here by hand; the
        // stroke fills inward past the shape's edge by the spread.
        if (style.spread > 0)
            mg.strokePath (moved, juce::PathStrokeType (2.0f * (float) style.spread * pixelScale));
    }
    blur (mask.image, blurRadius);
    return mask;
}

void Shadows::drawDropShadow (juce::Graphics& g, const juce::Path& path, const ShadowStyle& style) const
{
    if (! glowOn)
        return;

    // The drop mask is built without the offset, and the offset is applied only while it is drawn.
    makeDropMask (path, style.radius, style.spread, pixelScaleOf (g)).draw (g, style.colour, style.offset);
}

void Shadows::drawInnerShadow (juce::Graphics& g, const juce::Path& path, const ShadowStyle& style) const
{
    if (! glowOn)
        return;

    const auto mask = makeInnerMask (path, style, pixelScaleOf (g));
    // The clip to the path holds only until the saved state is restored at the end of this scope,
    // so the shadow shows only inside the shape.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (path);
    mask.draw (g, style.colour);
}
