#include "plugin/SafeXml.h"

namespace SafeXml
{
bool isAcceptable (const juce::String& text)
{
    return text.getNumBytesAsUTF8() <= maximumTextBytes
        && ! text.containsIgnoreCase ("<!DOCTYPE")
        && ! text.containsIgnoreCase ("<!ENTITY");
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    if (text.isEmpty() || ! isAcceptable (text))
        return nullptr;

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maximumTextBytes)
        return nullptr;

    return parse (file.loadFileAsString());
}
} // namespace SafeXml
