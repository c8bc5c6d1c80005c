/*
 * Builds the parameter table in one pass over the processor's parameters, giving each an id
 * string, a CLAP id hashed from it, a range, a default and flags. A sorted vector of id and index
 * pairs serves lookups by binary search. Conversions clamp in both directions. The text
 * conversions add or strip the label and reject texts the parameter cannot read.
 */
#include "clap/ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace clapwrapper
{
clapabi::clap_id hashParameterId (const juce::String& idString) noexcept
{
    std::uint32_t h = 0;

    // Unsigned arithmetic wraps modulo 2^32. Example: "ab" gives 97, then 31 × 97 + 98 = 3105.
    for (auto p = idString.getCharPointer(); ! p.isEmpty();)
        h = 31u * h + (std::uint32_t) p.getAndAdvance();

    return h;
}

ParameterTable::ParameterTable (juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    entries.reserve ((size_t) parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        ClapParameter p;
        p.parameter = parameters[i];
        p.ranged = dynamic_cast<juce::RangedAudioParameter*> (p.parameter);
        p.index = i;

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.parameter))
            p.idString = withId->getParameterID();
        else
            p.idString = juce::String (i);

        p.id = hashParameterId (p.idString);

        if (p.ranged != nullptr)
        {
            const auto& range = p.ranged->getNormalisableRange();
            p.minValue = range.start;
            p.maxValue = range.end;
        }

        // The default is stored in the parameter's own units, like the range.
        p.defaultValue = toPlain (p, p.parameter->getDefaultValue());

        // Example: a range with interval 0.5 counts as stepped even when the parameter is neither
        // boolean nor discrete.
        const auto stepped = p.parameter->isBoolean() || p.parameter->isDiscrete()
                          || (p.ranged != nullptr && p.ranged->getNormalisableRange().interval > 0.0f);

        if (stepped)
            p.flags |= clapabi::paramIsStepped;
        if (dynamic_cast<juce::AudioParameterChoice*> (p.parameter) != nullptr)
            p.flags |= clapabi::paramIsEnum;
        if (p.parameter->isAutomatable())
            p.flags |= clapabi::paramIsAutomatable;
        if (p.parameter == processor.getBypassParameter())
            p.flags |= clapabi::paramIsBypass;

        entries.push_back (p);
        byId.emplace_back (p.id, i);
    }

    std::sort (byId.begin(), byId.end());
    // After sorting, equal ids sit next to each other, so one adjacent pair is enough to mark the
    // ids as not distinct; find then returns the first of them.
    distinct = std::adjacent_find (byId.begin(), byId.end(), [] (auto a, auto b) { return a.first == b.first; }) == byId.end();
}

const ClapParameter* ParameterTable::find (clapabi::clap_id id) const noexcept
{
    // Compares ids only, so the result is the first pair with that id. The returned pointer stays
    // valid while the table lives.
    const auto found = std::lower_bound (byId.begin(), byId.end(), std::make_pair (id, 0),
                                         [] (auto a, auto b) { return a.first < b.first; });

    return found != byId.end() && found->first == id ? &entries[(size_t) found->second] : nullptr;
}

double ParameterTable::toPlain (const ClapParameter& p, float normalised) noexcept
{
    normalised = juce::jlimit (0.0f, 1.0f, normalised);
    // Parameters without a range use the clamped normalised value as their plain value.
    return p.ranged != nullptr ? (double) p.ranged->convertFrom0to1 (normalised) : (double) normalised;
}

float ParameterTable::toNormalised (const ClapParameter& p, double plain) noexcept
{
    // Example: for a range of 20..20000, a plain 30000 is clamped to 20000 and maps to 1.
    plain = juce::jlimit (p.minValue, p.maxValue, plain);
    return p.ranged != nullptr ? juce::jlimit (0.0f, 1.0f, p.ranged->convertTo0to1 ((float) plain)) : (float) plain;
}

double ParameterTable::currentPlain (const ClapParameter& p) noexcept
{
    return toPlain (p, p.parameter->getValue());
}

juce::String ParameterTable::valueToText (const ClapParameter& p, double plain)
{
    auto text = p.parameter->getText (toNormalised (p, plain), 0);
    const auto label = p.parameter->getLabel();

    if (label.isNotEmpty())
        text << " " << label;

    return text;
}

bool ParameterTable::textToValue (const ClapParameter& p, const juce::String& text, double& plain)
{
    auto trimmed = text.trim();
    const auto label = p.parameter->getLabel();

    // Example: the label "Hz" turns "440 Hz" into "440" before conversion.
    if (label.isNotEmpty() && trimmed.endsWith (label))
        trimmed = trimmed.dropLastCharacters (label.length()).trim();

    if (trimmed.isEmpty())
        return false;

    // JUCE maps an unknown choice to the first one; the host should hear "no" instead.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.parameter))
        if (! choice->choices.contains (trimmed))
            return false;

    const auto normalised = p.parameter->getValueForText (trimmed);

    // Parameters without a text conversion answer outside 0..1 (Time answers -1).
    if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
        return false;

    plain = toPlain (p, normalised);
    return true;
}
} // namespace clapwrapper
