/*
 * A second-order high-pass whose constructor calls its own coefficient computation, so it has
 * coefficients from construction.
 */
#pragma once

#include "dsp/qvsp_filter_rbj.h"

// A second-order high-pass.
class qvsp_filter_rbj_high_pass : public qvsp_filter_rbj
{
public:
    qvsp_filter_rbj_high_pass() { qvsp_filter_rbj_high_pass::computeCoefficients(); }

    void computeCoefficients() override;
};
