#include <gtest/gtest.h>

#include "dsp/NoisePair.h"
#include "reference/ReferenceChain.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The pair makes its noise a run of samples at a time, the heard generator alone outside fades;
// through every change (type changes mid-run and mid-fade, the amount reaching zero, a new
// prepare, runs of any length) it must give the noise of the straightforward pair run sample by
// sample, within 1e-5 (-100 dB), with the same fades at the same samples.
namespace noisePairMatchesReferenceTest
{
struct Step
{
    int samples;
    int type;     // -1: leave as it is
    float amount; // < 0: leave as it is
    bool prepare = false;
};

TEST (NoisePair, followsTheStraightforwardPairThroughEveryChangeInRunsOfAnyLength)
{
    const std::vector<std::vector<Step>> runs {
        // Hiss on and off by the amount, with fades to other types and back.
        { { 3000, 0, 0.5f }, { 2000, -1, 0.0f }, { 2000, -1, 0.7f }, { 3000, 1, -1.0f }, { 3000, 0, -1.0f }, { 3000, 7, -1.0f } },
        // A change back to hiss in the middle of the fade away from it.
        { { 1000, 0, 1.0f }, { 100, 3, -1.0f }, { 2000, 0, -1.0f }, { 1000, 2, 0.3f }, { 3000, 0, 0.9f } },
        // The hums and the card reader (their sines made four at a time) and fades between them.
        { { 5000, 8, 1.0f }, { 3000, 4, -1.0f }, { 3000, 5, -1.0f }, { 20000, 8, -1.0f }, { 2000, 6, -1.0f } },
        // A new prepare while hissing, then a type outside the choices.
        { { 2000, 0, 0.4f }, { 2000, -1, -1.0f, true }, { 1500, 42, -1.0f }, { 1500, 0, -1.0f } },
    };

    for (size_t r = 0; r < runs.size(); ++r)
    {
        for (const double rate : { 44100.0, 96000.0 })
        {
            NoisePair pair;
            ReferenceNoise reference;
            pair.prepare (rate, 1234);
            reference.prepare (rate, 1234);
            juce::Random input (5);
            int at = 0;

            for (const auto& step : runs[r])
            {
                if (step.prepare)
                {
                    pair.prepare (rate, 77);
                    reference.prepare (rate, 77);
                }
                if (step.type >= 0)
                {
                    pair.setType (step.type);
                    reference.setType (step.type);
                }
                if (step.amount >= 0.0f)
                {
                    pair.setAmount (step.amount);
                    reference.setAmount (step.amount);
                }

                // Runs of 1, 5, 32 and 77 samples in turn, the last one cut to the step.
                constexpr int runLengths[] = { 1, 5, 32, 77 };
                for (int i = 0, run = 0; i < step.samples; ++run)
                {
                    const int length = std::min (runLengths[run % 4], step.samples - i);
                    float added[77], dropout[77];
                    pair.render (added, dropout, length);

                    for (int k = 0; k < length; ++k, ++i, ++at)
                    {
                        const float x = input.nextFloat() - 0.5f;
                        const float mine = added[k] + dropout[k] * x;
                        const float theirs = reference.nextSample().on (x);
                        ASSERT_NEAR (mine, theirs, 1.0e-5f) << "run " << r << " at " << rate << " Hz, sample " << at;
                    }
                }
                ASSERT_EQ (pair.getActive(), reference.getActive());
                ASSERT_EQ (pair.isCrossfading(), reference.isCrossfading());
            }
        }
    }
}

} // namespace noisePairMatchesReferenceTest
