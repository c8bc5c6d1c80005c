#pragma once

#include "clap/abi/Clap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace clapwrapper
{
/** The CLAP id of a parameter: the 32-bit string hash of its id (h = 31 h + c, from 0). */
clapabi::clap_id hashParameterId (const juce::String& idString) noexcept;

/** One host-visible parameter and its description in the host's units. */
struct ClapParameter
{
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::RangedAudioParameter* ranged = nullptr; // null for plain 0..1 parameters
    juce::String idString;
    clapabi::clap_id id = clapabi::clapInvalidId;
    int index = 0;
    clapabi::clap_param_info_flags flags = 0;
    double minValue = 0.0, maxValue = 1.0, defaultValue = 0.0;
};

/** The processor's parameters in their own order, with CLAP ids, ranges in the parameters'
    own units and the conversions between those and JUCE's normalised values. Built once on the
    main thread; lookups by id are allocation-free for the audio thread.
*/
class ParameterTable
{
public:
    explicit ParameterTable (juce::AudioProcessor& processor);

    int size() const noexcept { return (int) entries.size(); }
    const ClapParameter& operator[] (int index) const noexcept { return entries[(size_t) index]; }

    /** False when two parameter ids hash to the same CLAP id. */
    bool idsAreDistinct() const noexcept { return distinct; }

    const ClapParameter* find (clapabi::clap_id id) const noexcept;

    static double toPlain (const ClapParameter& p, float normalised) noexcept;
    /** Clamps into the parameter's range first. */
    static float toNormalised (const ClapParameter& p, double plain) noexcept;
    static double currentPlain (const ClapParameter& p) noexcept;

    /** The parameter's text for a value, followed by its label when it has one. */
    static juce::String valueToText (const ClapParameter& p, double plain);
    /** JUCE's conversion of typed text; false for texts the parameter cannot read. */
    static bool textToValue (const ClapParameter& p, const juce::String& text, double& plain);

private:
    std::vector<ClapParameter> entries;
    std::vector<std::pair<clapabi::clap_id, int>> byId; // sorted by id
    bool distinct = true;
};
} // namespace clapwrapper
