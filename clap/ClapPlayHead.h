#pragma once

#include "clap/abi/Clap.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace clapwrapper
{
/** The host's transport of the current block, as JUCE's play head. Written and read on the
    audio thread only, before and during processBlock.
*/
class ClapPlayHead final : public juce::AudioPlayHead
{
public:
    /** transport may be null (free-running host): then nothing is known but the sample time. */
    void update (const clapabi::clap_event_transport* transport, double sampleRate, std::int64_t steadyTime) noexcept;

    juce::Optional<PositionInfo> getPosition() const override { return info; }

private:
    PositionInfo info;
};
} // namespace clapwrapper
