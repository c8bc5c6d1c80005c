/*
 * Turns a CLAP transport event into JUCE's PositionInfo. Every call rebuilds info from scratch, so
 * nothing carries over from the previous block, and any field whose flag is missing stays unset.
 */
#include "clap/ClapPlayHead.h"

namespace clapwrapper
{
void ClapPlayHead::update (const clapabi::clap_event_transport* transport, double sampleRate, std::int64_t steadyTime) noexcept
{
    info = PositionInfo();

    // A negative steady time is treated as unknown, and the sample time stays unset.
    if (steadyTime >= 0)
        info.setTimeInSamples (steadyTime);

    if (transport == nullptr)
        return;

    const auto flags = transport->flags;
    // CLAP beat and second times are fixed-point integers. Dividing by the factor gives a double,
    // so a value of twice the factor becomes 2.0.
    const auto beats = [] (clapabi::clap_beattime t) { return (double) t / (double) clapabi::beatTimeFactor; };
    const auto seconds = [] (clapabi::clap_sectime t) { return (double) t / (double) clapabi::secTimeFactor; };

    info.setIsPlaying ((flags & clapabi::transportIsPlaying) != 0);
    info.setIsRecording ((flags & clapabi::transportIsRecording) != 0);
    info.setIsLooping ((flags & clapabi::transportIsLoopActive) != 0);

    // A tempo of zero or less is ignored even when its flag is set.
    if ((flags & clapabi::transportHasTempo) != 0 && transport->tempo > 0.0)
        info.setBpm (transport->tempo);

    if ((flags & clapabi::transportHasTimeSignature) != 0 && transport->tsig_num > 0 && transport->tsig_denom > 0)
        info.setTimeSignature (TimeSignature { transport->tsig_num, transport->tsig_denom });

    if ((flags & clapabi::transportHasBeatsTimeline) != 0)
    {
        info.setPpqPosition (beats (transport->song_pos_beats));
        info.setPpqPositionOfLastBarStart (beats (transport->bar_start));
        info.setBarCount (transport->bar_number);

        // Loop points need both the beats timeline and an active loop.
        if ((flags & clapabi::transportIsLoopActive) != 0)
            info.setLoopPoints (LoopPoints { beats (transport->loop_start_beats), beats (transport->loop_end_beats) });
    }

    if ((flags & clapabi::transportHasSecondsTimeline) != 0)
    {
        const auto songSeconds = seconds (transport->song_pos_seconds);
        info.setTimeInSeconds (songSeconds);

        // When a seconds timeline is present, the sample time derived from it replaces the steady
        // time; for example, 1.5 s at 48000 Hz gives 72000. With no positive rate, the steady time
        // stays.
        if (sampleRate > 0.0)
            info.setTimeInSamples ((std::int64_t) std::llround (songSeconds * sampleRate));
    }
}
} // namespace clapwrapper
