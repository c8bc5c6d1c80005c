/*
 * A second-order low-pass whose constructor calls its own coefficient computation, so it has
 * coefficients from construction.
 */
#pragma once

#include "dsp/qvsp_filter_rbj.h"

// A second-order low-pass.
class qvsp_filter_rbj_low_pass : public qvsp_filter_rbj
{
public:
    qvsp_filter_rbj_low_pass() { qvsp_filter_rbj_low_pass::computeCoefficients(); }

    void computeCoefficients() override;
};
