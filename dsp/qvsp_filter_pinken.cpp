#include "dsp/qvsp_filter_pinken.h"

float qvsp_filter_pinken::process (float x)
{
    pink0 = 0.99765f * pink0 + 0.099046f * x;
    pink2 = 0.57f * pink2 + 1.0526913f * x;
    pink1 = 0.963f * pink1 + 0.2965164f * x;
    return pink1 + pink0 + pink2 + 0.1848f * x;
}
