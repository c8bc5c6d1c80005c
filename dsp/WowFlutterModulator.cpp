#include "dsp/WowFlutterModulator.h"

WowFlutterModulator::WowFlutterModulator()
{
    // Every modulator starts its oscillations at its own random phases.
    seedRandom (juce::Random::getSystemRandom().nextInt64());
}

WowFlutterModulator::~WowFlutterModulator()
{
    if (lanes != &own)
        lanes->holders[(size_t) lane] = nullptr;
}

void WowFlutterModulator::seedRandom (juce::int64 seed)
{
    lanes->seedLane (lane, seed);
}

void WowFlutterModulator::prepare (double newSampleRate)
{
    lanes->prepareLane (lane, newSampleRate, splicePitch, spliceAmp);
}

void WowFlutterModulator::setLatencyPad (int samples) noexcept
{
    lanes->padLane (lane, samples);
}

void WowFlutterModulator::reset()
{
    lanes->resetLane (lane, splicePitch, spliceAmp);
}

float WowFlutterModulator::processSample (float x)
{
    comeHome();
    own.takeSettings (0, *this);
    alignas (16) float y[4];
    Lane::store (y, own.process (FloatLanes::broadcast (x), FloatLanes::broadcast (wowDepth), 1));
    return y[0];
}

void WowFlutterModulator::runIn (TransportLanes& set, int laneInSet) noexcept
{
    if (lanes == &set && lane == laneInSet)
        return;
    if (auto* holder = set.holders[(size_t) laneInSet])
        holder->comeHome();
    TransportLanes::moveLane (*lanes, lane, set, laneInSet);
    if (lanes != &own)
        lanes->holders[(size_t) lane] = nullptr;
    lanes = &set;
    lane = laneInSet;
    set.holders[(size_t) laneInSet] = this;
}

void WowFlutterModulator::comeHome() noexcept
{
    if (lanes == &own)
        return;
    TransportLanes::moveLane (*lanes, lane, own, 0);
    lanes->holders[(size_t) lane] = nullptr;
    lanes = &own;
    lane = 0;
}
