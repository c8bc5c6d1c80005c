#include <gtest/gtest.h>

#include "dsp/NoisePair.h"
#include "reference/ReferenceChain.h"

#include <cmath>
#include <vector>

// While both generators hiss, the pair runs their filters in lanes and keeps the filters' state
// itself; every way in and out of that (type changes, the amount reaching zero, a new prepare)
// must give the noise of the two generators run each on its own, within 1e-5 (-100 dB), and
// the same fades at the same samples.
namespace
{
struct Step
{
    int samples;
    int type;     // -1: leave as it is
    float amount; // < 0: leave as it is
    bool prepare = false;
};
} // namespace

TEST (NoisePair, followsTheStraightforwardPairThroughEveryChangeOfHissing)
{
    const std::vector<std::vector<Step>> runs {
        // Hiss on and off by the amount, with fades to other types and back.
        { { 3000, 0, 0.5f }, { 2000, -1, 0.0f }, { 2000, -1, 0.7f }, { 3000, 1, -1.0f }, { 3000, 0, -1.0f }, { 3000, 7, -1.0f } },
        // A change back to hiss in the middle of the fade away from it.
        { { 1000, 0, 1.0f }, { 100, 3, -1.0f }, { 2000, 0, -1.0f }, { 1000, 2, 0.3f }, { 3000, 0, 0.9f } },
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

                for (int i = 0; i < step.samples; ++i, ++at)
                {
                    const float x = input.nextFloat() - 0.5f;
                    const float mine = pair.processSample (x);
                    const float theirs = reference.nextSample().on (x);
                    ASSERT_NEAR (mine, theirs, 1.0e-5f) << "run " << r << " at " << rate << " Hz, sample " << at;
                }
                ASSERT_EQ (pair.getActive(), reference.getActive());
                ASSERT_EQ (pair.isCrossfading(), reference.isCrossfading());
            }
        }
    }
}
