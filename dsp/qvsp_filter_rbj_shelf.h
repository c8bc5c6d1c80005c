#pragma once

#include "dsp/qvsp_filter_rbj.h"

// The shelf intermediates shared by the cookbook shelves. Shelves ignore Q: corner, gain and
// slope (S = 1 is the steepest monotonic shelf) shape them.
class qvsp_filter_rbj_shelf : public qvsp_filter_rbj
{
public:
    qvsp_filter_rbj_shelf() noexcept { slope = 0.5f; }

    // Computes A, omega, its cosine and sine and beta (not alpha).
    void computeCoefficients() override;

    // Both always recompute, changed or not.
    virtual void setGain (float newGainDb);
    virtual void setSlope (float newSlope);
};
