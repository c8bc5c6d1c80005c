#pragma once

#include "dsp/qvsp_block.h"

// The base of the saturation curves; on its own it passes the signal unchanged.
class qvsp_saturator : public qvsp_block
{
};
