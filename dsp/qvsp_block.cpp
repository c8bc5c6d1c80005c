/*
 * Keeps the sample rate with its reciprocal and samples per millisecond, and runs a block as one
 * process call per sample.
 */
#include "dsp/qvsp_block.h"

void qvsp_block::setSampleRate (float newSampleRate)
{
    sampleRate = newSampleRate;
    inverseSampleRate = 1.0f / newSampleRate;
    samplesPerMillisecond = static_cast<float> (newSampleRate * 0.001);
}

void qvsp_block::processBlock (const float* input, float* output, int count)
{
    // Each input sample is read before its slot is written, so in-place blocks work.
    for (int i = 0; i < count; ++i)
        output[i] = process (input[i]);
}
