#include "editor/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A sampled Gaussian over count values spaced stride apart, for blurs too small for boxes
// to approximate well.
void kernelPass (float* data, int count, int stride, const std::vector<float>& kernel, std::vector<float>& line)
{
    const int half = (int) kernel.size() / 2;
    line.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
        line[(size_t) i] = data[(size_t) i * (size_t) stride];

    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        const int from = juce::jmax (0, i - half), to = juce::jmin (count - 1, i + half);
        for (int j = from; j <= to; ++j)
            sum += kernel[(size_t) (j - i + half)] * line[(size_t) j];
        data[(size_t) i * (size_t) stride] = sum;
    }
}

// One box pass of odd width down every column of a w × h image at once, from source into out:
// each output is the mean of the width values centred on it, zeros standing in beyond the
// ends. The running sums of all columns advance side by side, the rows walked in memory order.
void boxPassColumns (const float* __restrict source, float* __restrict out, int w, int h, int width, std::vector<float>& sums)
{
    const int half = width / 2;
    const auto n = (size_t) w;
    sums.assign (n, 0.0f);
    const float scale = 1.0f / (float) width;
    float* __restrict sum = sums.data();

    for (int i = 0; i < juce::jmin (half, h); ++i)
        for (size_t x = 0; x < n; ++x)
            sum[x] += source[(size_t) i * n + x];

    for (int i = 0; i < h; ++i)
    {
        const int enter = i + half;
        const int leave = i - half - 1;
        if (enter < h)
            for (size_t x = 0; x < n; ++x)
                sum[x] += source[(size_t) enter * n + x];
        if (leave >= 0)
            for (size_t x = 0; x < n; ++x)
                sum[x] -= source[(size_t) leave * n + x];
        float* __restrict line = out + (size_t) i * n;
        for (size_t x = 0; x < n; ++x)
            line[x] = sum[x] * scale;
    }
}

// One box pass of odd width along n rows of count values, stride apart: each output is the
// mean of the width values centred on it, zeros standing in beyond the ends. The n rows' running
// sums advance side by side (each row's in the order one row alone would take), so that they
// do not wait on one another; lines holds n × count values.
template <int n>
void boxPassRows (float* first, size_t stride, int count, int width, float* __restrict lines)
{
    const int half = width / 2;
    const float scale = 1.0f / (float) width;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < n; ++k)
            lines[i * n + k] = first[(size_t) k * stride + (size_t) i];

    float sum[n] {};
    for (int i = 0; i < juce::jmin (half, count); ++i)
        for (int k = 0; k < n; ++k)
            sum[k] += lines[i * n + k];

    for (int i = 0; i < count; ++i)
    {
        const int enter = i + half;
        const int leave = i - half - 1;
        if (enter < count)
            for (int k = 0; k < n; ++k)
                sum[k] += lines[enter * n + k];
        if (leave >= 0)
            for (int k = 0; k < n; ++k)
                sum[k] -= lines[leave * n + k];
        for (int k = 0; k < n; ++k)
            first[(size_t) k * stride + (size_t) i] = sum[k] * scale;
    }
}

void boxPassAllRows (float* data, int w, int h, int width, std::vector<float>& lines)
{
    constexpr int group = 4;
    lines.resize ((size_t) w * group);
    int y = 0;
    for (; y + group <= h; y += group)
        boxPassRows<group> (data + (size_t) y * (size_t) w, (size_t) w, w, width, lines.data());
    for (; y < h; ++y)
        boxPassRows<1> (data + (size_t) y * (size_t) w, (size_t) w, w, width, lines.data());
}

// The same sampled Gaussian down every column at once, summed in kernelPass's order.
void kernelPassColumns (float* data, int w, int h, const std::vector<float>& kernel, std::vector<float>& copy)
{
    const int half = (int) kernel.size() / 2;
    const auto n = (size_t) w;
    copy.assign (data, data + n * (size_t) h);
    const float* source = copy.data();

    for (int i = 0; i < h; ++i)
    {
        float* out = data + (size_t) i * n;
        std::fill (out, out + n, 0.0f);
        const int from = juce::jmax (0, i - half), to = juce::jmin (h - 1, i + half);
        for (int j = from; j <= to; ++j)
        {
            const float k = kernel[(size_t) (j - i + half)];
            const float* in = source + (size_t) j * n;
            for (size_t x = 0; x < n; ++x)
                out[x] += k * in[x];
        }
    }
}

// Below this standard deviation three boxes differ visibly from a Gaussian; the sampled kernel
// is then at most 2 × 3 × 2.5 + 1 = 16 taps, so its cost stays small.
constexpr float smallestBoxedDeviation = 2.5f;

std::vector<float> gaussianKernel (float sigma)
{
    const int half = juce::jmax (1, (int) std::ceil (3.0f * sigma));
    std::vector<float> kernel ((size_t) (2 * half + 1));
    float total = 0.0f;
    for (int i = -half; i <= half; ++i)
        total += kernel[(size_t) (i + half)] = std::exp (-(float) (i * i) / (2.0f * sigma * sigma));
    for (auto& k : kernel)
        k /= total;
    return kernel;
}
} // namespace

namespace Blur
{
float standardDeviation (float radius) noexcept
{
    return radius * 0.5f;
}

std::array<int, 3> boxWidths (float radius) noexcept
{
    // Three boxes of widths wl or wl + 2 whose variances ((w² − 1) / 12 each) add up closest
    // to the Gaussian's.
    const double sigma = standardDeviation (radius);
    const double n = 3.0;
    const double ideal = std::sqrt (12.0 * sigma * sigma / n + 1.0);
    int lower = (int) std::floor (ideal);
    if (lower % 2 == 0)
        --lower;
    lower = juce::jmax (1, lower);
    const double m = std::round ((12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0));
    std::array<int, 3> widths {};
    for (int i = 0; i < 3; ++i)
        widths[(size_t) i] = i < (int) m ? lower : lower + 2;
    return widths;
}

int reach (float radius) noexcept
{
    if (radius < 0.5f)
        return 0;
    if (standardDeviation (radius) < smallestBoxedDeviation)
        return juce::jmax (1, (int) std::ceil (3.0f * standardDeviation (radius)));
    int total = 0;
    for (int w : boxWidths (radius))
        total += w / 2;
    return total;
}

bool apply (juce::Image& image, float radius)
{
    jassert (image.getFormat() == juce::Image::SingleChannel);
    if (radius < 0.5f || ! image.isValid() || image.getFormat() != juce::Image::SingleChannel)
        return false;

    const int w = image.getWidth(), h = image.getHeight();
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);

    // (Single-channel images hold a byte a pixel; the loops are written for that stride so
    // that they run several pixels at a time.)
    const bool packed = bitmap.pixelStride == 1;
    std::vector<float> values ((size_t) w * (size_t) h);
    for (int y = 0; y < h; ++y)
    {
        const auto* row = bitmap.getLinePointer (y);
        float* out = values.data() + (size_t) y * (size_t) w;
        if (packed)
            for (int x = 0; x < w; ++x)
                out[x] = row[x];
        else
            for (int x = 0; x < w; ++x)
                out[x] = row[x * bitmap.pixelStride];
    }

    std::vector<float> line, copy, sums;
    const float sigma = standardDeviation (radius);
    if (sigma < smallestBoxedDeviation)
    {
        const auto kernel = gaussianKernel (sigma);
        for (int y = 0; y < h; ++y)
            kernelPass (values.data() + (size_t) y * (size_t) w, w, 1, kernel, line);
        kernelPassColumns (values.data(), w, h, kernel, copy);
    }
    else
    {
        std::vector<float> passed (values.size());
        for (int width : boxWidths (radius))
        {
            boxPassAllRows (values.data(), w, h, width, line);
            boxPassColumns (values.data(), passed.data(), w, h, width, sums);
            std::swap (values, passed);
        }
    }

    for (int y = 0; y < h; ++y)
    {
        auto* row = bitmap.getLinePointer (y);
        const float* in = values.data() + (size_t) y * (size_t) w;
        if (packed)
            for (int x = 0; x < w; ++x)
                row[x] = (juce::uint8) juce::jmin (255, (int) (in[x] + 0.5f));
        else
            for (int x = 0; x < w; ++x)
                row[x * bitmap.pixelStride] = (juce::uint8) juce::jmin (255, (int) (in[x] + 0.5f));
    }
    return true;
}
} // namespace Blur
