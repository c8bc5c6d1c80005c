#pragma once

#include "dsp/HalfBandOversampler.h"

// The tape lanes' oversampler: four channels at once, one per SSE lane.
using QuadOversampler = HalfBandOversampler<FloatLanes>;
