#pragma once

#include "dsp/qvsp_filter_velkin_high_shelf.h"
#include "dsp/qvsp_filter_velkin_low_shelf.h"

// A tone tilt from two one-pole shelves: tilt 0 is dark (+range low, -range high), 0.5 flat,
// 1 bright. The low shelf inverts polarity, so the output is the negative of a plain tilt.
class qvsp_tilting_eq : public qvsp_filter
{
public:
    qvsp_tilting_eq();

    void reset() override;
    void setSampleRate (float newSampleRate) override;
    float process (float x) override { return lowShelf.process (highShelf.process (x)); }
    void setPassThrough (bool) override {}
    void setFrequency (float newFrequency) override;
    void setQ (float) override {}
    void setResonance (float) override {}
    void computeCoefficients() override {}

    // Recomputes both shelves on every call.
    virtual void setTilt (float newTilt);
    virtual void setRange (float newRangeDb);
    virtual void setLowFrequency (float newFrequency) { lowShelf.setFrequency (newFrequency); }
    virtual void setHighFrequency (float newFrequency) { highShelf.setFrequency (newFrequency); }

    // The largest gain of the tilt at any frequency (1 when flat, about 4 at the full 12 dB):
    // both shelves are first-order and lean the same way, so it is at DC or at Nyquist.
    float peakGain() const noexcept;

    qvsp_filter_velkin_low_shelf lowShelf;
    qvsp_filter_velkin_high_shelf highShelf;
    float range = 12.0f;
    float tilt = 0.5f;
};
