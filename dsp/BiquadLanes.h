#pragma once

#include "dsp/qvsp_filter_rbj.h"

#include <array>
#include <emmintrin.h>

// Up to four cookbook biquads (qvsp_filter_rbj::process, with its alternating denormal offset)
// in the lanes of one SSE register, with the same operations in the same order, so each lane
// gives exactly what its filter gives alone. While the lanes run, the filters' state lives here;
// give hands it back. A lane without a filter carries zeros.
struct BiquadLanes
{
    __m128 b0, b1, b2, a1, a2, x1, x2, y1, y2, offset;

    void take (const std::array<qvsp_filter_rbj*, 4>& filters) noexcept
    {
        b0 = gather (filters, &qvsp_filter_rbj::b0);
        b1 = gather (filters, &qvsp_filter_rbj::b1);
        b2 = gather (filters, &qvsp_filter_rbj::b2);
        a1 = gather (filters, &qvsp_filter_rbj::a1);
        a2 = gather (filters, &qvsp_filter_rbj::a2);
        x1 = gather (filters, &qvsp_filter_rbj::x1);
        x2 = gather (filters, &qvsp_filter_rbj::x2);
        y1 = gather (filters, &qvsp_filter_rbj::y1);
        y2 = gather (filters, &qvsp_filter_rbj::y2);
        offset = gather (filters, &qvsp_filter_rbj::denormalOffset);
    }

    void give (const std::array<qvsp_filter_rbj*, 4>& filters) const noexcept
    {
        scatter (x1, filters, &qvsp_filter_rbj::x1);
        scatter (x2, filters, &qvsp_filter_rbj::x2);
        scatter (y1, filters, &qvsp_filter_rbj::y1);
        scatter (y2, filters, &qvsp_filter_rbj::y2);
        scatter (offset, filters, &qvsp_filter_rbj::denormalOffset);
    }

    __m128 process (__m128 x) noexcept
    {
        __m128 y = _mm_mul_ps (b0, x);
        y = _mm_add_ps (y, _mm_mul_ps (b1, x1));
        y = _mm_add_ps (y, _mm_mul_ps (b2, x2));
        y = _mm_sub_ps (y, _mm_mul_ps (a1, y1));
        y = _mm_sub_ps (y, _mm_mul_ps (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = _mm_add_ps (y1, offset);
        y1 = y;
        offset = _mm_xor_ps (offset, _mm_set1_ps (-0.0f));
        return y;
    }

private:
    static __m128 gather (const std::array<qvsp_filter_rbj*, 4>& f, float qvsp_filter_rbj::*field) noexcept
    {
        const auto at = [&f, field] (size_t i) { return f[i] != nullptr ? f[i]->*field : 0.0f; };
        return _mm_setr_ps (at (0), at (1), at (2), at (3));
    }

    static void scatter (__m128 v, const std::array<qvsp_filter_rbj*, 4>& f, float qvsp_filter_rbj::*field) noexcept
    {
        alignas (16) float values[4];
        _mm_store_ps (values, v);
        for (size_t i = 0; i < 4; ++i)
            if (f[i] != nullptr)
                f[i]->*field = values[i];
    }
};
