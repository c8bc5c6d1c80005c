// Ways to take the hysteresis model across a large field step, measured on the model alone: the
// largest and the RMS difference from the Jiles-Atherton equations integrated finely
// (tests/reference), the DC of that difference (a loop pushed to one side), and the slope
// evaluations paid per sub-sample. The field is the channel's own: loud tones through its
// pre-emphasis and up-sampler, times its field gain. Each method takes the usual single step
// wherever the field moves by at most the integrator's sub-step and its own way across larger
// steps, so it differs from the product only there.
// Run it from a Release build: tests/vellomar_hysteresis_steps
#include "dsp/HysteresisModel.h"
#include "dsp/qvsp_tape_hysteresis.h"
#include "reference/JilesAthertonReference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Only the sine phase of the test tones uses this.
constexpr double pi = 3.141592653589793;
// The tones are made at this rate; the model sees the field at hostRate times the oversampling
// factor.
constexpr double hostRate = 48000.0;

// A test input: one tone, and with withMusic two fixed tones at 220 Hz (amplitude 0.35) and 1375
// Hz (0.2) added under it.
struct Signal
{
    double frequency, levelDb; // a tone at frequency, levelDb; with music, under it
    bool withMusic;
};

// The field the model sees for 0.1 s of the signal at the factor and drive.
std::vector<float> fieldFor (int factor, float drive, const Signal& s)
{
    // Each call builds a fresh channel, so every field starts from the same filter state.
    qvsp_tape_hysteresis channel;
    channel.oversamplingFactor = factor;
    channel.prepare (hostRate, 512);
    channel.setDrive (drive);
    // Level in dBFS to linear amplitude, e.g. -6 dB gives 10^(-0.3), about 0.501.
    const double amplitude = std::pow (10.0, s.levelDb / 20.0);
    std::vector<float> field;
    // 0.1 s is 4800 host samples, so the field holds 4800 * factor sub-samples.
    for (int n = 0; n < (int) (0.1 * hostRate); ++n)
    {
        const double t = n / hostRate;
        double x = amplitude * std::sin (2.0 * pi * s.frequency * t);
        if (s.withMusic)
            x += 0.35 * std::sin (2.0 * pi * 220.0 * t) + 0.2 * std::sin (2.0 * pi * 1375.0 * t);
        // The other three entries start at zero, and only the up-sampler fills them, so factor may
        // not exceed 4.
        float sub[4] = { channel.processInput ((float) x) };
        if (channel.oversampler != nullptr)
            channel.oversampler->processUp (sub[0], sub);
        // Each sub-sample is scaled by the channel's field gain, which is what the model
        // integrates.
        for (int i = 0; i < factor; ++i)
            field.push_back (sub[i] * channel.driveGain);
    }
    return field;
}

using Model = HysteresisModel<float>;

// The slope and the denominator of its irreversible part, as HysteresisModel::slope forms them.
float slopeAndDenominator (const Model& model, float coercivityTerm, float h, float m, float& denominator)
{
    // Recomputes the parts of the slope that the slope call does not return, so that the
    // exponential and implicit methods can get the stiff denominator D. It does this from the same
    // model, h and m.
    const float q = (h + model.meanField * m) * model.inverseShape;
    float l, dl;
    Model::langevin (q, l, dl);
    const float gap = model.saturation * l - m;
    // D = directed coercivity term minus the scaled mean field times the gap to the anhysteretic
    // value; its sign and size set the exponent z.
    denominator = coercivityTerm - model.scaledMeanField * gap;
    return model.slope (coercivityTerm, h, m);
}

// phi1 (z) = (e^z - 1) / z and phi2 (z) = (e^z - 1 - z) / z^2 for z <= 0, series near 0.
void phis (float z, float& phi1, float& phi2)
{
    // The direct quotients lose most of their digits to cancellation as z nears 0, because e - 1
    // is then close to z. Below |z| = 0.1 the truncated series is used instead. For example, at z
    // = -0.05 the series gives about 0.97541, and (e^-0.05 - 1) / -0.05 gives the same. At z = 0
    // only the series branch is taken, so the division by zero in the direct form is never
    // selected.
    const float e = LaneFunctions::expOfNonPositive (z);
    const float direct1 = (e - 1.0f) / z;
    const float direct2 = (direct1 - 1.0f) / z;
    const float series1 = 1.0f + z * (0.5f + z * (1.0f / 6.0f + z * (1.0f / 24.0f)));
    const float series2 = 0.5f + z * (1.0f / 6.0f + z * (1.0f / 24.0f + z * (1.0f / 120.0f)));
    const bool small = std::abs (z) < 0.1f;
    phi1 = small ? series1 : direct1;
    phi2 = small ? series2 : direct2;
}

// z = -dH / D, the stiff part's exponent over the step: non-positive, bounded.
float exponentFor (float dH, float denominator)
{
    // Example: dH = 0.6 and D = 0.12 give z = -5. A positive z, where dH and D differ in sign, is
    // clamped to 0. That makes phi1 = 1 (a plain Euler step) and makes the implicit weight 1.
    const float z = -dH / denominator;
    // The -80 floor keeps the exponential well away from underflow on very large steps.
    return std::max (std::min (z, 0.0f), -80.0f);
}

// The tally of slope evaluations for one run; it is passed by reference through every step so all
// methods add to it the same way.
struct Counter
{
    long long evaluations = 0;
};

// One large step from (h0, m0) across dH by each method.
using LargeStep = std::function<float (const Model&, float coercivityTerm, float h0, float m0, float dH, bool fourthOrder, Counter&)>;

// The product's ordinary explicit step, charged 4 evaluations for the fourth-order form and 2 for
// the midpoint form.
float explicitStep (const Model& model, float ct, float h0, float m0, float dH, bool fourthOrder, Counter& c)
{
    c.evaluations += fourthOrder ? 4 : 2;
    return model.integrate (ct, h0, m0, dH, fourthOrder);
}

// Equal explicit sub-steps at a given count per unit field for each order.
LargeStep equalExplicitSteps (float perUnitFourth, float perUnitMidpoint)
{
    return [=] (const Model& model, float ct, float h0, float m0, float dH, bool fourthOrder, Counter& c)
    {
        // Example: dH = 1.0 at 3 per unit gives ceil(3.0) = 3 steps of 0.333. At 1 / 0.38 per unit
        // (about 2.63), dH = 1.0 also gives 3.
        const float wanted = std::ceil (std::abs (dH) * (fourthOrder ? perUnitFourth : perUnitMidpoint));
        // The cap of 16 means that above 16 / perUnit the sub-steps grow beyond their target size.
        const int steps = (int) std::clamp (wanted, 1.0f, 16.0f);
        const float step = dH / (float) steps;
        float m = m0, at = h0;
        for (int i = 0; i < steps; ++i)
        {
            m = explicitStep (model, ct, at, m, step, fourthOrder, c);
            at += step;
        }
        return m;
    };
}

// Exponential time differencing: the stiff part -M / D frozen over each sub-step and solved
// exactly, the rest taken as constant (first order) or as linear in the field (second order,
// Cox and Matthews' ETD2RK: HysteresisModel::exponentialStep).
LargeStep exponentialSteps (float largest, bool secondOrder)
{
    // The order comes from the captured secondOrder; the fourth-order flag is ignored here.
    return [=] (const Model& model, float ct, float h0, float m0, float dH, bool, Counter& c)
    {
        // Example: dH = 2.0 with largest 0.7 gives ceil(2.857) = 3 sub-steps of 0.667.
        const int steps = (int) std::clamp (std::ceil (std::abs (dH) / largest), 1.0f, 16.0f);
        const float step = dH / (float) steps;
        float m = m0, at = h0;
        for (int i = 0; i < steps; ++i)
        {
            if (secondOrder)
            {
                m = model.exponentialStep (ct, at, m, step);
                // Charged as two evaluations per sub-step, the same charge the product lambda in
                // main applies to each exponentialStep.
                c.evaluations += 2;
            }
            else
            {
                float denominator;
                const float g0 = slopeAndDenominator (model, ct, at, m, denominator);
                float phi1, phi2;
                const float z = exponentFor (step, denominator);
                phis (z, phi1, phi2);
                // Exponential Euler: M(h + step) = M + step * phi1(z) * g(h, M), which is exact
                // when the slope is linear in M with rate -1 / D.
                m = m + step * phi1 * g0;
                c.evaluations += 1;
            }
            at += step;
        }
        return m;
    };
}

// Linearly implicit (Rosenbrock) Euler with the stiff part's Jacobian -1 / D, or the two-stage
// L-stable ROS2 of Verwer et al.
LargeStep linearlyImplicitSteps (float largest, bool secondOrder)
{
    // As in exponentialSteps, the passed order flag is unused.
    return [=] (const Model& model, float ct, float h0, float m0, float dH, bool, Counter& c)
    {
        const int steps = (int) std::clamp (std::ceil (std::abs (dH) / largest), 1.0f, 16.0f);
        const float step = dH / (float) steps;
        float m = m0, at = h0;
        for (int i = 0; i < steps; ++i)
        {
            float denominator;
            const float g0 = slopeAndDenominator (model, ct, at, m, denominator);
            // z stands for -step * J with J = -1 / D, so 1 - z is the linear system's matrix for
            // this scalar problem.
            const float z = exponentFor (step, denominator); // -h J
            c.evaluations += 1;
            if (secondOrder)
            {
                // gamma = 1 + 1/sqrt(2), which makes the two-stage scheme L-stable.
                constexpr float gamma = 1.0f + 0.70710678f;
                // w = 1 / (1 - gamma z). For example, z = -5 gives w = 1 / (1 + 8.54), about
                // 0.105, so large stiff steps are strongly damped.
                const float w = 1.0f / (1.0f - gamma * z);
                const float k1 = g0 * w;
                // The second stage evaluates the slope at the step's end, using the first stage's
                // estimate.
                const float g1 = model.slope (ct, at + step, m + step * k1);
                const float k2 = (g1 - 2.0f * k1) * w;
                // Weights 3/2 and 1/2 combine the two stages into the second-order update.
                m = m + step * (1.5f * k1 + 0.5f * k2);
                c.evaluations += 1;
            }
            else
            {
                // Linearly implicit Euler: the Euler increment divided by 1 - z.
                m = m + step * g0 / (1.0f - z);
            }
            at += step;
        }
        return m;
    };
}

// A table row: the name is printed and matched by the command-line filter; large handles only the
// steps above one sub-step.
struct Method
{
    std::string name;
    LargeStep large;
};

struct Result
{
    // Per run: largest absolute difference, RMS, mean signed difference, evaluations per
    // sub-sample, and the share of sub-samples that took the large path.
    double largest = 0.0, rms = 0.0, dc = 0.0, evaluationsPerSubSample = 0.0, largeShare = 0.0;
};

// The reference's magnetisation over a field.
std::vector<double> referenceFor (const std::vector<float>& field)
{
    // A fresh reference per field, on its default settings, starting at zero field and zero
    // magnetisation just as run does.
    JilesAthertonReference reference;
    std::vector<double> m;
    for (const float h : field)
        m.push_back (reference.step ((double) h));
    return m;
}

Result run (const Method& method, const std::vector<float>& field, const std::vector<double>& expected, int factor)
{
    qvsp_tape_hysteresis channel;
    // The channel is set to the model's own rate so that its order choice and sub-step density
    // match that rate.
    channel.setSampleRate ((float) (hostRate * factor));
    const bool fourthOrder = channel.useFourthOrder != 0;
    // The number of sub-steps the product takes per unit field change. Any step needing more than
    // one goes to the method under test.
    const float perUnit = channel.subStepsPerUnitField();
    const Model model = Model::of (channel.saturation, channel.anhystereticShape, channel.meanField, channel.reversibility, channel.coercivity);

    Counter counter;
    // The same starting state as the reference: zero field, zero magnetisation, rising direction.
    float m = 0.0f, previous = 0.0f, direction = 1.0f;
    double sumSquares = 0.0, sum = 0.0, largest = 0.0;
    int counted = 0, large = 0;
    // The first quarter is left out of the error, so the start from zero magnetisation does not
    // count. At 1x that is the first 1200 of 4800 sub-samples.
    const int skip = (int) field.size() / 4;
    for (size_t n = 0; n < field.size(); ++n)
    {
        const float h = field[n];
        const float dH = h - previous;
        // The thresholds match JilesAthertonReference::step. Changes of 1e-6 or less keep the old
        // direction. Changes below 1e-9 are not integrated.
        if (std::abs (dH) > 1.0e-6f)
            direction = dH > 0.0f ? 1.0f : -1.0f;
        const float ct = model.directedCoercivity (direction);
        float next = m;
        if (! (std::abs (dH) < 1.0e-9f))
        {
            // Example: with 3 sub-steps per unit, any dH above 0.333 takes the method's own path,
            // and smaller ones take the single product step.
            if (std::abs (dH) * perUnit > 1.0f)
            {
                next = method.large (model, ct, previous, m, dH, fourthOrder, counter);
                ++large;
            }
            else
            {
                next = explicitStep (model, ct, previous, m, dH, fourthOrder, counter);
            }
        }
        // Like the reference, a non-finite result resets to 0 and the magnetisation is held within
        // 1.05 Ms, so both sides are limited alike.
        if (! std::isfinite (next))
            next = 0.0f;
        m = std::clamp (next, -1.05f * channel.saturation, 1.05f * channel.saturation);
        previous = h;

        const double theirs = expected[n];
        if ((int) n >= skip)
        {
            const double d = (double) m - theirs;
            largest = std::max (largest, std::abs (d));
            sumSquares += d * d;
            sum += d;
            ++counted;
        }
    }
    Result r;
    r.largest = largest;
    // The field always holds at least 4800 samples, so counted is never zero.
    r.rms = std::sqrt (sumSquares / counted);
    r.dc = sum / counted;
    // The cost is spread over every sub-sample, including the unmeasured first quarter and the
    // steps too small to integrate.
    r.evaluationsPerSubSample = (double) counter.evaluations / (double) field.size();
    r.largeShare = (double) large / (double) field.size();
    return r;
}
} // namespace

int main (int argc, char** argv)
{
    // An optional first argument keeps only the methods whose names contain it.
    const std::string only = argc > 1 ? argv[1] : "";

    std::vector<Method> methods = {
        { "explicit, sub-steps of 1/3 (4th) and 1/4 (midpoint)", equalExplicitSteps (3.0f, 4.0f) },
        { "explicit, sub-steps of 0.38 and 0.27 (the stability edges)", equalExplicitSteps (1.0f / 0.38f, 1.0f / 0.27f) },
    };
    // The product's own rule: the channel's subStepsFor sets the count. Each exponentialStep is
    // charged 2 evaluations, the same as in exponentialSteps.
    methods.push_back ({ "the product: exponential, sub-steps up to 1.5", [] (const Model& model, float ct, float h0, float m0, float dH, bool fourthOrder, Counter& c)
    {
        qvsp_tape_hysteresis rule;
        rule.useFourthOrder = fourthOrder ? 1 : 0;
        const int steps = rule.subStepsFor (dH);
        const float step = dH / (float) steps;
        float m = m0, at = h0;
        for (int i = 0; i < steps; ++i)
        {
            m = model.exponentialStep (ct, at, m, step);
            at += step;
        }
        c.evaluations += 2 * steps;
        return m;
    } });
    // ETD2RK and ROS2 side by side at six sub-step limits, so each pair is compared at the same
    // step sizes.
    for (float largest : { 0.35f, 0.5f, 0.7f, 1.0f, 1.5f, 3.0f })
    {
        char text[96];
        std::snprintf (text, sizeof text, "ETD2RK, sub-steps up to %.2f", (double) largest);
        methods.push_back ({ text, exponentialSteps (largest, true) });
        std::snprintf (text, sizeof text, "ROS2, sub-steps up to %.2f", (double) largest);
        methods.push_back ({ text, linearlyImplicitSteps (largest, true) });
    }
    // The first-order forms at two limits only.
    for (float largest : { 0.35f, 0.7f })
    {
        char text[96];
        std::snprintf (text, sizeof text, "exponential Euler, sub-steps up to %.2f", (double) largest);
        methods.push_back ({ text, exponentialSteps (largest, false) });
        std::snprintf (text, sizeof text, "linearly implicit Euler, sub-steps up to %.2f", (double) largest);
        methods.push_back ({ text, linearlyImplicitSteps (largest, false) });
    }

    // 2 drives x 5 frequencies x 4 levels gives 40 cases. Only the 12 kHz ones carry the music
    // under the tone.
    std::vector<std::pair<float, Signal>> cases;
    for (float drive : { 0.8f, 1.0f })
        for (double f : { 5000.0, 9000.0, 12000.0, 15000.0, 20000.0 })
            for (double level : { -18.0, -12.0, -6.0, 0.0 })
                cases.push_back ({ drive, { f, level, f == 12000.0 } });

    for (int factor : { 1, 2, 4 })
    {
        // Fields and their references are built once per factor and shared by every method, since
        // the reference integration is the slow part.
        std::vector<std::vector<float>> fields;
        std::vector<std::vector<double>> expected;
        for (const auto& [drive, signal] : cases)
        {
            fields.push_back (fieldFor (factor, drive, signal));
            expected.push_back (referenceFor (fields.back()));
        }

        std::printf ("## %dx (model at %.0f kHz), Drive 80 and 100, 5-20 kHz at -18..0 dBFS (%zu cases)\n\n", factor,
                     hostRate * factor / 1000.0, cases.size());
        std::printf ("| method | largest difference | worst RMS | worst |DC| of the difference | slope evaluations / sub-sample (worst, mean) | 12 kHz -6 dBFS Drive 100: largest, evaluations |\n|---|---|---|---|---|---|\n");
        for (const auto& method : methods)
        {
            if (! only.empty() && method.name.find (only) == std::string::npos)
                continue;
            // Largest, RMS and |DC| are worst cases over all 40 inputs. meanCost is the average
            // cost, built up one case at a time.
            double largest = 0.0, rms = 0.0, dc = 0.0, worstCost = 0.0, meanCost = 0.0, loudLargest = 0.0, loudCost = 0.0;
            for (size_t i = 0; i < cases.size(); ++i)
            {
                const auto r = run (method, fields[i], expected[i], factor);
                largest = std::max (largest, r.largest);
                rms = std::max (rms, r.rms);
                dc = std::max (dc, std::abs (r.dc));
                worstCost = std::max (worstCost, r.evaluationsPerSubSample);
                meanCost += r.evaluationsPerSubSample / (double) cases.size();
                // Picks the single case Drive 1.0, 12 kHz at -6 dBFS (with music) for the table's
                // last column.
                if (cases[i].first == 1.0f && cases[i].second.frequency == 12000.0 && cases[i].second.levelDb == -6.0)
                {
                    loudLargest = r.largest;
                    loudCost = r.evaluationsPerSubSample;
                }
            }
            std::printf ("| %s | %.3g | %.3g | %.3g | %.2f, %.2f | %.3g, %.2f |\n", method.name.c_str(), largest, rms, dc, worstCost, meanCost,
                         loudLargest, loudCost);
        }
        std::printf ("\n");
        std::fflush (stdout);
    }
    return 0;
}
