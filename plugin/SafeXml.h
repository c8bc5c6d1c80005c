#pragma once

#include <juce_core/juce_core.h>

// Every reader of state or preset text goes through here. The text comes from host projects,
// preset files and the clipboard, so it is refused before parsing when it is too large or holds
// a document type declaration: the plug-in never writes one, and JUCE's parser can spend
// unbounded time expanding internal entities.
namespace SafeXml
{
constexpr size_t maximumTextBytes = 1024 * 1024;

std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

// The text form of every XML file the plug-in writes and of clipboard text: the XML
// declaration, an empty line, lines wrapped at 60, CR LF line ends.
inline juce::XmlElement::TextFormat documentFormat() { return {}; }
inline juce::String toDocumentText (const juce::XmlElement& element) { return element.toString (documentFormat()); }

// Whether the text would be parsed at all.
bool isAcceptable (const juce::String& text);
} // namespace SafeXml
