#pragma once

#include "dsp/qvsp_filter_rbj_shelf.h"

// The cookbook high shelf in its shelf-slope form: unity at DC, A squared at Nyquist.
class qvsp_filter_rbj_high_shelf : public qvsp_filter_rbj_shelf
{
public:
    qvsp_filter_rbj_high_shelf() { qvsp_filter_rbj_high_shelf::computeCoefficients(); }

    void computeCoefficients() override;
};
