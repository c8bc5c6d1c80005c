/*
 * Paints directly into the pixels of a locked image, following the per-component formulas of
 * JUCE's PixelARGB blends: row copies, clears, solid fills of polygon coverage, premultiplied
 * image draws (optionally guided by ImageRuns), and tinted mask draws. A LayerPainter keeps the
 * bitmap locked read-write for its lifetime. bounds is the image in painter coordinates, offset by
 * −origin, and each operation clips its area to it before touching a pixel. Where SSE2 is
 * available, the pixel loops work four 4-byte pixels at a time, and a scalar loop through
 * PixelARGB finishes the remainder or does the whole run.
 */
#include "editor/LayerPainter.h"

#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// PixelARGB::blend (colour) over a run of pixels, four at a time where it can: per component
// colour + (pixel × (256 − colour's alpha) >> 8), saturated at 255.
void blendLine (juce::PixelARGB* dest, juce::PixelARGB colour, int width) noexcept
{
#if defined (__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // With colour alpha 128 the inverse is 128, so a destination component of 200 becomes 100 plus
    // the colour's component.
    const __m128i inverse = _mm_set1_epi16 ((short) (256 - colour.getAlpha()));
    // The colour is repeated in all four 32-bit lanes and then widened, so one register gives two
    // pixels' components in 16-bit lanes, which serves both the low and the high half.
    const __m128i source = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colour.getNativeARGB()), zero);
    for (; width >= 4; width -= 4, dest += 4)
    {
        const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest));
        // The largest product, 255 × 256 = 65280, still fits in an unsigned 16-bit lane, and the
        // logical shift reads it as unsigned; _mm_packus_epi16 then clamps each sum to 255.
        const __m128i lo = _mm_add_epi16 (_mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), inverse), 8), source);
        const __m128i hi = _mm_add_epi16 (_mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), inverse), 8), source);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest), _mm_packus_epi16 (lo, hi));
    }
#endif
    // Handles the fewer than four pixels left over, or the whole run without SSE2.
    for (; width > 0; --width)
        (dest++)->blend (colour);
}

// PixelARGB::blend (pixel) of a run of premultiplied pixels over another: per component
// source + (dest × (256 − source's alpha) >> 8), saturated at 255.
void blendPixels (juce::PixelARGB* dest, const juce::PixelARGB* source, int width) noexcept
{
#if defined (__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16 (256);
    const auto blendHalf = [&] (__m128i source16, __m128i dest16)
    {
        // Copies 16-bit lane 3 of each pixel, which holds alpha in the native byte order, across
        // that pixel's four lanes, so every component is scaled by its own pixel's alpha.
        const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (source16, 0xff), 0xff);
        return _mm_add_epi16 (source16, _mm_srli_epi16 (_mm_mullo_epi16 (dest16, _mm_sub_epi16 (full, alpha)), 8));
    };
    for (; width >= 4; width -= 4, dest += 4, source += 4)
    {
        const __m128i s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source));
        const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest));
        const __m128i lo = blendHalf (_mm_unpacklo_epi8 (s, zero), _mm_unpacklo_epi8 (d, zero));
        const __m128i hi = blendHalf (_mm_unpackhi_epi8 (s, zero), _mm_unpackhi_epi8 (d, zero));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest), _mm_packus_epi16 (lo, hi));
    }
#endif
    for (; width > 0; --width)
        (dest++)->blend (*source++);
}

void replaceLine (juce::PixelARGB* dest, juce::PixelARGB colour, int width) noexcept
{
    for (; width > 0; --width)
        (dest++)->set (colour);
}

// PixelARGB::blend (colour, extra) for a premultiplied colour, given as its even and odd bytes,
// and extra from 1 to 256 (256: the colour itself). A premultiplied colour's components never
// exceed its alpha, so no sum passes 255 and JUCE's saturation of each sum is left out.
inline void blendPremultiplied (juce::PixelARGB& dest, juce::uint32 even, juce::uint32 odd, juce::uint32 extra) noexcept
{
    // The even word holds red and blue and the odd word holds alpha and green, each in a 16-bit
    // field, so one multiply scales two components; 255 × 256 still fits in a field. For example,
    // extra 128 and alpha 255 give a scaled alpha of 127 and an inverse of 129.
    const auto rb = ((extra * even) >> 8) & 0x00ff00ffu;
    const auto ag = ((extra * odd) >> 8) & 0x00ff00ffu;
    const auto inverse = 0x100u - (ag >> 16);
    const auto pixel = dest.getNativeARGB();
    const auto outRb = rb + ((((pixel & 0x00ff00ffu) * inverse) >> 8) & 0x00ff00ffu);
    const auto outAg = ag + (((((pixel >> 8) & 0x00ff00ffu) * inverse) >> 8) & 0x00ff00ffu);
    const auto result = outRb | (outAg << 8);
    // Copies the packed word into the pixel's four bytes.
    std::memcpy (static_cast<void*> (&dest), &result, 4);
}

// The software renderer's solid fill of an edge table (SolidColour, blending).
struct SolidFill
{
    const juce::Image::BitmapData& bitmap;
    juce::Point<int> origin;
    juce::PixelARGB colour;
    // These are computed once per fill from colour; they rely on colour being declared before
    // them.
    juce::uint32 even = colour.getEvenBytes(), odd = colour.getOddBytes();
    // setEdgeTableYPos must set this for a row before any pixel call on that row.
    juce::PixelARGB* line = nullptr; // the line's pixel at the painter's x = 0

    void setEdgeTableYPos (int y) noexcept
    {
        line = reinterpret_cast<juce::PixelARGB*> (bitmap.getLinePointer (y + origin.y) + origin.x * bitmap.pixelStride);
    }
    // level is the edge table's partial coverage, and 256 stands for full coverage.
    void handleEdgeTablePixel (int x, int level) const noexcept { blendPremultiplied (line[x], even, odd, (juce::uint32) level); }
    void handleEdgeTablePixelFull (int x) const noexcept { blendPremultiplied (line[x], even, odd, 256); }

    void handleEdgeTableLine (int x, int width, int level) const noexcept
    {
        auto p = colour;
        // Colour::getPixelARGB gives a premultiplied colour, which multiplyAlpha scales by the
        // coverage; if the result is still opaque, blending equals replacing, so the run is
        // written straight.
        p.multiplyAlpha (level);
        if (p.getAlpha() >= 0xff)
            replaceLine (line + x, p, width);
        else
            blendLine (line + x, p, width);
    }
};
} // namespace

LayerPainter::LayerPainter (juce::Image& target, juce::Point<int> originToUse)
    : bitmap (target, juce::Image::BitmapData::readWrite), origin (originToUse),
      bounds (juce::Rectangle<int> (bitmap.width, bitmap.height) - originToUse)
{
    // Every loop here steps through 4-byte pixels.
    jassert (bitmap.pixelStride == 4);
}

void LayerPainter::copy (const juce::Image& source, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    // Source pixel (x, y) lands on painter pixel (x, y), so the area is clipped to both the target
    // and the source.
    area = area.getIntersection (bounds).getIntersection ({ from.width, from.height });
    jassert (from.pixelStride == 4);
    // An RGB source's fourth byte is not alpha, so copying it into an ARGB target forces that byte
    // to 0xff; all other format pairs copy rows byte for byte.
    const bool makeOpaque = bitmap.pixelFormat == juce::Image::ARGB && from.pixelFormat == juce::Image::RGB;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto* dest = pixelAt (area.getX(), y);
        const auto* in = from.getPixelPointer (area.getX(), y);
        if (! makeOpaque)
        {
            std::memcpy (dest, in, (size_t) area.getWidth() * 4);
            continue;
        }
        int x = 0;
#if defined (__SSE2__)
        const __m128i alpha = _mm_set1_epi32 ((int) 0xff000000u);
        for (; x + 4 <= area.getWidth(); x += 4)
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + x),
                              _mm_or_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + 4 * x)), alpha));
#endif
        for (; x < area.getWidth(); ++x)
        {
            juce::uint32 word;
            // in is a byte pointer, so pixel x starts 4 × x bytes in.
            std::memcpy (&word, in + 4 * x, 4);
            word |= 0xff000000u;
            std::memcpy (static_cast<void*> (dest + x), &word, 4);
        }
    }
}

void LayerPainter::clear (juce::Rectangle<int> area)
{
    area = area.getIntersection (bounds);
    // All-zero bytes are transparent black in premultiplied ARGB.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memset (pixelAt (area.getX(), y), 0, (size_t) area.getWidth() * 4);
}

void LayerPainter::fill (PolygonCoverage& shape, juce::Colour colour)
{
    // The premultiplied colour is what lets blendPremultiplied drop saturation.
    SolidFill filler { bitmap, origin, colour.getPixelARGB() };
    shape.iterate (filler);
}

void LayerPainter::drawImage (const juce::Image& source, juce::Point<int> position, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    jassert (from.pixelFormat == juce::Image::ARGB && from.pixelStride == 4);
    // The source's top-left is placed at position, so painter pixel (x, y) reads source pixel (x,
    // y) − position.
    area = area.getIntersection (bounds).getIntersection (juce::Rectangle<int> (from.width, from.height) + position);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        blendPixels (pixelAt (area.getX(), y),
                     reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (area.getX() - position.x, y - position.y)),
                     area.getWidth());
}

void LayerPainter::drawImage (const juce::Image& source, const ImageRuns& runs, juce::Point<int> position, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    // runs describes each source row, so it must have one entry per source row.
    jassert (from.pixelFormat == juce::Image::ARGB && from.pixelStride == 4 && runs.getHeight() == from.height);
    area = area.getIntersection (bounds).getIntersection (juce::Rectangle<int> (from.width, from.height) + position);
    // In the source's coordinates: blending a clear pixel leaves the pixel under it, and an
    // opaque one replaces it.
    const int left = area.getX() - position.x, right = area.getRight() - position.x;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const int row = y - position.y;
        auto* dest = pixelAt (area.getX(), y);
        const auto* in = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (row)) + left;
        for (const auto* run = runs.begin (row); run != runs.end (row); ++run)
        {
            // Pixels outside every run stay untouched, and a run clipped to nothing is skipped.
            const int start = juce::jmax (run->start, left), end = juce::jmin (run->end, right);
            if (start >= end)
                continue;
            if (run->opaque)
                std::memcpy (static_cast<void*> (dest + (start - left)), in + (start - left), (size_t) (end - start) * 4);
            else
                blendPixels (dest + (start - left), in + (start - left), end - start);
        }
    }
}

void LayerPainter::drawMask (const juce::Image& mask, juce::Point<int> position, juce::Colour colour, juce::Rectangle<int> area)
{
    // An invalid mask or a fully transparent colour draws nothing.
    if (! mask.isValid() || colour.isTransparent())
        return;

    area = area.getIntersection (bounds).getIntersection (mask.getBounds() + position);
    if (area.isEmpty())
        return;

    // ShadowMask::draw tints the mask in the opaque colour and draws that image with the
    // colour's alpha; the renderer blends each row's first pixel with alpha + 1 and the rest
    // with (255 × (alpha + 1)) >> 8, or copies them where that is opaque.
    const juce::Image::BitmapData source (mask, juce::Image::BitmapData::readOnly);
    const juce::PixelARGB opaque (255, colour.getRed(), colour.getGreen(), colour.getBlue());
    const auto first = (juce::uint32) colour.getAlpha() + 1;
    // Examples: alpha 100 gives first 101 and rest 100, and alpha 255 gives first 256 and rest
    // 255. Any rest of 0xfe or more is treated as 256, the plain blend.
    const auto rest = (255 * first) >> 8;
    const auto restAlpha = rest < 0xfe ? rest : 256u; // 256: blended without the extra alpha
    // Scales the opaque tint by the mask level, then blends it either plainly or with the extra
    // alpha.
    const auto pixel = [&] (juce::PixelARGB& dest, juce::uint8 level, juce::uint32 extra)
    {
        auto tinted = opaque;
        tinted.multiplyAlpha (level);
        if (extra >= 256)
            dest.blend (tinted);
        else
            dest.blend (tinted, extra);
    };

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto* dest = pixelAt (area.getX(), y);
        const auto* in = source.getPixelPointer (area.getX() - position.x, y - position.y);
        const int stride = source.pixelStride;
        // Each row's first pixel uses first, and the rest use restAlpha.
        pixel (dest[0], in[0], first);
        int x = 1;
#if defined (__SSE2__)
        // The vector path handles only single-byte masks; other strides fall through to the scalar
        // loop, which reads in[x × stride].
        if (stride == 1)
        {
            // The same per component, four pixels at a time: the tint (colour × (level + 1)) >> 8,
            // times the extra alpha >> 8, over the pixel × (256 − its alpha) >> 8, saturated.
            const __m128i zero = _mm_setzero_si128();
            const __m128i one = _mm_set1_epi16 (1);
            const __m128i full = _mm_set1_epi16 (256);
            const __m128i extra = _mm_set1_epi16 ((short) restAlpha);
            const __m128i tint = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) opaque.getNativeARGB()), zero);
            for (; x + 4 <= area.getWidth(); x += 4)
            {
                int levels;
                // Loads four mask levels at once without relying on alignment.
                std::memcpy (&levels, in + x, 4);
                const __m128i bytes = _mm_cvtsi32_si128 (levels);
                // Repeats each level byte four times, so each pixel's four components share its
                // level.
                const __m128i spread = _mm_unpacklo_epi16 (_mm_unpacklo_epi8 (bytes, bytes), _mm_unpacklo_epi8 (bytes, bytes));
                const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + x));
                const auto blendHalf = [&] (__m128i level16, __m128i dest16)
                {
                    // At level 255 the tint is unchanged, because (c × 256) >> 8 = c.
                    const __m128i t = _mm_srli_epi16 (_mm_mullo_epi16 (tint, _mm_add_epi16 (level16, one)), 8);
                    const __m128i s16 = _mm_srli_epi16 (_mm_mullo_epi16 (t, extra), 8);
                    // Broadcasts each pixel's scaled alpha across its components, as blendPixels
                    // does.
                    const __m128i a = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s16, 0xff), 0xff);
                    return _mm_add_epi16 (s16, _mm_srli_epi16 (_mm_mullo_epi16 (dest16, _mm_sub_epi16 (full, a)), 8));
                };
                const __m128i lo = blendHalf (_mm_unpacklo_epi8 (spread, zero), _mm_unpacklo_epi8 (d, zero));
                const __m128i hi = blendHalf (_mm_unpackhi_epi8 (spread, zero), _mm_unpackhi_epi8 (d, zero));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + x), _mm_packus_epi16 (lo, hi));
            }
        }
#endif
        // Finishes the pixels the vector loop left, or the whole row for wider masks or without
        // SSE2.
        for (; x < area.getWidth(); ++x)
            pixel (dest[x], in[x * stride], restAlpha);
    }
}
