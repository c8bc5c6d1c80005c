// Random and mutated host-state blocks through the host's state load: no crash, no hang, and
// the processor keeps producing finite audio from finite, in-range parameter values.
#include <gtest/gtest.h>

#include "common/StateBlock.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/SafeXml.h"
#include "plugin/VellomarAudioProcessor.h"

#include <cmath>
#include <iostream>
#include <set>
#include <sstream>

namespace stateFuzzTest
{
// Blocks generated per run; the loop stops early once a fatal assertion has fired.
constexpr int numberOfBlocks = 10000;

// Every accepted block is applied with the load's fades and waits (90 ms), so only this many
// are applied; the others that would be accepted are counted and left out.
constexpr int maximumApplied = 120;

// Substituted into value attributes: non-finite and overflowing numbers, empty and malformed
// numbers, and raw multi-byte sequences.
const char* const hostileValues[] = {
    "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999", "1e39", "-1e39", "1e308", "4.9e-324",
    "", " ", "abc", "0x10", "--5", "+", "1e", "99999999999999999999999999", "-0", "0.5.5", "1,5", "\xc3\xa9",
};

// Inserted at random offsets: stray markup, entity references, comments, CDATA, a DOCTYPE with an
// entity, partial PARAM elements and raw byte sequences.
const char* const markupPieces[] = {
    "<", ">", "/>", "</", "&", "&#x", "&#", "&amp;", "&lt;", ";", "\"", "'", "=", "<!--", "-->", "<![CDATA[", "]]>",
    "<?", "?>", "<!DOCTYPE a [<!ENTITY e \"ee\">]>", "<!ENTITY", "<a>", "</a>", "<PARAM id=\"Drive\" value=\"nan\"/>",
    "<PARAM id=\"Mix\"/>", "<PARAM/>", "<Parameters>", "</Parameters>", "text", "\r\n", "\t", "\xf0\x9f\x8e\x9b", "\xff", "\xc3",
};

// Seeded generator, so every run produces the same sequence of blocks and any failure can be
// reproduced.
struct Fuzzer
{
    explicit Fuzzer (juce::int64 seed) : random (seed) {}

    juce::String pick (const char* const* table, int size) { return juce::String::fromUTF8 (table[random.nextInt (size)]); }

    // Text edits that keep much of the structure, so the reader's deeper paths are reached.
    juce::String mutateText (juce::String text)
    {
        // One to four edits, each applied to the result of the previous one.
        const int edits = 1 + random.nextInt (4);
        for (int e = 0; e < edits; ++e)
        {
            const int length = text.length();
            // nextInt needs a positive bound, so empty text uses offset 0.
            const int at = length > 0 ? random.nextInt (length) : 0;

            switch (random.nextInt (8))
            {
                case 0: // a hostile number in place of a value
                {
                    // Searches for the next value attribute from a random start; 7 is the length
                    // of the attribute prefix it skips.
                    const int value = text.indexOf (random.nextInt (juce::jmax (1, length)), "value=\"");
                    if (value >= 0)
                    {
                        const int start = value + 7, end = text.indexOfChar (start, '"');
                        if (end > start)
                            text = text.replaceSection (start, end - start,
                                                        pick (hostileValues, (int) std::size (hostileValues)));
                    }
                    break;
                }
                // Deletes 1 to 8 characters.
                case 1: text = text.replaceSection (at, 1 + random.nextInt (8), {}); break;
                case 2: text = text.replaceSection (at, 0, pick (markupPieces, (int) std::size (markupPieces))); break;
                // Replaces one character with a printable ASCII character from 32 to 126.
                case 3: text = text.replaceSection (at, 1, juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95)))); break;
                case 4: text = text.substring (0, at); break;
                // The lower-case tag is still accepted, since the root tag is compared ignoring
                // case, while the near-miss spelling is refused.
                case 5: text = text.replace ("VellomarSettings", random.nextBool() ? "vellomarsettings" : "VellomarSetting"); break;
                // Renames the value attribute, or injects an extra Tone entry with the
                // out-of-range value 1e30.
                case 6: text = text.replace (random.nextBool() ? " value=\"" : "<Parameters>", random.nextBool() ? " x=\"" : "<Parameters><PARAM id=\"Tone\" value=\"1e30\"/>"); break;
                default:
                {
                    const int depth = 1 + random.nextInt (60);
                    // Nesting up to 60 deep, with between zero and as many closing tags as opening
                    // ones.
                    text = text.replaceSection (at, 0, juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", random.nextInt (depth + 1)));
                    break;
                }
            }
        }
        return text;
    }

    juce::MemoryBlock next (const juce::MemoryBlock& own, const juce::String& ownText)
    {
        // Cases 4 and 5 both fall to the text mutation, so about a third of blocks are mutated
        // text.
        switch (random.nextInt (6))
        {
            case 0: // random bytes, sometimes behind a valid header
            {
                // 0 to 79 random bytes.
                juce::MemoryBlock block ((size_t) random.nextInt (80));
                random.fillBitsRandomly (block.getData(), block.getSize());
                if (block.getSize() >= 8 && random.nextBool())
                {
                    // A 4-byte tag followed by a 4-byte length, whose value may disagree with the
                    // real size of the block.
                    block.copyFrom ("VC2!", 0, 4);
                    const auto length = (juce::uint32) random.nextInt (100);
                    block.copyFrom (&length, 4, 4);
                }
                return block;
            }
            case 1: // flipped bytes anywhere in our own block
            {
                auto block = own;
                auto* bytes = static_cast<juce::uint8*> (block.getData());
                for (int i = 1 + random.nextInt (8); --i >= 0;)
                    bytes[random.nextInt ((int) block.getSize())] ^= (juce::uint8) (1 + random.nextInt (255));
                return block;
            }
            case 2: // cut short
                // Always shorter than the processor's own block.
                return juce::MemoryBlock (own.getData(), (size_t) random.nextInt ((int) own.getSize()));
            case 3: // another length field
            {
                auto block = own;
                // Either an arbitrary 32-bit length or one up to twice the real size.
                const auto length = random.nextBool() ? (juce::uint32) random.nextInt() : (juce::uint32) random.nextInt ((int) own.getSize() * 2);
                block.copyFrom (&length, 4, 4);
                return block;
            }
            default:
                return stateBlockOf (mutateText (ownText));
        }
    }

    juce::Random random;
};

// JUCE's own debug checks on names in hostile markup (names that start with a digit, a dot or a
// dash) and on a header's encoding are expected; any other assertion is a fault.
bool isExpectedJuceDiagnostic (const std::string& line)
{
    // Matched by the source file name that appears in JUCE's assertion message.
    return line.find ("juce_XmlElement.cpp") != std::string::npos || line.find ("juce_XmlDocument.cpp") != std::string::npos;
}

TEST (StateFuzz, randomAndMutatedBlocksLeaveTheProcessorSound)
{
    TempHome home;
    {
        VellomarAudioProcessor installer;
    }
    // As in the core tests, removing the start-up preset makes the processor start from the
    // parameter defaults.
    home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();

    VellomarAudioProcessor processor;
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);

    juce::MemoryBlock own;
    processor.getStateInformation (own);
    // Drops the 8-byte header and the final byte, leaving the state text.
    const auto ownText = juce::String::fromUTF8 (static_cast<const char*> (own.getData()) + 8, (int) own.getSize() - 9);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // Processes two blocks of a sine wave, with the channels offset by one radian, and checks that
    // every sample is finite and every parameter is finite and inside its range. An ASSERT here
    // returns only from the lambda.
    auto processAndCheck = [&] (int index)
    {
        for (int b = 0; b < 2; ++b)
        {
            for (int i = 0; i < blockSize; ++i, phase += 0.05)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, i, 0.5f * (float) std::sin (phase + ch));
            processor.processBlock (audio, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << "block " << index;
        }

        for (size_t p = 0; p < parameterIds.size(); ++p)
        {
            const float value = processor.parameterValue (p);
            const auto& range = processor.getParameterState().getParameter (parameterIds[p].idString)->getNormalisableRange();
            ASSERT_TRUE (std::isfinite (value)) << parameterIds[p].idString << " after block " << index;
            ASSERT_GE (value, range.start) << parameterIds[p].idString << " after block " << index;
            ASSERT_LE (value, range.end) << parameterIds[p].idString << " after block " << index;
        }
    };

    std::ostringstream diagnostics;
    auto* const previousBuffer = std::cerr.rdbuf (diagnostics.rdbuf());

    Fuzzer fuzzer (0x5eed1e55);
    int applied = 0, leftOut = 0, refused = 0;

    // Checking for a fatal failure stops the run after a failed ASSERT in the lambda, since that
    // ASSERT cannot end the test itself.
    for (int n = 0; n < numberOfBlocks && ! ::testing::Test::HasFatalFailure(); ++n)
    {
        const auto block = fuzzer.next (own, ownText);
        const auto element = SafeXml::parseStateBlock (block.getData(), block.getSize());
        // Predicts acceptance with the same parse and case-insensitive root-tag test, before the
        // processor sees the block.
        const bool wouldApply = element != nullptr && element->getTagName().equalsIgnoreCase (processor.stateRootTag);

        // Capping applied blocks bounds the run to about 120 × 90 ms ≈ 10.8 s of fades and waits.
        if (wouldApply && applied >= maximumApplied)
        {
            ++leftOut;
            continue;
        }

        processor.setStateInformation (block.getData(), (int) block.getSize());
        applied += wouldApply ? 1 : 0;
        refused += element == nullptr ? 1 : 0;

        // Refused blocks are also processed every 50th block, 200 times in all, to confirm that a
        // refusal leaves the processor working.
        if (wouldApply || n % 50 == 0)
            processAndCheck (n);
    }

    // cerr is restored before the captured text is inspected, so later output reaches the console
    // again.
    std::cerr.rdbuf (previousBuffer);

    std::istringstream lines (diagnostics.str());
    std::set<std::string> expectedDiagnostics;
    for (std::string line; std::getline (lines, line);)
    {
        // Only assertion messages are judged; other captured output is ignored.
        if (line.find ("Assertion") == std::string::npos)
            continue;
        if (isExpectedJuceDiagnostic (line))
            expectedDiagnostics.insert (line.substr (line.rfind (' ') + 1)); // the file and line only
        else
            ADD_FAILURE() << line;
    }
    for (const auto& line : expectedDiagnostics)
        std::cout << "expected JUCE name check at " << line << std::endl;

    // Reaching the cap exactly shows that enough mutated blocks survive to be applied.
    EXPECT_EQ (applied, maximumApplied) << "the mutations should reach the reader's deeper paths";
    // More than 2500 of the 10000 blocks must be refused at the parse.
    EXPECT_GT (refused, numberOfBlocks / 4);
    std::cout << "state blocks: " << numberOfBlocks << ", applied " << applied << ", refused " << refused
              << ", accepted but left out " << leftOut << std::endl;
}

} // namespace stateFuzzTest
