#include "plugin/SafeXml.h"

#include <cstring>
#include <limits>
#include <vector>

namespace SafeXml
{
namespace
{
struct TextShape
{
    bool acceptable = false;
    int openBrackets = 0;
};

TextShape examine (const juce::String& text)
{
    TextShape shape;
    const auto numBytes = text.getNumBytesAsUTF8();
    const char* bytes = text.toRawUTF8();

    if (numBytes == 0 || numBytes > maximumTextBytes
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes)
        || text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return shape;

    juce::uint64 ampersands = 0;
    int equalsSigns = 0;
    ptrdiff_t lastAmpersand = -1, lastSemicolon = -1, lastCloseStart = -1, lastBracket = -1;

    for (size_t i = 0; i < numBytes; ++i)
    {
        switch (bytes[i])
        {
            case '<':
                ++shape.openBrackets;
                if (i + 1 < numBytes && bytes[i + 1] == '/')
                    lastCloseStart = (ptrdiff_t) i;
                break;
            case '>': lastBracket = (ptrdiff_t) i; break;
            case '&': ++ampersands; lastAmpersand = (ptrdiff_t) i; break;
            case ';': lastSemicolon = (ptrdiff_t) i; break;
            case '=': ++equalsSigns; break;
            default: break;
        }
    }

    // A document ends with the end of its root element, a comment or an instruction; JUCE
    // accepts text that stops inside the root's start tag as a complete element.
    size_t end = numBytes;
    while (end > 0 && juce::CharacterFunctions::isWhitespace (bytes[end - 1]))
        --end;

    shape.acceptable = end > 0 && bytes[end - 1] == '>'
                    && lastAmpersand < lastSemicolon + 1
                    && lastCloseStart < lastBracket + 1
                    && shape.openBrackets + equalsSigns <= maximumNames
                    && ampersands * (juce::uint64) numBytes <= maximumReferenceWork;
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

bool isAcceptable (const juce::String& text)
{
    return examine (text).acceptable;
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    const auto shape = examine (text);
    if (! shape.acceptable)
        return nullptr;

    // A document can nest no deeper than it has '<' characters.
    if (shape.openBrackets <= maximumDepth)
        return juce::parseXML (text);

    // Generous per level: sanitizer builds use several times the frame size of a debug build.
    DeepDocumentParser parser (text, (size_t) shape.openBrackets * 4096 + 1024 * 1024);
    if (! parser.startThread())
        return nullptr;

    parser.waitForThreadToExit (-1);
    return std::move (parser.result);
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    numBytes = strnlen (bytes, numBytes);

    // Checked before a String is made: JUCE copies invalid UTF-8 as it is, and its parser then
    // steps over the terminating zero.
    if (numBytes == 0 || numBytes > maximumTextBytes
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes))
        return nullptr;

    return parse (juce::String::fromUTF8 (bytes, (int) numBytes));
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maximumTextBytes)
        return nullptr;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;

    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) maximumTextBytes + 1);
    if (data.getSize() < 2 || data.getSize() > maximumTextBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data.getData());
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return parse (juce::String::createStringFromData (bytes, (int) data.getSize()));

    if (data.getSize() >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        return parseUtf8 (bytes + 3, data.getSize() - 3);

    return parseUtf8 (bytes, data.getSize());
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
