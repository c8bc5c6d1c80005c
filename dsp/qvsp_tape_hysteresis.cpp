#include "dsp/qvsp_tape_hysteresis.h"

#include "dsp/HysteresisLanesKernel.h"
#include "dsp/LaneMath.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double emphasisFrequency = 3000.0;
constexpr float emphasisSlope = 0.5f;
constexpr float emphasisGainDb = 6.0f;
constexpr float toneFrequency = 1000.0f;
constexpr float toneRangeDb = 12.0f;

// The model's own step is cheaper from this rate on, where the midpoint step is accurate enough.
constexpr float midpointFromRate = 96000.0f;

// The model relaxes towards the anhysteretic curve within about k (1 + c) = 0.14 of field, so an
// explicit step across much more than that overshoots and, fed back, latches the loop to a rail.
// A sub-sample whose field moves further than a third of a unit of field (fourth order) or a
// quarter (midpoint) takes the exponential step instead, which is stable however far the field
// moves; its sub-steps are bound by accuracy and cost alone: equal sub-steps of at most 1.5 units
// of field, at most maximumSubSteps of them. Measured on the model alone against the exact
// equations by tests/vellomar_hysteresis_steps.
constexpr float explicitStepsPerUnitFieldFourthOrder = 3.0f;
constexpr float explicitStepsPerUnitFieldMidpoint = 4.0f;
constexpr float exponentialStepsPerUnit = 2.0f / 3.0f;
constexpr int maximumSubSteps = 16;

// The playback head reproduces no DC: a one-pole high-pass after the model, low enough that
// 20 Hz loses a quarter of a decibel, fast enough that remanence is gone within a second.
constexpr double dcBlockFrequency = 5.0;


using Lane::flushDenormal;

void clearDcBlock (TapeFilterLane& filters) noexcept
{
    filters.setValue ([] (auto& s) -> auto& { return s.dcBlock.input; }, 0.0f);
    filters.setValue ([] (auto& s) -> auto& { return s.dcBlock.output; }, 0.0f);
}

// The emphasis and tone filters' histories, as their own resets clear them (the biquads keep
// their denormal offsets).
template <typename Visit>
void eachFilterHistory (Visit&& visit)
{
    visit ([] (auto& s) -> auto& { return s.preEmphasis.x1; });
    visit ([] (auto& s) -> auto& { return s.preEmphasis.x2; });
    visit ([] (auto& s) -> auto& { return s.preEmphasis.y1; });
    visit ([] (auto& s) -> auto& { return s.preEmphasis.y2; });
    visit ([] (auto& s) -> auto& { return s.deEmphasis.x1; });
    visit ([] (auto& s) -> auto& { return s.deEmphasis.x2; });
    visit ([] (auto& s) -> auto& { return s.deEmphasis.y1; });
    visit ([] (auto& s) -> auto& { return s.deEmphasis.y2; });
    for (auto shelf : { &TapeFilterSections::highShelf, &TapeFilterSections::lowShelf })
        OnePoleSection<FloatLanes>::eachState ([&visit, shelf] (auto field)
                                               { visit ([shelf, field] (auto& s) -> auto& { return field (s.*shelf); }); });
}

// A lone channel's filters run in the first lane of their own set, with the designs' present
// coefficients, as four channels' lanes take them at a block's start.
template <typename Section, typename Filter>
float runAlone (Section& section, Filter& design, float x) noexcept
{
    LaneMath::takeCoefficients (section, std::array<Filter*, 4> { &design, nullptr, nullptr, nullptr });
    return section.process (FloatLanes::of (x, 0.0f, 0.0f, 0.0f)).template laneAt<0>();
}
} // namespace

void qvsp_tape_hysteresis::prepare (double newSampleRate, int maximumBlock)
{
    hostSampleRate = newSampleRate;
    maximumBlockSize = std::max (1, maximumBlock);
    rebuildOversampler();

    for (auto* shelf : { &preEmphasis, &deEmphasis })
    {
        shelf->setSampleRate (static_cast<float> (newSampleRate));
        shelf->setFrequency (static_cast<float> (emphasisFrequency));
        shelf->setSlope (emphasisSlope);
    }
    preEmphasis.setGain (emphasisGainDb);
    deEmphasis.setGain (-emphasisGainDb);

    tone.setSampleRate (static_cast<float> (newSampleRate));
    tone.setFrequency (toneFrequency);
    tone.setRange (toneRangeDb);
    tone.setTilt (0.5f);

    // Unit gain at the Nyquist frequency, a zero at DC.
    const double pole = std::exp (-2.0 * juce::MathConstants<double>::pi * dcBlockFrequency / newSampleRate);
    dcBlockPole = static_cast<float> (pole);
    dcBlockGain = static_cast<float> (0.5 * (1.0 + pole));
    clearDcBlock (filters);

    modulator.prepare (newSampleRate);
}

void qvsp_tape_hysteresis::rebuildOversampler()
{
    if (oversamplingFactor > 1)
    {
        auto next = std::make_unique<HalfBandOversampler<float>>();
        next->prepare (oversamplingFactor, true);
        oversampler = std::move (next);
        setSampleRate (static_cast<float> (oversamplingFactor * hostSampleRate));
    }
    else
    {
        oversampler.reset();
        setSampleRate (static_cast<float> (hostSampleRate));
    }

    modulator.setLatencyPad (longestOversamplerLatency() - getOversamplerLatencySamples());
    reset();
}

int qvsp_tape_hysteresis::longestOversamplerLatency()
{
    return static_cast<int> (std::ceil (HalfBandOversampler<float>::latencyInSamplesAt (4)));
}

bool qvsp_tape_hysteresis::setOversamplingFactor (int factor)
{
    if (factor != 2 && factor != 4)
        factor = 1;

    if (factor == oversamplingFactor)
        return false;

    oversamplingFactor = factor;
    rebuildOversampler();
    return true;
}

int qvsp_tape_hysteresis::getOversamplerLatencySamples() const
{
    if (oversamplingFactor > 1 && oversampler != nullptr)
        return static_cast<int> (std::ceil (oversampler->getLatencyInSamples()));

    return 0;
}

int qvsp_tape_hysteresis::getLatencySamples() const
{
    return getOversamplerLatencySamples() + static_cast<int> (modulator.nominalDelay() + 0.5f);
}

void qvsp_tape_hysteresis::resetState()
{
    reset();

    if (oversampler != nullptr)
        oversampler->reset();

    tone.setTilt (0.5f);
    clearDcBlock (filters);
    modulator.reset();
}

void qvsp_tape_hysteresis::setDrive (float d)
{
    driveGain = driveGainFor (d);
}

float qvsp_tape_hysteresis::driveCompensation() const
{
    return compensationFor (drive);
}


float qvsp_tape_hysteresis::processSample (float x)
{
    return processOutput (processOversampled (processInput (x)));
}

float qvsp_tape_hysteresis::processInput (float x)
{
    // A non-finite sample would stay in the emphasis filters' history for good; treat it as
    // silence so the channel goes on with the next finite sample.
    if (! std::isfinite (x))
        x = 0.0f;

    return runAlone (filters.alone().preEmphasis, preEmphasis, x);
}

float qvsp_tape_hysteresis::blockDc (float y)
{
    auto& blocker = filters.alone().dcBlock;
    blocker.pole = FloatLanes::of (dcBlockPole, 0.0f, 0.0f, 0.0f);
    blocker.gain = FloatLanes::of (dcBlockGain, 0.0f, 0.0f, 0.0f);
    return blocker.process (FloatLanes::of (y, 0.0f, 0.0f, 0.0f)).laneAt<0>();
}

float qvsp_tape_hysteresis::processOutput (float y)
{
    y = blockDc (y);
    auto& s = filters.alone();
    y = runAlone (s.deEmphasis, deEmphasis, y);
    y = runAlone (s.highShelf, tone.highShelf, y);
    y = runAlone (s.lowShelf, tone.lowShelf, y);
    return modulator.processSample (y);
}

bool qvsp_tape_hysteresis::filtersAreFinite() const noexcept
{
    bool finite = std::isfinite (filters.valueOf ([] (auto& s) -> auto& { return s.dcBlock.input; }))
                  && std::isfinite (filters.valueOf ([] (auto& s) -> auto& { return s.dcBlock.output; }));
    eachFilterHistory ([this, &finite] (auto field) { finite = finite && std::isfinite (filters.valueOf (field)); });
    return finite;
}

void qvsp_tape_hysteresis::clearFilterHistories() noexcept
{
    eachFilterHistory ([this] (auto field) { filters.setValue (field, 0.0f); });
}

float qvsp_tape_hysteresis::processOversampled (float x)
{
    if (oversamplingFactor != 1 && oversampler != nullptr)
    {
        float sub[4];
        oversampler->processUp (x, sub);

        for (int i = 0; i < oversamplingFactor; ++i)
            sub[i] = (1.0f - saturationMix) * sub[i] + saturationMix * process (sub[i]);

        return oversampler->processDown (sub);
    }

    return (1.0f - saturationMix) * x + saturationMix * process (x);
}

void qvsp_tape_hysteresis::langevinFunction (float q, float& langevin, float& langevinSlope) noexcept
{
    HysteresisModel<float>::langevin (q, langevin, langevinSlope);
}

float qvsp_tape_hysteresis::subStepsPerUnitField() const noexcept
{
    return useFourthOrder != 0 ? explicitStepsPerUnitFieldFourthOrder : explicitStepsPerUnitFieldMidpoint;
}

float qvsp_tape_hysteresis::exponentialStepsPerUnitField() const noexcept
{
    return exponentialStepsPerUnit;
}

bool qvsp_tape_hysteresis::takesExponentialSteps (float dH) const noexcept
{
    // False for a NaN change, as in the lanes.
    return std::abs (dH) * subStepsPerUnitField() > 1.0f;
}

int qvsp_tape_hysteresis::subStepsFor (float dH) const noexcept
{
    if (! takesExponentialSteps (dH))
        return 1;

    const float wanted = std::ceil (std::abs (dH) * exponentialStepsPerUnitField());
    return wanted > 1.0f ? (wanted < (float) maximumSubSteps ? (int) wanted : maximumSubSteps) : 1;
}

void qvsp_tape_hysteresis::giveModelSettings (HysteresisStep& lanes, const std::array<qvsp_tape_hysteresis*, 4>& tapes) noexcept
{
    using LaneMath::gather;
    using T = qvsp_tape_hysteresis;
    lanes.saturation = gather (tapes, &T::saturation);
    lanes.shape = gather (tapes, &T::anhystereticShape);
    lanes.meanField = gather (tapes, &T::meanField);
    lanes.reversibility = gather (tapes, &T::reversibility);
    lanes.coercivity = gather (tapes, &T::coercivity);
    lanes.driveGain = gather (tapes, &T::driveGain);
    lanes.fourthOrder = tapes[0]->useFourthOrder != 0;
    lanes.subStepsPerUnitField = FloatLanes::broadcast (tapes[0]->subStepsPerUnitField());
    lanes.exponentialStepsPerUnitField = FloatLanes::broadcast (tapes[0]->exponentialStepsPerUnitField());
    lanes.takeSettings();
}

float qvsp_tape_hysteresis::process (float x)
{
    auto& lanes = hysteresis.alone();
    giveModelSettings (lanes, { this, this, this, this });
    return lanes.step<true> (FloatLanes::broadcast (x)).laneAt<0>();
}

void qvsp_tape_hysteresis::setSampleRate (float newSampleRate)
{
    useFourthOrder = newSampleRate < midpointFromRate ? 1 : 0;
    qvsp_block::setSampleRate (newSampleRate);
}

void qvsp_tape_hysteresis::reset()
{
    hysteresis.setValue (&HysteresisLaneValues::direction, 1.0f);
    hysteresis.setValue (&HysteresisLaneValues::magnetisation, 0.0f);
    hysteresis.setValue (&HysteresisLaneValues::previousField, 0.0f);
}
