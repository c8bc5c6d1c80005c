#include "dsp/SimdPath.h"

namespace
{
bool detectAvx() noexcept
{
#if VELLOMAR_NATIVE_SSE
    __builtin_cpu_init();
    // Reports AVX2 only where the system also saves the wider registers.
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}
} // namespace

// Until this runs (static initialisation), the plain build is used.
const bool SimdPath::detail::avxPresent = detectAvx();
