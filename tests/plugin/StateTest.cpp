#include <gtest/gtest.h>

#include "common/ProcessorInsides.h"
#include "common/StateBlock.h"
#include "common/TempHome.h"
#include "plugin/FactoryPresets.h"
#include "plugin/SafeXml.h"
#include "plugin/VellomarAudioProcessor.h"

#include <cmath>
#include <limits>

namespace stateTest
{
// Everything the processor tells the host.
struct HostRecorder : juce::AudioProcessorListener
{
    // One audioProcessorParameterChanged call: the parameter index and the normalised 0 to 1 value
    // the host receives.
    struct Change { int index; float value; };
    std::vector<Change> parameterChanges;
    // Each audioProcessorChanged notice, kept whole so tests can count them and check their flags.
    std::vector<ChangeDetails> displayUpdates;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { parameterChanges.push_back ({ index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { displayUpdates.push_back (details); }
    // Called after setup so that only the notices from the load under test remain.
    void clear() { parameterChanges.clear(); displayUpdates.clear(); }
};

// The XML declaration followed by one space, which is how the text inside a host block begins.
const char* const header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

struct StateFixture : ::testing::Test
{
    // The first processor is built and dropped at once; the start-up preset file is then deleted,
    // before the processor under test is made.
    StateFixture()
    {
        {
            VellomarAudioProcessor installer;
        }
        home.presetRoot().getChildFile (FactoryPresets::startUpPreset).deleteFile();
        processor = std::make_unique<VellomarAudioProcessor>();
        processor->addListener (&host);
    }

    ~StateFixture() override { processor->removeListener (&host); }

    // The plain value in the parameter's own range, for example Drive 55, not the 0 to 1 form.
    float raw (const char* id) const { return processor->getParameterState().getRawParameterValue (id)->load(); }

    void setRaw (const char* id, float value)
    {
        auto* p = processor->getParameterState().getParameter (id);
        // Converts the plain value to 0 to 1 and notifies the host, so the recorder also sees
        // these changes.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The host's route: the whole binary block goes through setStateInformation.
    void load (const juce::MemoryBlock& block) { processor->setStateInformation (block.getData(), (int) block.getSize()); }
    void load (const juce::String& text) { load (stateBlockOf (text)); }

    // The preset route. The parse is asserted so that text the parser refuses fails here, naming
    // the text, instead of failing later.
    void apply (const juce::String& text)
    {
        auto xml = SafeXml::parse (text);
        ASSERT_NE (xml, nullptr) << text;
        processor->applyStateXml (*xml);
    }

    // Plain values in parameterIds order, so the whole set can be compared before and after a
    // load.
    std::vector<float> allValues() const
    {
        std::vector<float> values;
        for (const auto& record : parameterIds)
            values.push_back (raw (record.idString));
        return values;
    }

    TempHome home;
    HostRecorder host;
    std::unique_ptr<VellomarAudioProcessor> processor;
};

struct RawValue { const char* id; float value; };

// Every parameter away from its default.
const RawValue changedValues[] = {
    { "Drive", 55 }, { "Flutter", 12 }, { "Wow", 61 }, { "Tone", -40 }, { "Time", 0.5f }, { "Sync", 1 },
    { "Feedback", 80 }, { "Width", 45 }, { "NoiseType", 3 }, { "NoiseAmount", 27 }, { "Gated", 1 },
    { "Mix", 66 }, { "Bypass", 1 }, { "PostDelay", 1 }, { "SpliceFreq", 12.5f }, { "SpliceDepth", 40 },
    { "SplicePitch", 0 }, { "SpliceAmp", 0 }, { "DelayOn", 0 },
};

TEST_F (StateFixture, hostStateRoundTripRestoresEveryValueTheNameAndTheEditorSize)
{
    // The list must name as many parameters as exist, so no parameter is left at its default and
    // missed by the round trip.
    ASSERT_EQ (std::size (changedValues), (size_t) numParameters);
    for (const auto& v : changedValues)
        setRaw (v.id, v.value);
    processor->setCurrentPresetName ("Round Trip");
    processor->interfaceSettings().uiWidth = 1234;
    processor->interfaceSettings().uiHeight = 411;

    juce::MemoryBlock block;
    processor->getStateInformation (block);

    TempHome otherHome;
    VellomarAudioProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());

    for (const auto& v : changedValues)
        EXPECT_NEAR (other.getParameterState().getRawParameterValue (v.id)->load(), v.value, 1e-4) << v.id;
    EXPECT_EQ (other.getCurrentPresetName(), "Round Trip");
    EXPECT_EQ (other.interfaceSettings().uiWidth, 1234);
    EXPECT_EQ (other.interfaceSettings().uiHeight, 411);
}

TEST_F (StateFixture, hostStateBlockIsJuceXmlBlockWithSingleLineText)
{
    processor->setCurrentPresetName ("Block");
    processor->interfaceSettings().uiWidth = 900;
    processor->interfaceSettings().uiHeight = 300;

    juce::MemoryBlock block;
    // Stale bytes go in first: the checks below on bytes 0 to 7 and on the size pass only if
    // getStateInformation replaces the block rather than appending to it.
    block.append ("stale contents", 14);
    processor->getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The same four magic bytes, read as one little-endian integer.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 556942166u);
    // Bytes 4 to 7 hold the text length, which is the block size minus 9: an 8-byte header and a
    // zero byte at the end. A 100-byte text, for example, gives a 109-byte block.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // Takes the bytes between the 8-byte header and the final zero.
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith (juce::String (header) + "<VellomarSettings PresetName=\"Block\" Version=\"65536\" uiWidth=\"900\" uiHeight=\"300\"><Parameters>")) << text;
    EXPECT_TRUE (text.endsWith ("</Parameters></VellomarSettings>")) << text;
    // Neither CR nor LF appears anywhere, so the host block's text is a single line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // The root's attributes, before Parameters, carry no PARAM entries.
    EXPECT_EQ (text.upToFirstOccurrenceOf ("<Parameters>", false, false).indexOf ("PARAM"), -1);
}

TEST_F (StateFixture, presetTextHasDeclarationBlankLineIndentsAndCrLf)
{
    processor->setCurrentPresetName ("Text Form");
    juce::XmlElement element (processor->stateRootTag);
    processor->writeStateXml (element);
    const auto text = SafeXml::toDocumentText (element);

    // The preset form: declaration, a blank line, two spaces of indent per level, and CR LF at the
    // end of every line.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"Text Form\" Version=\"65536\">\r\n  <Parameters>\r\n    <PARAM id=\"")) << text;
    EXPECT_TRUE (text.endsWith ("  </Parameters>\r\n</VellomarSettings>\r\n")) << text;
    // Once every CR LF pair is removed, no lone CR or LF may be left.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends with CR LF";
    EXPECT_EQ (element.getNumChildElements(), 1);
    // A single Parameters child that holds one PARAM per parameter.
    EXPECT_EQ (element.getChildElement (0)->getNumChildElements(), numParameters);

    // A long start tag continues on an aligned line once the attributes pass 60 characters.
    juce::XmlElement wide (processor->stateRootTag);
    // Fifty letters push the attributes past 60 characters, so Version moves to a new line,
    // indented to line up under PresetName.
    wide.setAttribute ("PresetName", juce::String::repeatedString ("n", 50));
    wide.setAttribute ("Version", 65536);
    EXPECT_EQ (SafeXml::toDocumentText (wide),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"" + juce::String::repeatedString ("n", 50)
                   + "\"\r\n                  Version=\"65536\"/>\r\n");
}

TEST_F (StateFixture, lowerCaseRootTagIsAppliedAndAnotherTagIsIgnored)
{
    // Both the root tag and the Parameters tag are matched without regard to case.
    apply ("<vellomarsettings PresetName=\"Lower\"><parameters><PARAM id=\"Drive\" value=\"77\"/></parameters></vellomarsettings>");
    EXPECT_EQ (processor->getCurrentPresetName(), "Lower");
    EXPECT_NEAR (raw ("Drive"), 77.0f, 1e-4);

    host.clear();
    // Through applyStateXml, an unknown root tag leaves name and values alone, starts no fade and
    // sends the host nothing.
    apply ("<OtherSettings PresetName=\"Other\"><Parameters><PARAM id=\"Drive\" value=\"12\"/></Parameters></OtherSettings>");
    EXPECT_EQ (processor->getCurrentPresetName(), "Lower");
    EXPECT_NEAR (raw ("Drive"), 77.0f, 1e-4);
    EXPECT_EQ (ProcessorInsides (*processor).outputFadeTarget.load(), 1.0f);
    EXPECT_TRUE (host.parameterChanges.empty());
    EXPECT_TRUE (host.displayUpdates.empty());
}

TEST_F (StateFixture, loadNotifiesHostWithDefaultDetailsAndClearsUndoHistory)
{
    setRaw ("Drive", 40);
    // Writes the parameters into the value tree before the load, so there is an earlier state an
    // undo step could return to.
    processor->getParameterState().copyState();
    host.clear();

    apply ("<VellomarSettings PresetName=\"Loaded\" Version=\"9\"><Parameters><PARAM id=\"Drive\" value=\"20\"/></Parameters></VellomarSettings>");

    // Exactly one notice. It marks latency, parameter info and program as changed, but not
    // non-parameter state.
    ASSERT_EQ (host.displayUpdates.size(), 1u);
    const auto& details = host.displayUpdates.front();
    EXPECT_TRUE (details.latencyChanged);
    EXPECT_TRUE (details.parameterInfoChanged);
    EXPECT_TRUE (details.programChanged);
    EXPECT_FALSE (details.nonParameterStateChanged);
    EXPECT_EQ (ProcessorInsides (*processor).outputFadeTarget.load(), 1.0f);

    // The value tree's own later write-back must not bring an undo step back.
    processor->getParameterState().copyState();
    // The load leaves no undo step behind, even after the tree's values are written back again.
    EXPECT_FALSE (processor->getUndoManager().canUndo());
}

TEST_F (StateFixture, blockWithoutEditorSizeSetsZero)
{
    processor->interfaceSettings().uiWidth = 900;
    processor->interfaceSettings().uiHeight = 300;
    load (juce::String (header) + "<VellomarSettings PresetName=\"No Size\" Version=\"65536\"><Parameters/></VellomarSettings>");
    EXPECT_EQ (processor->getCurrentPresetName(), "No Size");
    // A block whose root has no size attributes sets width and height to zero; it does not keep
    // the old size.
    EXPECT_EQ (processor->interfaceSettings().uiWidth, 0);
    EXPECT_EQ (processor->interfaceSettings().uiHeight, 0);
}

TEST_F (StateFixture, blockWithAnotherTagChangesNothingButTheEditorSize)
{
    processor->setCurrentPresetName ("Before");
    const auto before = allValues();
    // Through the host block, a root of another tag still gives the editor size, but its name and
    // parameters are ignored and no notice is sent.
    load (juce::String (header) + "<SomethingElse PresetName=\"After\" uiWidth=\"640\" uiHeight=\"213\"><Parameters><PARAM id=\"Drive\" value=\"99\"/></Parameters></SomethingElse>");
    EXPECT_EQ (processor->getCurrentPresetName(), "Before");
    EXPECT_EQ (allValues(), before);
    EXPECT_TRUE (host.displayUpdates.empty());
    EXPECT_EQ (processor->interfaceSettings().uiWidth, 640);
    EXPECT_EQ (processor->interfaceSettings().uiHeight, 213);
}

TEST_F (StateFixture, mixLockKeepsMixAndTellsTheHost)
{
    setRaw ("Mix", 80);
    processor->interfaceSettings().mixLock = true;
    host.clear();

    apply ("<VellomarSettings PresetName=\"Half Wet\"><Parameters><PARAM id=\"Mix\" value=\"50\"/><PARAM id=\"Drive\" value=\"70\"/></Parameters></VellomarSettings>");

    // With the lock on, Mix keeps 80 while the other values and the name come from the preset.
    EXPECT_NEAR (raw ("Mix"), 80.0f, 1e-4);
    EXPECT_NEAR (raw ("Drive"), 70.0f, 1e-4);
    EXPECT_EQ (processor->getCurrentPresetName(), "Half Wet");

    std::vector<float> mixNotices;
    for (const auto& change : host.parameterChanges)
        if (change.index == ParameterIndex::mix)
            mixNotices.push_back (change.value);
    ASSERT_FALSE (mixNotices.empty());
    // The last Mix notice carries 0.8, the normalised form of 80 on Mix's 0 to 100 range, so the
    // host ends up showing the kept value.
    EXPECT_NEAR (mixNotices.back(), 0.8f, 1e-5);

    processor->getParameterState().copyState();
    EXPECT_FALSE (processor->getUndoManager().canUndo());

    // Without the lock the preset's Mix is taken.
    processor->interfaceSettings().mixLock = false;
    apply ("<VellomarSettings PresetName=\"Half Wet\"><Parameters><PARAM id=\"Mix\" value=\"50\"/></Parameters></VellomarSettings>");
    EXPECT_NEAR (raw ("Mix"), 50.0f, 1e-4);
}

TEST_F (StateFixture, formerIdsAreIgnoredAndValuelessOrMissingEntriesTakeTheirDefaults)
{
    // These three are moved away from their defaults so that a reset to a default shows up.
    setRaw ("DelayOn", 0);
    setRaw ("Width", 60);
    setRaw ("Feedback", 90);

    // Saturation, Crinkle and TapeAge are not parameters and are skipped. DelayOn and Feedback
    // have no value, and Width has no entry at all.
    apply ("<VellomarSettings PresetName=\"Old Factory\" Version=\"9\"><Parameters>"
           "<PARAM id=\"Saturation\" value=\"3\"/><PARAM id=\"Crinkle\" value=\"0.4\"/><PARAM id=\"TapeAge\" value=\"1\"/>"
           "<PARAM id=\"DelayOn\"/><PARAM id=\"Drive\" value=\"64\"/><PARAM id=\"Feedback\"/>"
           "</Parameters></VellomarSettings>");

    EXPECT_EQ (processor->getCurrentPresetName(), "Old Factory");
    EXPECT_EQ (raw ("DelayOn"), 1.0f);
    // The processor's own delayOn flag follows the parameter, not only the stored value.
    EXPECT_TRUE (ProcessorInsides (*processor).delayOn.load());
    EXPECT_NEAR (raw ("Drive"), 64.0f, 1e-4);
    EXPECT_NEAR (raw ("Feedback"), 35.0f, 1e-4) << "without value: the default";
    EXPECT_NEAR (raw ("Width"), 0.0f, 1e-4) << "no entry at all: the default";
    EXPECT_EQ (processor->getParameterState().getParameter ("Saturation"), nullptr);
}

TEST_F (StateFixture, elementWithoutParametersAppliesNameAndNotifiesButKeepsValues)
{
    setRaw ("Drive", 44);
    const auto before = allValues();
    host.clear();

    // With no Parameters element the name is applied and one notice is sent, but every value is
    // kept. Above, an entry that was missing inside Parameters went to its default.
    apply ("<VellomarSettings PresetName=\"Name Only\" Version=\"65536\"/>");

    EXPECT_EQ (processor->getCurrentPresetName(), "Name Only");
    EXPECT_EQ (allValues(), before);
    EXPECT_EQ (host.displayUpdates.size(), 1u);
    EXPECT_EQ (ProcessorInsides (*processor).outputFadeTarget.load(), 1.0f);

    apply ("<VellomarSettings Version=\"65536\"/>");
    EXPECT_EQ (processor->getCurrentPresetName(), "") << "an absent name becomes the empty text";
}

TEST_F (StateFixture, loadingLeavesTheProgramIndexAlone)
{
    // Needs at least three programs, so that index 2 exists to pick.
    ASSERT_GT (processor->getNumPrograms(), 2);
    processor->setCurrentProgram (2);
    ASSERT_EQ (processor->getCurrentProgram(), 2);

    load (juce::String (header) + "<VellomarSettings PresetName=\"Host Project\"><Parameters><PARAM id=\"Drive\" value=\"10\"/></Parameters></VellomarSettings>");
    EXPECT_EQ (processor->getCurrentPresetName(), "Host Project");
    // The host block changes the preset name but leaves the program index at 2.
    EXPECT_EQ (processor->getCurrentProgram(), 2);
}

TEST_F (StateFixture, unreadableBlocksChangeNothing)
{
    setRaw ("Drive", 42);
    processor->setCurrentPresetName ("Untouched");
    processor->interfaceSettings().uiWidth = 777;
    processor->interfaceSettings().uiHeight = 259;
    const auto before = allValues();

    const juce::String good = juce::String (header) + "<VellomarSettings PresetName=\"Bad\" uiWidth=\"1\" uiHeight=\"1\"><Parameters><PARAM id=\"Drive\" value=\"1\"/></Parameters></VellomarSettings>";
    const auto goodBlock = stateBlockOf (good);

    // Copies the good block and writes length into bytes 4 to 7, low byte first; 0xFFFFFFF0 read
    // as a signed 32-bit number is -16.
    auto withLength = [&] (juce::uint32 length)
    {
        auto block = goodBlock;
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (juce::uint8) (length >> (8 * i));
        return block;
    };

    auto wrongMagic = goodBlock;
    // Alters the third magic byte only.
    static_cast<char*> (wrongMagic.getData())[2] = '3';

    // Cut to half the block, to the 8-byte header alone, and to the header plus one byte of text.
    juce::MemoryBlock truncated (goodBlock.getData(), goodBlock.getSize() / 2);
    juce::MemoryBlock headerOnly (goodBlock.getData(), 8);
    juce::MemoryBlock nineBytes (goodBlock.getData(), 9);

    // Each entity repeats the one before it ten times, so &d; would expand to 10,000 letters. The
    // document type declaration alone is meant to get it refused.
    const juce::String dtd = "<?xml version=\"1.0\"?><!DOCTYPE VellomarSettings [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                             "<VellomarSettings PresetName=\"&d;\" uiWidth=\"1\"/>";

    juce::MemoryBlock invalidUtf8 = stateBlockOf (juce::String (header) + "<VellomarSettings PresetName=\"x\" uiWidth=\"1\"/>");
    // Writes a lone 0xF0 byte 66 bytes into the text. In UTF-8 that byte starts a four-byte
    // sequence, and no continuation bytes follow it here.
    static_cast<juce::uint8*> (invalidUtf8.getData())[8 + 66] = 0xF0;

    const struct { const char* name; juce::MemoryBlock block; } cases[] = {
        { "empty", {} },
        { "header only", headerOnly },
        { "nine bytes", nineBytes },
        { "truncated", truncated },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (0) },
        { "negative length", withLength (0xFFFFFFF0u) },
        { "document type declaration", stateBlockOf (dtd) },
        { "entity declaration", stateBlockOf (juce::String (header) + "<VellomarSettings PresetName=\"<!ENTITY\" uiWidth=\"1\"/>") },
        { "not XML", stateBlockOf ("just some words, no markup") },
        { "start tag cut short", stateBlockOf (juce::String (header) + "<VellomarSettings PresetName=\"Bad\" uiWidth=\"1\"") },
        { "invalid UTF-8", invalidUtf8 },
        { "open reference at the end", stateBlockOf (juce::String (header) + "<VellomarSettings PresetName=\"Bad\" uiWidth=\"1\">&#x41") },
        { "too large", stateBlockOf (juce::String (header) + "<VellomarSettings PresetName=\"" + juce::String::repeatedString ("x", 1100000) + "\" uiWidth=\"1\"/>") },
        { "nested too deep", stateBlockOf (juce::String (header) + "<VellomarSettings uiWidth=\"1\">" + juce::String::repeatedString ("<a>", 100000)
                                      + juce::String::repeatedString ("</a>", 100000) + "</VellomarSettings>") },
    };

    // Cleared once, so any notice sent by any of the cases fails the check.
    host.clear();
    for (const auto& c : cases)
    {
        load (c.block);
        EXPECT_EQ (allValues(), before) << c.name;
        EXPECT_EQ (processor->getCurrentPresetName(), "Untouched") << c.name;
        EXPECT_EQ (processor->interfaceSettings().uiWidth, 777) << c.name;
        EXPECT_EQ (processor->interfaceSettings().uiHeight, 259) << c.name;
        EXPECT_TRUE (host.displayUpdates.empty()) << c.name;
        // A refused block never starts the output fade.
        EXPECT_EQ (ProcessorInsides (*processor).outputFadeTarget.load(), 1.0f) << c.name;
    }
    // A null pointer with a nonzero size must also be ignored.
    processor->setStateInformation (nullptr, 100);
    EXPECT_EQ (processor->getCurrentPresetName(), "Untouched");

    // The same text intact is read, so the cases above fail for their own reason.
    load (goodBlock);
    EXPECT_EQ (processor->getCurrentPresetName(), "Bad");
    EXPECT_EQ (processor->interfaceSettings().uiWidth, 1);
}

TEST_F (StateFixture, lengthFieldBeyondTheBlockReadsTheBytesPresent)
{
    const juce::String text = juce::String (header) + "<VellomarSettings PresetName=\"Short\" uiWidth=\"5\"/>";
    auto block = stateBlockOf (text);
    // Drops the final zero byte, and sets the length field to 65,535, far past the bytes that
    // remain.
    block.setSize (block.getSize() - 1); // no zero byte
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    bytes[4] = 0xFF; bytes[5] = 0xFF; bytes[6] = 0; bytes[7] = 0;

    load (block);
    // The reader stops at the end of the block and still reads the whole text.
    EXPECT_EQ (processor->getCurrentPresetName(), "Short");
    EXPECT_EQ (processor->interfaceSettings().uiWidth, 5);
}

TEST_F (StateFixture, nonFiniteValuesTakeDefaultsAndOutOfRangeValuesAreClamped)
{
    // Every parameter is moved off its default first, so that a reset to a default shows up.
    for (const auto& v : changedValues)
        setRaw (v.id, v.value);

    // NaN and either infinity, including 1e999, which overflows to infinity, give the parameter's
    // default. Finite values outside the range are clamped to its nearest end, as SpliceFreq 0
    // becomes 0.5. A leading space before a number is accepted.
    const struct { const char* id; const char* text; float expected; } cases[] = {
        { "Drive", "nan", 30.0f },
        { "Flutter", "inf", 25.0f },
        { "Wow", "-inf", 25.0f },
        { "Feedback", "1e999", 35.0f },
        { "NoiseAmount", "-NaN", 10.0f },
        { "Tone", "250", 100.0f },
        { "Width", "-5", 0.0f },
        { "Mix", "1e30", 100.0f },
        { "Time", "7.5", 1.0f },
        { "SpliceFreq", "0", 0.5f },
        { "NoiseType", "99", 8.0f },
        { "Gated", "-3", 0.0f },
        { "SpliceDepth", " 40.5", 40.5f },
    };

    juce::String text = "<VellomarSettings PresetName=\"Hostile\"><Parameters>";
    for (const auto& c : cases)
        text << "<PARAM id=\"" << c.id << "\" value=\"" << c.text << "\"/>";
    text << "</Parameters></VellomarSettings>";
    apply (text);

    for (const auto& c : cases)
        EXPECT_NEAR (raw (c.id), c.expected, 1e-4) << c.id << " = " << c.text;

    // All parameters stay finite, not only the ones listed.
    for (const auto& record : parameterIds)
        EXPECT_TRUE (std::isfinite (raw (record.idString))) << record.idString;

    // Writes the values back into the value tree, so the value properties the host saves are
    // checked as well.
    processor->getParameterState().copyState();
    for (auto child : processor->getParameterState().state)
        EXPECT_TRUE (std::isfinite ((double) child.getProperty ("value"))) << child.getProperty ("id").toString();
}

TEST_F (StateFixture, valuesAreReadTheSameWhateverTheNumericLocale)
{
    // Hosts may switch the C library's locale; a decimal comma must not change how values read.
    const char* const previous = std::setlocale (LC_NUMERIC, nullptr);
    // The name is copied, since the text setlocale returns may be overwritten by its next call.
    const std::string saved = previous != nullptr ? previous : "C";
    // If the German locale is not installed, the call fails and the test runs in the C locale.
    const bool switched = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;

    apply ("<VellomarSettings><Parameters><PARAM id=\"SpliceFreq\" value=\"12.5\"/></Parameters></VellomarSettings>");
    // The old locale is restored before the checks run, so later tests read numbers as before.
    std::setlocale (LC_NUMERIC, saved.c_str());

    EXPECT_NEAR (raw ("SpliceFreq"), 12.5f, 1e-4) << (switched ? "with a German locale" : "in the C locale");
}

TEST_F (StateFixture, presetNameFromOutsideIsCapped)
{
    const auto longName = juce::String::repeatedString ("Ab", 400);
    apply ("<VellomarSettings PresetName=\"" + longName + "\"/>");
    // An 800-letter name keeps only its first 256 letters.
    EXPECT_EQ (processor->getCurrentPresetName(), longName.substring (0, 256));
}

//==============================================================================
TEST (SafeXml, refusesTextThatCouldStallOrBreakTheParser)
{
    const struct { const char* name; juce::String text; } refused[] = {
        { "empty", "" },
        { "document type", "<!DOCTYPE a><a/>" },
        { "document type, lower case", "<!doctype a><a/>" },
        { "entity", "<a><!ENTITY x \"y\"></a>" },
        { "reference open at the end", "<a>&#x41" },
        { "reference in attribute open at the end", "<a b=\"&#x4" },
        { "close tag open at the end", "<a></" },
        { "ends inside the start tag", "<a b=\"1\"" },
        { "too large", "<a b=\"" + juce::String::repeatedString ("x", (int) SafeXml::maximumTextBytes) + "\"/>" },
        { "many distinct names", [] { juce::MemoryOutputStream s; s << "<a"; for (int i = 0; i < 17000; ++i) s << " n" << i << "=\"\""; return s.toUTF8() + "/>"; }() },
        { "many references in one long value", "<a b=\"" + juce::String::repeatedString ("&amp;", 150000) + "\"/>" },
        { "nested deeper than any document", juce::String::repeatedString ("<a>", 40) + juce::String::repeatedString ("</a>", 40) },
        { "nested very deep", juce::String::repeatedString ("<a>", 8000) + juce::String::repeatedString ("</a>", 8000) },
    };

    for (const auto& r : refused)
        EXPECT_EQ (SafeXml::parse (r.text), nullptr) << r.name;
}

TEST (SafeXml, readsOrdinaryDocumentsOfEverySize)
{
    // 31 levels of a around b make 32 levels, which are read; the 40 levels above are refused. A
    // comment after the root element is allowed.
    const struct { const char* name; juce::String text; int children; } accepted[] = {
        { "state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellomarSettings PresetName=\"A &amp; B\">\r\n  <Parameters/>\r\n</VellomarSettings>\r\n", 1 },
        { "many flat children", "<Cache>" + juce::String::repeatedString ("<Preset path=\"a/b.qvpreset\" name=\"Tom &amp; Jerry\" type=\"2\"/>", 3000) + "</Cache>", 3000 },
        { "nested as deep as allowed", juce::String::repeatedString ("<a>", 31) + "<b/>" + juce::String::repeatedString ("</a>", 31) + "<!-- trailing -->", 1 },
    };

    for (const auto& a : accepted)
    {
        auto xml = SafeXml::parse (a.text);
        ASSERT_NE (xml, nullptr) << a.name;
        EXPECT_EQ (xml->getNumChildElements(), a.children) << a.name;
    }

    // References in attribute values are decoded when read.
    EXPECT_EQ (SafeXml::parse ("<a b=\"A &amp; B\"/>")->getStringAttribute ("b"), "A & B");
}

TEST (SafeXml, filesWithByteOrderMarksAndInvalidBytes)
{
    TempHome home;
    const auto file = home.home().getChildFile ("doc.xml");

    const juce::uint8 utf8Bom[] = { 0xEF, 0xBB, 0xBF, '<', 'a', ' ', 'b', '=', '"', 0xC3, 0xA9, '"', '/', '>' };
    file.replaceWithData (utf8Bom, sizeof (utf8Bom));
    auto xml = SafeXml::parseFile (file);
    ASSERT_NE (xml, nullptr);
    // The two-byte UTF-8 sequence after the byte order mark comes back as a single letter.
    EXPECT_EQ (xml->getStringAttribute ("b"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));

    // A lone 0xF0 with no continuation bytes makes the file unreadable.
    const juce::uint8 invalid[] = { '<', 'a', ' ', 'b', '=', '"', 0xF0, '"', '/', '>' };
    file.replaceWithData (invalid, sizeof (invalid));
    EXPECT_EQ (SafeXml::parseFile (file), nullptr);

    juce::MemoryOutputStream utf16;
    // FF FE marks UTF-16 little-endian, and writeShort writes each 16-bit unit low byte first to
    // match.
    utf16.writeByte ((char) 0xFF);
    utf16.writeByte ((char) 0xFE);
    for (auto c : juce::String ("<a b=\"1\"/>"))
        utf16.writeShort ((short) c);
    file.replaceWithData (utf16.getData(), utf16.getDataSize());
    xml = SafeXml::parseFile (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("b"), 1);

    // A missing file gives null.
    EXPECT_EQ (SafeXml::parseFile (home.home().getChildFile ("missing.xml")), nullptr);
    // The 7 bytes hold a zero byte followed by an unfinished tag, yet the result is the a element.
    EXPECT_EQ (SafeXml::parseUtf8 ("<a/>\0<b", 7)->getTagName(), "a");
}

TEST (SafeXml, integersAndFlagsAsTheFilesWriteThem)
{
    // Leading spaces and a sign are allowed, reading stops at the first non-digit, text with no
    // digits gives 0, and values beyond int are clamped to its limits.
    const struct { const char* text; int value; } integers[] = {
        { "900", 900 }, { "4abc", 4 }, { "  -12x", -12 }, { "+7", 7 }, { "", 0 }, { "abc", 0 },
        { "99999999999", std::numeric_limits<int>::max() }, { "-99999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& i : integers)
        EXPECT_EQ (SafeXml::readInteger (i.text), i.value) << i.text;

    // These cases are read as true regardless of case and of leading spaces; 2, on and the empty
    // text are read as false.
    const struct { const char* text; bool value; } flags[] = {
        { "1", true }, { "true", true }, { "True", true }, { "yes", true }, { "Y", true }, { "  t", true },
        { "0", false }, { "false", false }, { "no", false }, { "", false }, { "2", false }, { "on", false },
    };
    for (const auto& f : flags)
        EXPECT_EQ (SafeXml::readFlag (f.text), f.value) << f.text;
}

} // namespace stateTest
