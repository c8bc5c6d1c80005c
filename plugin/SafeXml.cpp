#include "plugin/SafeXml.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <limits>
#include <vector>

namespace SafeXml
{
namespace
{
struct TextShape
{
    bool acceptable = false;
    int nestingBound = 0;
};

bool isNameByte (char c) noexcept
{
    const auto b = (unsigned char) c;
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')
        || b == '_' || b == '-' || b == ':' || b == '.';
}

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Tag names follow '<' (after optional blanks), attribute names precede '=' (before optional
// blanks); each distinct one goes into JUCE's string pool, whose inserts cost the pool's size.
size_t countDistinctNames (const char* bytes, size_t numBytes)
{
    std::unordered_set<std::string_view> names;
    auto add = [&names, bytes] (size_t from, size_t to)
    {
        if (to > from)
            names.emplace (bytes + from, to - from);
    };

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (bytes[i] == '<')
        {
            size_t from = i + 1;
            while (from < numBytes && (isBlank (bytes[from]) || bytes[from] == '/'))
                ++from;
            size_t to = from;
            while (to < numBytes && isNameByte (bytes[to]))
                ++to;
            add (from, to);
        }
        else if (bytes[i] == '=')
        {
            size_t to = i;
            while (to > 0 && isBlank (bytes[to - 1]))
                --to;
            size_t from = to;
            while (from > 0 && isNameByte (bytes[from - 1]))
                --from;
            add (from, to);
        }
    }
    return names.size();
}

// Whether "<!" followed by word (ignoring case, as JUCE compares) occurs: only "<!" is searched
// byte by byte; the comparison ignoring case runs only where it is found.
bool hasDeclaration (const char* bytes, size_t numBytes, const char* word)
{
    const auto wordLength = (int) std::strlen (word);
    for (const char* p = bytes; p != nullptr && p < bytes + numBytes;)
    {
        p = static_cast<const char*> (memmem (p, (size_t) (bytes + numBytes - p), "<!", 2));
        if (p == nullptr)
            break;
        if (juce::CharPointer_UTF8 (p + 2).compareIgnoreCaseUpTo (juce::CharPointer_ASCII (word), wordLength) == 0)
            return true;
        p += 2;
    }
    return false;
}

TextShape examine (const juce::String& text, size_t maximumBytes)
{
    TextShape shape;
    const auto numBytes = text.getNumBytesAsUTF8();
    const char* bytes = text.toRawUTF8();

    if (numBytes == 0 || numBytes > maximumBytes
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes)
        || hasDeclaration (bytes, numBytes, "DOCTYPE") || hasDeclaration (bytes, numBytes, "ENTITY"))
        return shape;

    // JUCE builds each attribute value and each text run by appending to it piece by piece,
    // copying what it has so far at every reference: a run's cost is its references times its
    // length. A double-quoted value holds no '"', a single-quoted one no '\'', a text run no '<',
    // so every run JUCE builds lies inside one run that starts at one of the same delimiter and
    // ends at the next (or at the end); summing over those bounds the work from above, however
    // the text is shaped. (Text before the first '<' counts too: JUCE may read it as text.)
    constexpr char delimiters[] = { '"', '\'', '<' };
    size_t runStart[3] = { 0, 0, 0 };
    bool inRun[3] = { false, false, true };
    juce::uint64 runReferences[3] = { 0, 0, 0 };
    juce::uint64 referenceWork = 0;

    size_t markup = 0;
    ptrdiff_t lastAmpersand = -1, lastSemicolon = -1, lastCloseStart = -1, lastBracket = -1;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const char c = bytes[i];
        switch (c)
        {
            case '<':
                ++markup;
                if (i + 1 < numBytes && bytes[i + 1] == '/')
                    lastCloseStart = (ptrdiff_t) i;
                break;
            case '>':
                lastBracket = (ptrdiff_t) i;
                // Each level of nesting ends its start tag with a '>' of its own, never "/>".
                if (i == 0 || bytes[i - 1] != '/')
                    ++shape.nestingBound;
                break;
            case '&':
                lastAmpersand = (ptrdiff_t) i;
                for (auto& n : runReferences)
                    ++n;
                break;
            case ';': lastSemicolon = (ptrdiff_t) i; break;
            case '=': ++markup; break;
            default: break;
        }

        for (int d = 0; d < 3; ++d)
            if (c == delimiters[d])
            {
                if (inRun[d])
                    referenceWork += runReferences[d] * (juce::uint64) (i - runStart[d]);
                inRun[d] = true;
                runReferences[d] = 0;
                runStart[d] = i;
            }
    }
    for (int d = 0; d < 3; ++d)
        if (inRun[d])
            referenceWork += runReferences[d] * (juce::uint64) (numBytes - runStart[d]);

    // A document ends with the end of its root element, a comment or an instruction; JUCE
    // accepts text that stops inside the root's start tag as a complete element.
    size_t end = numBytes;
    while (end > 0 && juce::CharacterFunctions::isWhitespace (bytes[end - 1]))
        --end;

    // Repeated names are cheap; only distinct ones are counted (the count is skipped when there
    // are too few names at all to matter).
    const bool fewNames = markup <= (size_t) maximumNames || countDistinctNames (bytes, numBytes) <= (size_t) maximumNames;

    shape.acceptable = end > 0 && bytes[end - 1] == '>'
                    && lastAmpersand < lastSemicolon + 1
                    && lastCloseStart < lastBracket + 1
                    && fewNames
                    && shape.nestingBound <= maximumNames
                    && referenceWork <= maximumReferenceWork;
    return shape;
}

int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = juce::jmax (deepest, depth);

        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.emplace_back (child, depth + 1);
    }

    return deepest;
}

// JUCE's parser recurses once per level, and so does the destruction of its result.
class DeepDocumentParser final : public juce::Thread
{
public:
    DeepDocumentParser (const juce::String& textToParse, size_t stackBytes)
        : juce::Thread ("XML parser", stackBytes), text (textToParse) {}

    void run() override
    {
        auto xml = juce::parseXML (text);
        if (xml != nullptr && depthOf (*xml) > maximumDepth)
            xml.reset();
        result = std::move (xml);
    }

    std::unique_ptr<juce::XmlElement> result;

private:
    const juce::String text;
};
} // namespace

bool isAcceptable (const juce::String& text, size_t maximumBytes)
{
    return examine (text, maximumBytes).acceptable;
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, size_t maximumBytes)
{
    const auto shape = examine (text, maximumBytes);
    if (! shape.acceptable)
        return nullptr;

    // A document can nest no deeper than its start tags that end in '>'.
    if (shape.nestingBound <= maximumDepth)
        return juce::parseXML (text);

    // Generous per level: sanitizer builds use several times the frame size of a debug build.
    DeepDocumentParser parser (text, (size_t) shape.nestingBound * 4096 + 1024 * 1024);
    if (! parser.startThread())
        return nullptr;

    parser.waitForThreadToExit (-1);
    return std::move (parser.result);
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes, size_t maximumBytes)
{
    if (data == nullptr || numBytes == 0)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    numBytes = strnlen (bytes, numBytes);

    // Checked before a String is made: JUCE copies invalid UTF-8 as it is, and its parser then
    // steps over the terminating zero.
    if (numBytes == 0 || numBytes > maximumBytes
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes))
        return nullptr;

    return parse (juce::String::fromUTF8 (bytes, (int) numBytes), maximumBytes);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, SafeFile::Links links, size_t maximumBytes)
{
    // Only a regular file is read, opened non-blocking: a pipe at a preset's or a settings
    // file's name would otherwise stall the host in open().
    juce::MemoryBlock data;
    if (! SafeFile::readRegularFile (file, maximumBytes, data, links))
        return nullptr;
    return parseFileData (data, maximumBytes);
}

std::unique_ptr<juce::XmlElement> parseFileData (const juce::MemoryBlock& data, size_t maximumBytes)
{
    if (data.getSize() < 2)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data.getData());
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return parse (juce::String::createStringFromData (bytes, (int) data.getSize()), maximumBytes);

    if (data.getSize() >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        return parseUtf8 (bytes + 3, data.getSize() - 3, maximumBytes);

    return parseUtf8 (bytes, data.getSize(), maximumBytes);
}

std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    auto readUint32 = [bytes] (size_t offset)
    {
        return (juce::uint32) bytes[offset] | ((juce::uint32) bytes[offset + 1] << 8)
             | ((juce::uint32) bytes[offset + 2] << 16) | ((juce::uint32) bytes[offset + 3] << 24);
    };

    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    if (readUint32 (0) != magic)
        return nullptr;

    const auto length = (juce::int32) readUint32 (4);
    if (length <= 0)
        return nullptr;

    return parseUtf8 (bytes + 8, juce::jmin (numBytes - 8, (size_t) length));
}

juce::XmlElement::TextFormat documentFormat()
{
    juce::XmlElement::TextFormat format;
    format.addDefaultHeader = true;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return format;
}

juce::String toDocumentText (const juce::XmlElement& element)
{
    return element.toString (documentFormat());
}

int readInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;

    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (limit, value * 10 + (*p - '0'));

    value = negative ? -value : value;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), value);
}

bool readFlag (const juce::String& text) noexcept
{
    const auto c = text.trimStart()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}
} // namespace SafeXml
