/*
 * Renders a test signal through a freshly built processor under a temporary home, after setting
 * every parameter to its default and then the tape-alone settings. The left output is then
 * measured by helpers that use none of the product's DSP except the FFT: means, peaks, a
 * single-frequency correlator, a windowed spectrum, and a reference tone level from the
 * Jiles-Atherton model. Each signal generator returns a closure indexed by sample number.
 * bandNoise's closure holds its table through a shared_ptr, so copies of it share one table.
 */
#include "common/TapeQuality.h"

#include "common/TempHome.h"
#include "dsp/RealFft.h"
#include "plugin/VellomarAudioProcessor.h"
#include "reference/JilesAthertonReference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>

namespace TapeQuality
{
namespace
{
constexpr double pi = 3.141592653589793;
// 2^15 = 32768 samples, so one bin is 48000 / 32768 ≈ 1.465 Hz wide.
constexpr int spectrumOrder = 15;
constexpr int spectrumSize = 1 << spectrumOrder;

// Unlike ProcessorDriving's setRaw, an unknown id is skipped here instead of failing the test.
void setRaw (VellomarAudioProcessor& p, const char* id, float value)
{
    if (auto* parameter = p.getParameterState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Amplitude spectrum (4-term Blackman-Harris window, scaled so a sine of amplitude A reads A).
std::vector<double> amplitudeSpectrum (const std::vector<float>& x, int from)
{
    // Static: built on first use and shared by every later call. data holds 2 * spectrumSize
    // floats because the results are read back as interleaved real and imaginary pairs.
    static const RealFft fft (spectrumOrder);
    std::vector<float> data (2 * spectrumSize, 0.0f);
    double windowSum = 0.0;
    for (int n = 0; n < spectrumSize; ++n)
    {
        const double t = 2.0 * pi * n / spectrumSize;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        // The window's sum is its coherent gain times N, divided out below.
        windowSum += w;
        const int i = from + n;
        // Samples past the end of x are zero-padded.
        data[(size_t) n] = i < (int) x.size() ? (float) (w * x[(size_t) i]) : 0.0f;
    }
    fft.performRealOnlyForwardTransform (data.data(), true);
    std::vector<double> amplitude (spectrumSize / 2 + 1);
    for (size_t k = 0; k < amplitude.size(); ++k)
        amplitude[k] = 2.0 * std::hypot ((double) data[2 * k], (double) data[2 * k + 1]) / windowSum;
    return amplitude;
}
} // namespace

std::vector<std::pair<const char*, float>> tapeAlone()
{
    return { { "Mix", 100.0f }, { "DelayOn", 0.0f }, { "NoiseAmount", 0.0f }, { "Wow", 0.0f }, { "Flutter", 0.0f },
             { "SpliceDepth", 0.0f }, { "SplicePitch", 0.0f }, { "SpliceAmp", 0.0f }, { "Tone", 0.0f }, { "PostDelay", 0.0f } };
}

std::vector<float> render (const Render& r)
{
    TempHome home;
    VellomarAudioProcessor processor;
    // Defaults first, then the tape-alone settings and Drive, then r.extra last, so r.extra wins
    // on any id it shares with them.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    for (const auto& [id, value] : tapeAlone())
        setRaw (processor, id, value);
    setRaw (processor, "Drive", r.drive);
    for (const auto& [id, value] : r.extra)
        setRaw (processor, id, value);

    // Fixed seeds for the processor's random sources, so the same Render gives the same output.
    processor.setRandomSeeds (20261215u);
    processor.prepareToPlay (rate, blockSize);
    processor.setOversamplingFactor (r.factor);

    // Truncated to whole samples: 1.0 s gives 48000 samples, which is 93 full blocks and a last
    // block of 384.
    const int total = (int) (r.seconds * rate);
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        // Shrinks the buffer for a short last block while keeping its allocation.
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float v = r.input (start + i);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        processor.processBlock (buffer, midi);
        // Only channel 0 is kept, since both channels got the same input.
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + start);
    }
    return out;
}

std::function<float (int)> sine (double frequency, double levelDb, double stopAfterSeconds)
{
    const double amplitude = std::pow (10.0, levelDb / 20.0);
    // Converted to samples. The default of 1e9 s never stops within any render.
    const double stop = stopAfterSeconds * rate;
    return [=] (int n) { return n < stop ? (float) (amplitude * std::sin (2.0 * pi * frequency * n / rate)) : 0.0f; };
}

std::function<float (int)> bandNoise (double lowHz, double highHz, double rmsDb, unsigned seed)
{
    // Unit lines at random phases on the 1.46 Hz grid of 2^15 samples across the band: flat and
    // exactly band-limited, repeated every 2^15 samples.
    constexpr int length = spectrumSize;
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> phase (0.0f, 2.0f * (float) pi);
    std::vector<std::complex<float>> spectrum ((size_t) length), signal ((size_t) length);
    // Bins covering the band, e.g. 100 Hz to 10 kHz: first = ceil(68.27) = 69 and last =
    // floor(6826.67) = 6826. lowHz must put first at 1 or above, and highHz must stay below half
    // the rate.
    const int first = (int) std::ceil (lowHz * length / rate), last = (int) std::floor (highHz * length / rate);
    for (int k = first; k <= last; ++k)
    {
        spectrum[(size_t) k] = std::polar (1.0f, phase (rng));
        // The conjugate mirror at length - k makes the inverse transform real.
        spectrum[(size_t) (length - k)] = std::conj (spectrum[(size_t) k]);
    }
    juce::dsp::FFT (spectrumOrder).perform (spectrum.data(), signal.data(), true);

    double energy = 0.0;
    for (const auto& v : signal)
        energy += (double) v.real() * v.real();
    // energy / length is the mean square, so scaling by its root's inverse sets the RMS to rmsDb.
    const double scale = std::pow (10.0, rmsDb / 20.0) / std::sqrt (energy / length);
    auto table = std::make_shared<std::vector<float>> ((size_t) length);
    for (int n = 0; n < length; ++n)
        (*table)[(size_t) n] = (float) (signal[(size_t) n].real() * scale);
    // The table repeats every 2^15 samples, so any non-negative n maps onto it.
    return [table] (int n) { return (*table)[(size_t) (n % length)]; };
}

std::function<float (int)> silence()
{
    return [] (int) { return 0.0f; };
}

// Clamped at 1e-30, so zero reads -600 dB instead of minus infinity.
double toDb (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-30)); }

double meanOf (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += x[(size_t) i];
    // An empty range divides by 1 and gives 0.
    return sum / std::max (1, to - from);
}

double peakOf (const std::vector<float>& x, int from, int to)
{
    double peak = 0.0;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, (double) std::abs (x[(size_t) i]));
    return peak;
}

double toneAmplitude (const std::vector<float>& x, int from, int to, double frequency)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double phase = 2.0 * pi * frequency * i / rate;
        re += x[(size_t) i] * std::cos (phase);
        im += x[(size_t) i] * std::sin (phase);
    }
    // Correlation at a single frequency. It is exact only over whole cycles, where the cross terms
    // cancel, and 2 / N turns the sum into an amplitude.
    return 2.0 * std::hypot (re, im) / (to - from);
}

// |H| at f of the tape's emphasis shelf: a high shelf at 3 kHz, slope 0.5, gainDb, at the rate
// given, from the cookbook's shelf-slope form.
double shelfGain (double gainDb, double frequency, double sampleRate)
{
    // a is the square root of the linear gain: 6 dB gives a ≈ 1.413.
    const double a = std::pow (10.0, gainDb / 40.0), slope = 0.5;
    const double w0 = 2.0 * pi * 3000.0 / sampleRate, c = std::cos (w0);
    const double e = std::sqrt ((a * a + 1.0) / slope - (a - 1.0) * (a - 1.0)) * std::sin (w0);
    const double b0 = a * ((a + 1.0) + (a - 1.0) * c + e), b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
    const double b2 = a * ((a + 1.0) + (a - 1.0) * c - e);
    const double a0 = (a + 1.0) - (a - 1.0) * c + e, a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c), a2 = (a + 1.0) - (a - 1.0) * c - e;
    // The transfer function is evaluated on the unit circle, with z1 = e^{-jω}.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate), z2 = z1 * z1;
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

double expectedToneAmplitude (int, float drive, double frequency, double levelDb)
{
    // Worked out apart from the product: the emphasised tone as a field (drive 0..1 to a gain of
    // 0.001..2.001), the magnetisation of tests/reference's Jiles-Atherton model over cycles of
    // that field (it depends on the field's path alone, not on its rate), blended with the
    // emphasised tone by the drive, then the de-emphasis and the drive's output trim.
    const double d = std::clamp ((double) drive * 0.01, 0.0, 1.0);
    const double tone = std::pow (10.0, levelDb / 20.0) * shelfGain (6.0, frequency, rate);
    JilesAthertonReference tape;
    const double gain = JilesAthertonReference::fieldGainFor (d);

    // Four cycles let the hysteresis settle. Only the fifth is correlated with the fundamental, so
    // the frequency enters only through the two shelf gains.
    constexpr int perCycle = 512, settlingCycles = 4;
    std::complex<double> sum;
    for (int n = 0; n < (settlingCycles + 1) * perCycle; ++n)
    {
        const double phase = 2.0 * pi * n / perCycle;
        const double s = tone * std::sin (phase);
        const double y = (1.0 - d) * s + d * tape.step (s * gain);
        if (n >= settlingCycles * perCycle)
            sum += y * std::polar (1.0, -phase);
    }
    const double magnetised = 2.0 * std::abs (sum) / perCycle;

    // The output trim over drive, at steps of 1/8.
    constexpr double trim[] = { 1.0, 1.0, 0.95, 0.85, 0.7, 0.55, 0.45, 0.38, 0.32 };
    // Linear interpolation between steps: d = 0.3 gives v = 2.4, i = 2, t = 0.4 and a trim of 0.6
    // * 0.95 + 0.4 * 0.85 = 0.91. The min keeps d = 1 at i = 7 with t = 1, so it reads trim[8].
    const double v = d * 8.0;
    const int i = std::min ((int) v, 7);
    const double t = v - i;
    return magnetised * shelfGain (-6.0, frequency, rate) * ((1.0 - t) * trim[i] + t * trim[i + 1]);
}

double rmsBelow (const std::vector<float>& x, int from, double maxHz)
{
    // Energy of the bins, the window's equivalent noise bandwidth (2.0044 bins) divided out.
    const auto amplitude = amplitudeSpectrum (x, from);
    double energy = 0.0;
    for (size_t k = 0; k < amplitude.size() && k * rate / spectrumSize < maxHz; ++k)
        energy += 0.5 * amplitude[k] * amplitude[k] * (k == 0 ? 2.0 : 1.0);
    return std::sqrt (energy / 2.0044);
}

double signalToImageDb (const std::vector<float>& x, int from, double frequency)
{
    const auto amplitude = amplitudeSpectrum (x, from);
    const double binHz = rate / spectrumSize;
    // A tolerance of 8 bins (≈ 11.7 Hz) either side takes in the window's spread around the tone.
    auto near = [binHz] (double k, double f) { return std::abs (k * binHz - f) <= 8.0 * binHz; };

    double tone = 0.0, image = 0.0;
    for (size_t k = 0; k < amplitude.size(); ++k)
    {
        const double f = (double) k * binHz;
        if (near ((double) k, frequency))
        {
            tone = std::max (tone, amplitude[k]);
            continue;
        }
        // Components outside 20 Hz to 20 kHz are ignored.
        if (f < 20.0 || f > 20000.0)
            continue;
        bool harmonic = false;
        // Every harmonic below Nyquist is excluded, so what remains as image is the strongest
        // unrelated component.
        for (double h = 2.0 * frequency; h < rate / 2.0 && ! harmonic; h += frequency)
            harmonic = near ((double) k, h);
        if (! harmonic)
            image = std::max (image, amplitude[k]);
    }
    return toDb (tone) - toDb (image);
}
} // namespace TapeQuality
