/*
 * Checks the parameter text helpers, the tempo-division lookup, the parameter id table, the synced
 * time parameter and the full parameter layout against fixed expected values. Most tests loop over
 * a table of inputs and expected outputs, streaming the input into each failure message so a
 * failing row can be identified. The layout test builds a real value-tree state on a minimal
 * processor, so the parameters are created by the same layout function the plugin uses.
 */
#include <gtest/gtest.h>

#include "dsp/TempoDivisions.h"
#include "plugin/ParameterSet.h"
#include "plugin/SyncedTimeParameter.h"

namespace parameterSetTest
{
// One row for the text functions: the value passed in and the exact string that must come back.
struct TextCase
{
    float value;
    const char* expected;
};

TEST (ParameterTexts, integerSignedAndSpliceTexts)
{
    // The whole-number text rounds to nearest with ties to the even integer: 29.5 and 30.5 both
    // give "30", 0.5 gives "0", 2.5 gives "2" and 99.5 gives "100".
    const TextCase integerCases[] = { { 30.0f, "30" }, { 29.5f, "30" }, { 30.5f, "30" }, { 0.5f, "0" },
                                      { 2.5f, "2" }, { 99.5f, "100" }, { -3.4f, "-3" } };
    for (const auto& c : integerCases)
        EXPECT_EQ (integerValueText (c.value, 0), c.expected) << c.value;

    // A plus sign appears only when the rounded result is positive, so 0.5 rounds to the even 0
    // and shows no sign, while 0.6 gives "+1".
    const TextCase signedCases[] = { { 0.4f, "0" }, { 0.5f, "0" }, { 0.6f, "+1" }, { -0.6f, "-1" },
                                     { 100.0f, "+100" }, { -12.0f, "-12" } };
    for (const auto& c : signedCases)
        EXPECT_EQ (signedValueText (c.value, 0), c.expected) << c.value;

    // At 60 seconds and above the text switches to minutes, but 59.6 rounds to 60 and still shows
    // as seconds. Values below 10 keep one decimal, so 9.96 gives "10.0 sec" rather than the
    // whole-second form that 10.0 gets.
    const TextCase spliceCases[] = { { 60.0f, "1 min" }, { 59.6f, "60 sec" }, { 10.0f, "10 sec" },
                                     { 9.96f, "10.0 sec" }, { 0.5f, "0.5 sec" }, { 9.9f, "9.9 sec" } };
    for (const auto& c : spliceCases)
        EXPECT_EQ (spliceValueText (c.value, 0), c.expected) << c.value;
}

TEST (ParameterTexts, spliceTextsReadBackAsTheSecondsTheyShow)
{
    // Minutes and seconds, a bare number as seconds; the two texts just below a boundary stay
    // below it ("10.0 sec" is under 10, "60 sec" under a minute), so they show the same again.
    const struct { const char* text; float seconds; } cases[] = {
        { "1 min", 60.0f }, { "0.5 min", 30.0f }, { "12 sec", 12.0f }, { "0.5 sec", 0.5f }, { "9.9 sec", 9.9f },
        { "3", 3.0f }, { "7.25", 7.25f }, { " 30 s ", 30.0f }, { "4.5 SEC", 4.5f }, { "59.7 sec", 59.7f },
        { "10.0 sec", 9.99f }, { "60 sec", 59.9f }, { "10 sec", 10.0f }, { "60", 60.0f },
    };
    // The parser trims spaces, accepts "s" and any letter case for the unit, and treats a bare
    // number as seconds.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (spliceValueFromText (c.text), c.seconds) << c.text;

    // Round trip across the 10-second boundary: the text read back must format to the same text
    // again.
    EXPECT_EQ (spliceValueText (spliceValueFromText ("10.0 sec"), 0), "10.0 sec");
    EXPECT_EQ (spliceValueText (spliceValueFromText ("60 sec"), 0), "60 sec");
}

TEST (ParameterTexts, divisionIndexRoundsTiesToEven)
{
    // The rows fit index = round-half-even of 17·(1 − v), so the index falls as the value rises.
    // For example, 0.5 gives 8.5, which ties to the even 8. 0.25 gives 12.75, which rounds to 13.
    // 0.02 gives 16.66, which rounds to 17.
    const struct { float v; int index; const char* label; } cases[] = {
        { 0.5f, 8, "1/2 T" }, { 0.02f, 17, "1/32 " }, { 0.25f, 13, "1/16 D" }, { 0.75f, 4, "1/2 D" },
        { 1.0f, 0, "2/1  " }, { 0.0f, 17, "1/32 " },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (tempoDivisionIndex (c.v), c.index) << c.v;
        EXPECT_EQ (tempoDivisionNames[tempoDivisionIndex (c.v)], c.label) << c.v;
    }
    // Labels are padded to a common width, so "1/32 " and "2/1  " carry trailing spaces and every
    // comparison must include them. "1/16 D" is six characters long.
    EXPECT_EQ (tempoDivisionNames[13].length(), 6);
    // The triplet label at index 16 has no space before the T, unlike "1/2 T".
    EXPECT_EQ (tempoDivisionNames[16], "1/16T");
}

TEST (ParameterIds, tableOrderAndOutOfRangeIndices)
{
    // Index 18 is the last valid entry, so the table holds 19 ids, each with version hint 100.
    EXPECT_EQ (parameterIdAt (18).getParamID(), "DelayOn");
    EXPECT_EQ (parameterIdAt (18).getVersionHint(), 100);
    EXPECT_EQ (parameterIdAt (4).getParamID(), "Time");
    // Any index outside 0..18, negative or far too large, yields the placeholder id "invalid" with
    // version hint 0 instead of failing.
    for (int bad : { 19, -1, 1000 })
    {
        EXPECT_EQ (parameterIdAt (bad).getParamID(), "invalid") << bad;
        EXPECT_EQ (parameterIdAt (bad).getVersionHint(), 0) << bad;
    }
    EXPECT_EQ (parameterIndexOf ("Mix"), 11);
    // The lookup is case-sensitive: "mix" is not found and gives −1.
    EXPECT_EQ (parameterIndexOf ("mix"), -1);
}

TEST (SyncedTimeParameter, secondsAndDivisionTexts)
{
    // The seconds rows fit seconds = 0.02 + 9.98·v^(1/0.3). For example, v = 0.5 gives 0.5^3.33 ≈
    // 0.0992, and 0.02 + 9.98·0.0992 ≈ 1.01s.
    qv::SyncedTimeParameter p ({ "Time", 100 }, "Time", 0.02f, 10.0f, 0.3f);

    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.02f);
    // The stored value starts at 0 even though the reported default is 0.02.
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (p.getLabel(), "");

    const TextCase seconds[] = { { 0.0f, "0.02s" }, { 0.25f, "0.12s" }, { 0.5f, "1.01s" },
                                 { 0.75f, "3.85s" }, { 1.0f, "10.00s" }, { -1.0f, "0.02s" } };
    for (const auto& c : seconds)
        EXPECT_EQ (p.getText (c.value, 0), c.expected) << c.value;
    // With a length limit of 4, the text loses its unit and a decimal, leaving "10.0".
    EXPECT_EQ (p.getText (1.0f, 4), "10.0");

    // Once synced, the text comes from the tempo-division table, and a value outside 0..1 shows
    // nothing.
    p.setSynced (true);
    EXPECT_EQ (p.getText (0.5f, 0), "1/2 T");
    EXPECT_EQ (p.getText (0.02f, 2), "1/32 ");
    EXPECT_EQ (p.getText (-1.0f, 0), "");

    p.setValue (-1.0f);
    // setValue stores −1 without clamping it.
    EXPECT_EQ (p.getValue(), -1.0f);

    // While synced, neither a division label, a seconds text nor empty text is parsed; each
    // returns −1.
    for (const char* text : { "1/4  ", "1.00s", "" })
        EXPECT_EQ (p.getValueForText (text), -1.0f);
}

TEST (ParameterLayout, rangesDefaultsAndLabels)
{
    // Overrides only what AudioProcessor requires, so a value-tree state has a processor to attach
    // its parameters to.
    struct DummyProcessor : juce::AudioProcessor
    {
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    } processor;

    // Constructing the state adds every parameter from the layout to the processor. A null undo
    // manager means no undo history is kept.
    juce::AudioProcessorValueTreeState apvts (processor, nullptr, "Parameters", createParameterLayout());
    const auto& params = processor.getParameters();
    // Fatal here so the loop below never reads past the end of the expected table.
    ASSERT_EQ (params.size(), numParameters);

    // The rows follow the parameter table order. start, end and def are plain (unnormalised)
    // units, and the label is the unit suffix.
    const struct { const char* name; float start, end, def; const char* label; } expected[] = {
        { "Drive", 0, 100, 30, "%" }, { "Flutter", 0, 100, 25, "%" }, { "Wow", 0, 100, 25, "%" },
        { "Tone", -100, 100, 0, "" }, { "Time", 0, 1, 0.02f, "" }, { "Sync", 0, 1, 0, "" },
        { "Feedback", 0, 100, 35, "%" }, { "Width", 0, 100, 0, "%" }, { "Noise Type", 0, 8, 0, "" },
        { "Noise", 0, 100, 10, "%" }, { "Gated", 0, 1, 0, "" }, { "Mix", 0, 100, 100, "%" },
        { "Bypass", 0, 1, 0, "" }, { "Post", 0, 1, 0, "" }, { "Splice", 0.5f, 60, 0.5f, "" },
        { "Splice Dpt", 0, 100, 100, "%" }, { "Splice Pitch", 0, 1, 1, "" }, { "Splice Amp", 0, 1, 1, "" },
        { "Delay On", 0, 1, 1, "" },
    };

    for (int i = 0; i < numParameters; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        const auto& e = expected[i];
        EXPECT_EQ (p->getParameterID(), parameterIds[(size_t) i].idString);
        // A maximum length of 100 keeps the full name without truncation.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label) << e.name;
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start) << e.name;
        EXPECT_FLOAT_EQ (range.end, e.end) << e.name;
        // The default is stored normalised, so it is mapped back through the range before
        // comparing with the plain default.
        EXPECT_NEAR (range.convertFrom0to1 (p->getDefaultValue()), e.def, 1e-5) << e.name;
        EXPECT_EQ (p->getVersionHint(), 100);
    }

    // Skews: Width gives its upper range more travel, SpliceFreq its lower range.
    auto* width = apvts.getParameter ("Width");
    // 79.37 equals 100·0.5^(1/3), i.e. a skew of 3.
    EXPECT_NEAR (width->convertFrom0to1 (0.5f), 79.37f, 0.05f);
    auto* splice = apvts.getParameter ("SpliceFreq");
    // 6.4 fits 0.5 + 59.5·0.5^(1/0.3), the same exponent as the time mapping.
    EXPECT_NEAR (splice->convertFrom0to1 (0.5f), 6.4f, 0.1f);
    // Normalised 1.0 selects the last of the nine noise types, index 8.
    EXPECT_EQ (apvts.getParameter ("NoiseType")->getText (1.0f, 0), "Card Reader");
    // 12 is normalised and formatted back through the signed text, giving "+12".
    EXPECT_EQ (apvts.getParameter ("Tone")->getText (apvts.getParameter ("Tone")->convertTo0to1 (12.0f), 0), "+12");
}

} // namespace parameterSetTest
