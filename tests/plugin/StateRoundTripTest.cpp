// What the processor writes it can read: accepted states, however large and whatever letters
// they carry, come back from the host state and from a preset file with their parameters.
#include <gtest/gtest.h>

#include "common/TempHome.h"
#include "plugin/SafeXml.h"
#include "plugin/VellomarAudioProcessor.h"

namespace stateRoundTripTest
{
// Builds a run of count copies of one letter, so values and names of an exact length can be made;
// letters (0xe9, 40000) gives 40,000 letters.
juce::String letters (juce::juce_wchar c, int count)
{
    return juce::String::repeatedString (juce::String::charToString (c), count);
}

// Wraps a Drive value, extra PARAM entries and extra elements after Parameters into a whole state
// document, with declaration, blank line and CR LF endings. The pieces go in as given, so callers
// must escape what they pass.
juce::String stateText (const juce::String& presetName, const juce::String& extraParams, const juce::String& extraElements,
                        float drive)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"" + presetName
         + "\" Version=\"65536\"><Parameters><PARAM id=\"Drive\" value=\"" + juce::String (drive) + "\"/>" + extraParams
         + "</Parameters>" + extraElements + "</VellomarSettings>\r\n";
}

// One state to try: the label names it in failure messages, and drive is the Drive value it must
// read back as after each route.
struct RoundTripCase
{
    juce::String label, text;
    float drive;
};

// Letters JUCE writes as references of every length: 2 to 7 digits.
const juce::juce_wchar someLetters[] = { 0xe9, 0x3042, 0x4e2d, 0x1f3b5, 0x10fffd, 0x80, 0xff };

// Random text of length letters. Per letter, 6 picks in 10 take one of someLetters, 2 in 10 a
// lower-case ASCII letter, and 2 in 10 a code point from 0x100 up to 0xD0FF, which stays below the
// surrogate range that starts at 0xD800.
juce::String fuzzedValue (juce::Random& random, int length)
{
    juce::String s;
    // Four bytes per letter covers the longest UTF-8 form, so the appends below need not grow the
    // storage.
    s.preallocateBytes ((size_t) length * 4);
    for (int i = 0; i < length; ++i)
    {
        const int pick = random.nextInt (10);
        s += pick < 6 ? someLetters[random.nextInt ((int) std::size (someLetters))]
           : pick < 8 ? (juce::juce_wchar) ('a' + random.nextInt (26))
                      : (juce::juce_wchar) (0x100 + random.nextInt (0xd000));
    }
    return s;
}

// The ampersand goes first so the references added for quotes and angle brackets are not escaped a
// second time. These three are enough for values inside double-quoted attributes and for element
// text.
juce::String escaped (const juce::String& s)
{
    return s.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;");
}

std::vector<RoundTripCase> roundTripCases()
{
    std::vector<RoundTripCase> cases = {
        { "40,000 letters in an unknown element", stateText ("Mine", {}, "<Extra note=\"" + letters (0xe9, 40000) + "\"/>", 12.0f), 12.0f },
        { "40,000 letters in a parameter's unknown attribute",
          stateText ("Mine", "<PARAM id=\"Age\" value=\"1\" note=\"" + letters (0xe9, 40000) + "\"/>", {}, 13.0f), 13.0f },
        { "400,000 letters in an unknown element", stateText ("Mine", {}, "<Extra note=\"" + letters (0xe9, 400000) + "\"/>", 14.0f), 14.0f },
        { "100,000 Japanese letters in an unknown parameter",
          stateText ("Mine", "<PARAM id=\"Old\" value=\"" + letters (0x3042, 100000) + "\"/>", {}, 15.0f), 15.0f },
        { "a preset name of 300,000 letters", stateText (letters (0xe9, 300000), {}, {}, 16.0f), 16.0f },
        { "3,000 unknown parameters of letters", [] {
              juce::MemoryOutputStream params;
              for (int i = 0; i < 3000; ++i)
                  params << "<PARAM id=\"Old" << i << "\" value=\"" << letters (0x4e2d, 40) << "\"/>";
              return stateText ("Mine", params.toUTF8(), {}, 17.0f);
          }(), 17.0f },
    };

    // Fixed seed: the 40 fuzzed cases are the same on every run, so a failure can be reproduced.
    juce::Random random (31);
    for (int i = 0; i < 40; ++i)
    {
        // Streams grow their storage in steps; a string copies itself whole at every append.
        juce::MemoryOutputStream params, elements;
        // Letters of values to write into this case, from 1,000 to 300,999; each value adds 1 to
        // 50 or 1 to 60,000 letters, chosen by a coin toss.
        const int budget = 1000 + random.nextInt (300000);
        for (int used = 0; used < budget;)
        {
            const int length = 1 + random.nextInt (random.nextBool() ? 50 : 60000);
            const auto value = escaped (fuzzedValue (random, length));
            // PARAM ids X<used> never repeat, since used grows by at least one letter per step;
            // element names cycle through E0 to E49 and do repeat.
            if (random.nextBool())
                params << "<PARAM id=\"X" << used << "\" value=\"" << value << "\"/>";
            else
                elements << "<E" << used % 50 << " a=\"" << value << "\">" << value.substring (0, 100) << "</E" << used % 50 << ">";
            used += length;
        }
        const float drive = (float) random.nextInt (100);
        // The preset name is fuzzed as well, up to 399 letters, and escaped like the values.
        cases.push_back ({ "fuzzed " + juce::String (i), stateText (escaped (fuzzedValue (random, random.nextInt (400))), params.toUTF8(), elements.toUTF8(), drive), drive });
    }
    return cases;
}

float driveOf (VellomarAudioProcessor& processor)
{
    return processor.getParameterState().getRawParameterValue ("Drive")->load();
}

TEST (StateRoundTrip, everyAcceptedStateReadsBackFromHostStateAndPresetFile)
{
    TempHome home;
    // Both instances are reused across all cases, so each case must overwrite what the one before
    // left.
    VellomarAudioProcessor loaded, fresh;

    int accepted = 0;
    for (const auto& c : roundTripCases())
    {
        const auto xml = SafeXml::parse (c.text);
        if (xml == nullptr)
            continue;  // refused as it came: nothing to keep
        ++accepted;

        loaded.applyStateXml (*xml);
        ASSERT_FLOAT_EQ (driveOf (loaded), c.drive) << c.label;

        // The project's state, into a new instance.
        juce::MemoryBlock block;
        loaded.getStateInformation (block);
        // Fresh is first set to Drive 99 and the name Other, so a host state it refuses leaves
        // those rather than the previous case's values.
        fresh.applyStateXml (*SafeXml::parse (stateText ("Other", {}, {}, 99.0f)));
        fresh.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (driveOf (fresh), c.drive) << c.label << ": the host state (" << block.getSize() << " bytes) is refused";

        // A preset saved from it.
        juce::XmlElement element (loaded.stateRootTag);
        // Builds the preset file's text as saving would, then parses it back as loading a preset
        // would.
        loaded.writeStateXml (element);
        const auto presetText = SafeXml::toDocumentText (element);
        const auto preset = SafeXml::parse (presetText);
        ASSERT_NE (preset, nullptr) << c.label << ": a saved preset of " << presetText.getNumBytesAsUTF8() << " bytes is refused";
        fresh.applyStateXml (*preset);
        EXPECT_FLOAT_EQ (driveOf (fresh), c.drive) << c.label;
        EXPECT_EQ (fresh.getCurrentPresetName(), loaded.getCurrentPresetName()) << c.label;
    }
    // There are 6 fixed and 40 fuzzed cases; at least 30 must get past the parser, so the loop
    // cannot pass by skipping most of them.
    EXPECT_GE (accepted, 30);
}

} // namespace stateRoundTripTest
