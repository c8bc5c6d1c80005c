/*
 * Sets the zero and pole positions from the corners the gain chooses.
 */
#include "dsp/qvsp_filter_velkin_low_shelf.h"

void qvsp_filter_velkin_low_shelf::computeCoefficients()
{
    chooseLowShelfCorners();
    b1 = cornerCoefficient (zeroFrequency);
    a1 = cornerCoefficient (poleFrequency);
}
