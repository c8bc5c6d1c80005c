#include "common/TapeQuality.h"

#include "common/TempHome.h"
#include "dsp/RealFft.h"
#include "dsp/qvsp_tape_hysteresis.h"
#include "plugin/VellomarAudioProcessor.h"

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
constexpr int spectrumOrder = 15;
constexpr int spectrumSize = 1 << spectrumOrder;

void setRaw (VellomarAudioProcessor& p, const char* id, float value)
{
    if (auto* parameter = p.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// |H| of a biquad at f.
double biquadGain (const qvsp_filter_rbj& f, double frequency, double sampleRate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs (((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2) / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2));
}

// Amplitude spectrum (4-term Blackman-Harris window, scaled so a sine of amplitude A reads A).
std::vector<double> amplitudeSpectrum (const std::vector<float>& x, int from)
{
    static const RealFft fft (spectrumOrder);
    std::vector<float> data (2 * spectrumSize, 0.0f);
    double windowSum = 0.0;
    for (int n = 0; n < spectrumSize; ++n)
    {
        const double t = 2.0 * pi * n / spectrumSize;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        windowSum += w;
        const int i = from + n;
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
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    for (const auto& [id, value] : tapeAlone())
        setRaw (processor, id, value);
    setRaw (processor, "Drive", r.drive);
    for (const auto& [id, value] : r.extra)
        setRaw (processor, id, value);

    processor.setRandomSeeds (20261215u);
    processor.prepareToPlay (rate, blockSize);
    processor.setOversamplingFactor (r.factor);

    const int total = (int) (r.seconds * rate);
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float v = r.input (start + i);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + start);
    }
    return out;
}

std::function<float (int)> sine (double frequency, double levelDb, double stopAfterSeconds)
{
    const double amplitude = std::pow (10.0, levelDb / 20.0);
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
    const int first = (int) std::ceil (lowHz * length / rate), last = (int) std::floor (highHz * length / rate);
    for (int k = first; k <= last; ++k)
    {
        spectrum[(size_t) k] = std::polar (1.0f, phase (rng));
        spectrum[(size_t) (length - k)] = std::conj (spectrum[(size_t) k]);
    }
    juce::dsp::FFT (spectrumOrder).perform (spectrum.data(), signal.data(), true);

    double energy = 0.0;
    for (const auto& v : signal)
        energy += (double) v.real() * v.real();
    const double scale = std::pow (10.0, rmsDb / 20.0) / std::sqrt (energy / length);
    auto table = std::make_shared<std::vector<float>> ((size_t) length);
    for (int n = 0; n < length; ++n)
        (*table)[(size_t) n] = (float) (signal[(size_t) n].real() * scale);
    return [table] (int n) { return (*table)[(size_t) (n % length)]; };
}

std::function<float (int)> silence()
{
    return [] (int) { return 0.0f; };
}

double toDb (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-30)); }

double meanOf (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += x[(size_t) i];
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
    return 2.0 * std::hypot (re, im) / (to - from);
}

double expectedToneAmplitude (int factor, float drive, double frequency, double levelDb)
{
    qvsp_tape_hysteresis channel;
    channel.prepare (rate, blockSize);
    channel.setOversamplingFactor (factor);
    const float d = drive * 0.01f;
    channel.drive = d;
    channel.saturationMix = d;
    channel.setDrive (d);
    channel.modulator.wowDepth = channel.modulator.flutterDepth = channel.modulator.spliceDepth = 0.0f;

    // The same field as the tone at f gets from the pre-emphasis, at 1 kHz.
    const double emphasis = biquadGain (channel.preEmphasis, frequency, rate) / biquadGain (channel.preEmphasis, 1000.0, rate);
    const double deEmphasis = biquadGain (channel.deEmphasis, frequency, rate) / biquadGain (channel.deEmphasis, 1000.0, rate);
    const double amplitude = std::pow (10.0, levelDb / 20.0) * emphasis;
    const int settle = (int) (0.3 * rate), length = (int) (0.2 * rate);
    std::vector<float> y ((size_t) (settle + length));
    for (int n = 0; n < settle + length; ++n)
        y[(size_t) n] = channel.processSample ((float) (amplitude * std::sin (2.0 * pi * 1000.0 * n / rate)));
    return toneAmplitude (y, settle, settle + length, 1000.0) * deEmphasis * channel.driveCompensation();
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
        if (f < 20.0 || f > 20000.0)
            continue;
        bool harmonic = false;
        for (double h = 2.0 * frequency; h < rate / 2.0 && ! harmonic; h += frequency)
            harmonic = near ((double) k, h);
        if (! harmonic)
            image = std::max (image, amplitude[k]);
    }
    return toDb (tone) - toDb (image);
}
} // namespace TapeQuality
