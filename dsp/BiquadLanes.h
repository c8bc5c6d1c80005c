#pragma once

#include "dsp/qvsp_filter_rbj.h"
#include "dsp/simd/Lanes.h"

#include <array>

// Up to four cookbook biquads (qvsp_filter_rbj::process, with its alternating denormal offset)
// in lanes, with the same operations in the same order, so each lane gives exactly what its
// filter gives alone. While the lanes run, the filters' state lives here; give hands it back.
// A lane without a filter carries zeros.
struct BiquadLanes
{
    FloatLanes b0, b1, b2, a1, a2, x1, x2, y1, y2, offset;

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

    VELLOMAR_LANE_OP FloatLanes process (FloatLanes x) noexcept
    {
        FloatLanes y = b0 * x;
        y = y + b1 * x1;
        y = y + b2 * x2;
        y = y - a1 * y1;
        y = y - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1 + offset;
        y1 = y;
        offset = -offset;
        return y;
    }

private:
    static FloatLanes gather (const std::array<qvsp_filter_rbj*, 4>& f, float qvsp_filter_rbj::*field) noexcept
    {
        const auto at = [&f, field] (size_t i) { return f[i] != nullptr ? f[i]->*field : 0.0f; };
        return FloatLanes::of (at (0), at (1), at (2), at (3));
    }

    static void scatter (FloatLanes v, const std::array<qvsp_filter_rbj*, 4>& f, float qvsp_filter_rbj::*field) noexcept
    {
        alignas (16) float values[4];
        v.store (values);
        for (size_t i = 0; i < 4; ++i)
            if (f[i] != nullptr)
                f[i]->*field = values[i];
    }
};
