#pragma once

#include "dsp/qvsp_filter_velkin_shelf.h"

// H(z) = -(1 - b1 z^-1) / (1 - a1 z^-1): about -G at DC and -1 at Nyquist. The section inverts
// polarity (b0 stays -1), and so does everything built on it.
class qvsp_filter_velkin_low_shelf : public qvsp_filter_velkin_shelf
{
public:
    qvsp_filter_velkin_low_shelf() { qvsp_filter_velkin_low_shelf::computeCoefficients(); }

    void computeCoefficients() override;
};
