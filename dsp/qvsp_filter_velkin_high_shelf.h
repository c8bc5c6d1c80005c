#pragma once

#include "dsp/qvsp_filter_velkin_shelf.h"

// Normalised to exactly 1 at DC; about G at Nyquist.
class qvsp_filter_velkin_high_shelf : public qvsp_filter_velkin_shelf
{
public:
    qvsp_filter_velkin_high_shelf() { qvsp_filter_velkin_high_shelf::computeCoefficients(); }

    void computeCoefficients() override;

    float normalisation = 0.0f;
};
