#pragma once

// The root of the sample processors: a sample rate and a one-sample-in, one-sample-out
// interface, so filters, saturators and the tape model can be held by value and run alike.
class qvsp_block
{
public:
    virtual ~qvsp_block() = default;

    // Clears the processing history.
    virtual void reset() {}

    virtual void setSampleRate (float newSampleRate);

    virtual float process (float x) { return x; }

    // Input and output may be the same array; count must not be negative.
    virtual void processBlock (const float* input, float* output, int count);

    virtual void setPassThrough (bool) {}

    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float samplesPerMillisecond = 44.1f;
};
