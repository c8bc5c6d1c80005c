// Our declarations of the CLAP 1.2 audio buffer and process call data.
#pragma once

#include "clap/abi/Events.h"

namespace clapabi
{
struct clap_audio_buffer
{
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

struct clap_process
{
    std::int64_t steady_time;   // -1 when unknown
    std::uint32_t frames_count;
    const clap_event_transport* transport; // null when free-running
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};
} // namespace clapabi
