// Proves that our CLAP declarations have the published layout: Debian's independent CLAP 1.1
// header set is compiled beside ours and every struct both declare must agree in size and in
// the offset and size of each field. Constants and identifiers are compared too.
#include "clap/abi/Clap.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>
#include <clap/stream.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

// Compares whole structs for equal size and alignment, both checked by static_assert, so any
// mismatch stops this test from building rather than failing at run time. The :: prefix takes the
// struct from the published C headers in the global namespace, and clapabi:: takes ours, which is
// why the same name can be passed twice.
#define SAME_SIZE(ours, theirs) \
    static_assert (sizeof (clapabi::ours) == sizeof (::theirs), #ours " size differs"); \
    static_assert (alignof (clapabi::ours) == alignof (::theirs), #ours " alignment differs")

// Compares one field by offset and by size. The sizeof operand is unevaluated, so the null pointer
// is never dereferenced. The message is pasted from the names: SAME_FIELD (clap_host, clap_host,
// name) reports "clap_host.name offset differs". For a function pointer only the pointer size is
// compared, not its parameter or return types.
#define SAME_FIELD(ours, theirs, field) \
    static_assert (offsetof (clapabi::ours, field) == offsetof (::theirs, field), #ours "." #field " offset differs"); \
    static_assert (sizeof (static_cast<clapabi::ours*> (nullptr)->field) == sizeof (static_cast<::theirs*> (nullptr)->field), #ours "." #field " size differs")

// Each struct is checked in total and then field by field. Equal sizes alone would pass the same
// fields in another order, whereas the offsets catch reordering and the size check catches a field
// that grows one side.
SAME_SIZE (clap_version, clap_version);
SAME_FIELD (clap_version, clap_version, major);
SAME_FIELD (clap_version, clap_version, minor);
SAME_FIELD (clap_version, clap_version, revision);

// init, deinit and get_factory are function pointers, so their slots are compared but not their
// signatures.
SAME_SIZE (clap_plugin_entry, clap_plugin_entry);
SAME_FIELD (clap_plugin_entry, clap_plugin_entry, clap_version);
SAME_FIELD (clap_plugin_entry, clap_plugin_entry, init);
SAME_FIELD (clap_plugin_entry, clap_plugin_entry, deinit);
SAME_FIELD (clap_plugin_entry, clap_plugin_entry, get_factory);

// features is compared only as a pointer; the list it points to and the strings behind the other
// fields are not part of this check.
SAME_SIZE (clap_plugin_descriptor, clap_plugin_descriptor);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, clap_version);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, id);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, name);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, vendor);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, url);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, manual_url);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, support_url);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, version);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, description);
SAME_FIELD (clap_plugin_descriptor, clap_plugin_descriptor, features);

SAME_SIZE (clap_plugin_factory, clap_plugin_factory);
SAME_FIELD (clap_plugin_factory, clap_plugin_factory, get_plugin_count);
SAME_FIELD (clap_plugin_factory, clap_plugin_factory, get_plugin_descriptor);
SAME_FIELD (clap_plugin_factory, clap_plugin_factory, create_plugin);

// The host calls through this table, so a field one slot off would make it call the wrong
// function. That is why all twelve fields are checked, not just the size.
SAME_SIZE (clap_plugin, clap_plugin);
SAME_FIELD (clap_plugin, clap_plugin, desc);
SAME_FIELD (clap_plugin, clap_plugin, plugin_data);
SAME_FIELD (clap_plugin, clap_plugin, init);
SAME_FIELD (clap_plugin, clap_plugin, destroy);
SAME_FIELD (clap_plugin, clap_plugin, activate);
SAME_FIELD (clap_plugin, clap_plugin, deactivate);
SAME_FIELD (clap_plugin, clap_plugin, start_processing);
SAME_FIELD (clap_plugin, clap_plugin, stop_processing);
SAME_FIELD (clap_plugin, clap_plugin, reset);
SAME_FIELD (clap_plugin, clap_plugin, process);
SAME_FIELD (clap_plugin, clap_plugin, get_extension);
SAME_FIELD (clap_plugin, clap_plugin, on_main_thread);

// The host's table is checked the same way: host_data and the name, vendor, url and version
// pointers come before the four callbacks.
SAME_SIZE (clap_host, clap_host);
SAME_FIELD (clap_host, clap_host, clap_version);
SAME_FIELD (clap_host, clap_host, host_data);
SAME_FIELD (clap_host, clap_host, name);
SAME_FIELD (clap_host, clap_host, vendor);
SAME_FIELD (clap_host, clap_host, url);
SAME_FIELD (clap_host, clap_host, version);
SAME_FIELD (clap_host, clap_host, get_extension);
SAME_FIELD (clap_host, clap_host, request_restart);
SAME_FIELD (clap_host, clap_host, request_process);
SAME_FIELD (clap_host, clap_host, request_callback);

// Each event struct below embeds this header as its header field, and that field is checked for
// the same offset and size on both sides.
SAME_SIZE (clap_event_header, clap_event_header);
SAME_FIELD (clap_event_header, clap_event_header, size);
SAME_FIELD (clap_event_header, clap_event_header, time);
SAME_FIELD (clap_event_header, clap_event_header, space_id);
SAME_FIELD (clap_event_header, clap_event_header, type);
SAME_FIELD (clap_event_header, clap_event_header, flags);

// A value event also carries the cookie and the note, port, channel and key it targets; each is
// checked, so the event reads the same field for field on both sides.
SAME_SIZE (clap_event_param_value, clap_event_param_value);
SAME_FIELD (clap_event_param_value, clap_event_param_value, header);
SAME_FIELD (clap_event_param_value, clap_event_param_value, param_id);
SAME_FIELD (clap_event_param_value, clap_event_param_value, cookie);
SAME_FIELD (clap_event_param_value, clap_event_param_value, note_id);
SAME_FIELD (clap_event_param_value, clap_event_param_value, port_index);
SAME_FIELD (clap_event_param_value, clap_event_param_value, channel);
SAME_FIELD (clap_event_param_value, clap_event_param_value, key);
SAME_FIELD (clap_event_param_value, clap_event_param_value, value);

// Only header and param_id are checked here; gesture begin and end share this struct and differ by
// the type constants compared below.
SAME_SIZE (clap_event_param_gesture, clap_event_param_gesture);
SAME_FIELD (clap_event_param_gesture, clap_event_param_gesture, header);
SAME_FIELD (clap_event_param_gesture, clap_event_param_gesture, param_id);

// flags tells which of the positions, tempo, loop bounds, bar data and time signature hold values,
// tested against the transport constants below.
SAME_SIZE (clap_event_transport, clap_event_transport);
SAME_FIELD (clap_event_transport, clap_event_transport, header);
SAME_FIELD (clap_event_transport, clap_event_transport, flags);
SAME_FIELD (clap_event_transport, clap_event_transport, song_pos_beats);
SAME_FIELD (clap_event_transport, clap_event_transport, song_pos_seconds);
SAME_FIELD (clap_event_transport, clap_event_transport, tempo);
SAME_FIELD (clap_event_transport, clap_event_transport, tempo_inc);
SAME_FIELD (clap_event_transport, clap_event_transport, loop_start_beats);
SAME_FIELD (clap_event_transport, clap_event_transport, loop_end_beats);
SAME_FIELD (clap_event_transport, clap_event_transport, loop_start_seconds);
SAME_FIELD (clap_event_transport, clap_event_transport, loop_end_seconds);
SAME_FIELD (clap_event_transport, clap_event_transport, bar_start);
SAME_FIELD (clap_event_transport, clap_event_transport, bar_number);
SAME_FIELD (clap_event_transport, clap_event_transport, tsig_num);
SAME_FIELD (clap_event_transport, clap_event_transport, tsig_denom);

// The event lists pair a context pointer with function pointers, and ctx is the value handed back
// to size, get or try_push.
SAME_SIZE (clap_input_events, clap_input_events);
SAME_FIELD (clap_input_events, clap_input_events, ctx);
SAME_FIELD (clap_input_events, clap_input_events, size);
SAME_FIELD (clap_input_events, clap_input_events, get);

SAME_SIZE (clap_output_events, clap_output_events);
SAME_FIELD (clap_output_events, clap_output_events, ctx);
SAME_FIELD (clap_output_events, clap_output_events, try_push);

// data32 and data64 are both checked, so a buffer read in either sample format finds the same
// pointer slot on both sides.
SAME_SIZE (clap_audio_buffer, clap_audio_buffer);
SAME_FIELD (clap_audio_buffer, clap_audio_buffer, data32);
SAME_FIELD (clap_audio_buffer, clap_audio_buffer, data64);
SAME_FIELD (clap_audio_buffer, clap_audio_buffer, channel_count);
SAME_FIELD (clap_audio_buffer, clap_audio_buffer, latency);
SAME_FIELD (clap_audio_buffer, clap_audio_buffer, constant_mask);

// transport points to a clap_event_transport, the audio arrays to clap_audio_buffer entries
// counted by the two count fields, and the event fields to the lists above.
SAME_SIZE (clap_process, clap_process);
SAME_FIELD (clap_process, clap_process, steady_time);
SAME_FIELD (clap_process, clap_process, frames_count);
SAME_FIELD (clap_process, clap_process, transport);
SAME_FIELD (clap_process, clap_process, audio_inputs);
SAME_FIELD (clap_process, clap_process, audio_outputs);
SAME_FIELD (clap_process, clap_process, audio_inputs_count);
SAME_FIELD (clap_process, clap_process, audio_outputs_count);
SAME_FIELD (clap_process, clap_process, in_events);
SAME_FIELD (clap_process, clap_process, out_events);

// Each stream has only a context and one function pointer, so its size and two offsets fix its
// layout.
SAME_SIZE (clap_istream, clap_istream);
SAME_FIELD (clap_istream, clap_istream, ctx);
SAME_FIELD (clap_istream, clap_istream, read);
SAME_SIZE (clap_ostream, clap_ostream);
SAME_FIELD (clap_ostream, clap_ostream, ctx);
SAME_FIELD (clap_ostream, clap_ostream, write);

// name and module are fixed char arrays; their field sizes are tied to the clapNameSize and
// clapPathSize constants compared below.
SAME_SIZE (clap_param_info, clap_param_info);
SAME_FIELD (clap_param_info, clap_param_info, id);
SAME_FIELD (clap_param_info, clap_param_info, flags);
SAME_FIELD (clap_param_info, clap_param_info, cookie);
SAME_FIELD (clap_param_info, clap_param_info, name);
SAME_FIELD (clap_param_info, clap_param_info, module);
SAME_FIELD (clap_param_info, clap_param_info, min_value);
SAME_FIELD (clap_param_info, clap_param_info, max_value);
SAME_FIELD (clap_param_info, clap_param_info, default_value);

// The plugin and host sides of params, state, latency, timer support and gui are each small tables
// of function pointers, checked slot by slot.
SAME_SIZE (clap_plugin_params, clap_plugin_params);
SAME_FIELD (clap_plugin_params, clap_plugin_params, count);
SAME_FIELD (clap_plugin_params, clap_plugin_params, get_info);
SAME_FIELD (clap_plugin_params, clap_plugin_params, get_value);
SAME_FIELD (clap_plugin_params, clap_plugin_params, value_to_text);
SAME_FIELD (clap_plugin_params, clap_plugin_params, text_to_value);
SAME_FIELD (clap_plugin_params, clap_plugin_params, flush);

SAME_SIZE (clap_host_params, clap_host_params);
SAME_FIELD (clap_host_params, clap_host_params, rescan);
SAME_FIELD (clap_host_params, clap_host_params, clear);
SAME_FIELD (clap_host_params, clap_host_params, request_flush);

SAME_SIZE (clap_plugin_state, clap_plugin_state);
SAME_FIELD (clap_plugin_state, clap_plugin_state, save);
SAME_FIELD (clap_plugin_state, clap_plugin_state, load);
SAME_SIZE (clap_host_state, clap_host_state);
SAME_FIELD (clap_host_state, clap_host_state, mark_dirty);

SAME_SIZE (clap_plugin_latency, clap_plugin_latency);
SAME_FIELD (clap_plugin_latency, clap_plugin_latency, get);
SAME_SIZE (clap_host_latency, clap_host_latency);
SAME_FIELD (clap_host_latency, clap_host_latency, changed);

// port_type is a string matched by portMono and portStereo in the identifier test below.
SAME_SIZE (clap_audio_port_info, clap_audio_port_info);
SAME_FIELD (clap_audio_port_info, clap_audio_port_info, id);
SAME_FIELD (clap_audio_port_info, clap_audio_port_info, name);
SAME_FIELD (clap_audio_port_info, clap_audio_port_info, flags);
SAME_FIELD (clap_audio_port_info, clap_audio_port_info, channel_count);
SAME_FIELD (clap_audio_port_info, clap_audio_port_info, port_type);
SAME_FIELD (clap_audio_port_info, clap_audio_port_info, in_place_pair);
SAME_SIZE (clap_plugin_audio_ports, clap_plugin_audio_ports);
SAME_FIELD (clap_plugin_audio_ports, clap_plugin_audio_ports, count);
SAME_FIELD (clap_plugin_audio_ports, clap_plugin_audio_ports, get);

// The two dialect fields are compared by size and offset, not by the dialect values they hold.
SAME_SIZE (clap_note_port_info, clap_note_port_info);
SAME_FIELD (clap_note_port_info, clap_note_port_info, id);
SAME_FIELD (clap_note_port_info, clap_note_port_info, supported_dialects);
SAME_FIELD (clap_note_port_info, clap_note_port_info, preferred_dialect);
SAME_FIELD (clap_note_port_info, clap_note_port_info, name);
SAME_SIZE (clap_plugin_note_ports, clap_plugin_note_ports);
SAME_FIELD (clap_plugin_note_ports, clap_plugin_note_ports, count);
SAME_FIELD (clap_plugin_note_ports, clap_plugin_note_ports, get);

SAME_SIZE (clap_plugin_timer_support, clap_plugin_timer_support);
SAME_FIELD (clap_plugin_timer_support, clap_plugin_timer_support, on_timer);
SAME_SIZE (clap_host_timer_support, clap_host_timer_support);
SAME_FIELD (clap_host_timer_support, clap_host_timer_support, register_timer);
SAME_FIELD (clap_host_timer_support, clap_host_timer_support, unregister_timer);

// In the published header x11 and ptr belong to one union after api, so both sit at one offset;
// checking both shows ours places them the same way.
SAME_SIZE (clap_window, clap_window);
SAME_FIELD (clap_window, clap_window, api);
SAME_FIELD (clap_window, clap_window, x11);
SAME_FIELD (clap_window, clap_window, ptr);
SAME_SIZE (clap_gui_resize_hints, clap_gui_resize_hints);
SAME_FIELD (clap_gui_resize_hints, clap_gui_resize_hints, can_resize_horizontally);
SAME_FIELD (clap_gui_resize_hints, clap_gui_resize_hints, can_resize_vertically);
SAME_FIELD (clap_gui_resize_hints, clap_gui_resize_hints, preserve_aspect_ratio);
SAME_FIELD (clap_gui_resize_hints, clap_gui_resize_hints, aspect_ratio_width);
SAME_FIELD (clap_gui_resize_hints, clap_gui_resize_hints, aspect_ratio_height);

// All fifteen callbacks of the gui table are checked one by one, from is_api_supported to hide.
SAME_SIZE (clap_plugin_gui, clap_plugin_gui);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, is_api_supported);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, get_preferred_api);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, create);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, destroy);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, set_scale);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, get_size);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, can_resize);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, get_resize_hints);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, adjust_size);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, set_size);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, set_parent);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, set_transient);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, suggest_title);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, show);
SAME_FIELD (clap_plugin_gui, clap_plugin_gui, hide);

SAME_SIZE (clap_host_gui, clap_host_gui);
SAME_FIELD (clap_host_gui, clap_host_gui, resize_hints_changed);
SAME_FIELD (clap_host_gui, clap_host_gui, request_resize);
SAME_FIELD (clap_host_gui, clap_host_gui, request_show);
SAME_FIELD (clap_host_gui, clap_host_gui, request_hide);
SAME_FIELD (clap_host_gui, clap_host_gui, closed);

// Numeric constants both sets declare.
#define SAME_CONSTANT(ours, theirs) static_assert (static_cast<long long> (ours) == static_cast<long long> (theirs), #ours)

// Casting both sides to long long lets an enum, a macro or an unsigned constant compare by value
// rather than by type.
SAME_CONSTANT (clapabi::clapInvalidId, CLAP_INVALID_ID);
SAME_CONSTANT (clapabi::clapNameSize, CLAP_NAME_SIZE);
SAME_CONSTANT (clapabi::clapPathSize, CLAP_PATH_SIZE);
// The time factors scale the fixed-point beat and seconds positions of the transport event; a
// different factor would misplace every position read from it.
SAME_CONSTANT (clapabi::beatTimeFactor, CLAP_BEATTIME_FACTOR);
SAME_CONSTANT (clapabi::secTimeFactor, CLAP_SECTIME_FACTOR);
SAME_CONSTANT (clapabi::coreEventSpaceId, CLAP_CORE_EVENT_SPACE_ID);
// Event type numbers are compared by value only.
SAME_CONSTANT (clapabi::eventParamValue, CLAP_EVENT_PARAM_VALUE);
SAME_CONSTANT (clapabi::eventParamMod, CLAP_EVENT_PARAM_MOD);
SAME_CONSTANT (clapabi::eventParamGestureBegin, CLAP_EVENT_PARAM_GESTURE_BEGIN);
SAME_CONSTANT (clapabi::eventParamGestureEnd, CLAP_EVENT_PARAM_GESTURE_END);
SAME_CONSTANT (clapabi::eventTransport, CLAP_EVENT_TRANSPORT);
SAME_CONSTANT (clapabi::eventMidi, CLAP_EVENT_MIDI);
SAME_CONSTANT (clapabi::eventNoteOn, CLAP_EVENT_NOTE_ON);
// These are bit masks for clap_event_transport.flags.
SAME_CONSTANT (clapabi::transportHasTempo, CLAP_TRANSPORT_HAS_TEMPO);
SAME_CONSTANT (clapabi::transportHasBeatsTimeline, CLAP_TRANSPORT_HAS_BEATS_TIMELINE);
SAME_CONSTANT (clapabi::transportHasSecondsTimeline, CLAP_TRANSPORT_HAS_SECONDS_TIMELINE);
SAME_CONSTANT (clapabi::transportHasTimeSignature, CLAP_TRANSPORT_HAS_TIME_SIGNATURE);
SAME_CONSTANT (clapabi::transportIsPlaying, CLAP_TRANSPORT_IS_PLAYING);
SAME_CONSTANT (clapabi::transportIsRecording, CLAP_TRANSPORT_IS_RECORDING);
SAME_CONSTANT (clapabi::transportIsLoopActive, CLAP_TRANSPORT_IS_LOOP_ACTIVE);
SAME_CONSTANT (clapabi::transportIsWithinPreRoll, CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL);
// These are the values that process returns.
SAME_CONSTANT (clapabi::processError, CLAP_PROCESS_ERROR);
SAME_CONSTANT (clapabi::processContinue, CLAP_PROCESS_CONTINUE);
SAME_CONSTANT (clapabi::processSleep, CLAP_PROCESS_SLEEP);
SAME_CONSTANT (clapabi::paramIsStepped, CLAP_PARAM_IS_STEPPED);
SAME_CONSTANT (clapabi::paramIsAutomatable, CLAP_PARAM_IS_AUTOMATABLE);
SAME_CONSTANT (clapabi::paramIsBypass, CLAP_PARAM_IS_BYPASS);
SAME_CONSTANT (clapabi::paramIsHidden, CLAP_PARAM_IS_HIDDEN);
SAME_CONSTANT (clapabi::paramIsReadonly, CLAP_PARAM_IS_READONLY);
SAME_CONSTANT (clapabi::paramRequiresProcess, CLAP_PARAM_REQUIRES_PROCESS);
SAME_CONSTANT (clapabi::paramIsModulatable, CLAP_PARAM_IS_MODULATABLE);
// These are the flags passed to clap_host_params.rescan.
SAME_CONSTANT (clapabi::paramRescanValues, CLAP_PARAM_RESCAN_VALUES);
SAME_CONSTANT (clapabi::paramRescanText, CLAP_PARAM_RESCAN_TEXT);
SAME_CONSTANT (clapabi::paramRescanInfo, CLAP_PARAM_RESCAN_INFO);
SAME_CONSTANT (clapabi::paramRescanAll, CLAP_PARAM_RESCAN_ALL);
SAME_CONSTANT (clapabi::audioPortIsMain, CLAP_AUDIO_PORT_IS_MAIN);
SAME_CONSTANT (clapabi::audioPortSupports64Bits, CLAP_AUDIO_PORT_SUPPORTS_64BITS);

// Identifiers are strings, which static_assert cannot compare, so this test compares them at run
// time.
TEST (ClapAbi, identifiersMatchThePublishedOnes)
{
    // Each row pairs our identifier with the published one.
    const struct { const char* ours; const char* theirs; } ids[] = {
        { clapabi::pluginFactoryId, CLAP_PLUGIN_FACTORY_ID },
        { clapabi::extParams, CLAP_EXT_PARAMS },
        { clapabi::extState, CLAP_EXT_STATE },
        { clapabi::extLatency, CLAP_EXT_LATENCY },
        { clapabi::extAudioPorts, CLAP_EXT_AUDIO_PORTS },
        { clapabi::extNotePorts, CLAP_EXT_NOTE_PORTS },
        { clapabi::extTimerSupport, CLAP_EXT_TIMER_SUPPORT },
        { clapabi::extGui, CLAP_EXT_GUI },
        { clapabi::windowApiX11, CLAP_WINDOW_API_X11 },
        { clapabi::portMono, CLAP_PORT_MONO },
        { clapabi::portStereo, CLAP_PORT_STEREO },
    };

    // EXPECT_STREQ compares characters, so the two pointers may refer to different arrays; a null
    // on only one side fails the check.
    for (const auto& id : ids)
        EXPECT_STREQ (id.ours, id.theirs);
}

TEST (ClapAbi, ourVersionIsOneTwoSeven)
{
    EXPECT_EQ (clapabi::clapVersion.major, 1u);
    EXPECT_EQ (clapabi::clapVersion.minor, 2u);
    EXPECT_EQ (clapabi::clapVersion.revision, 7u);
    // isCompatibleVersion accepts our own version and rejects 0.9.0, whose major number is 0;
    // these two cases are all this test fixes about that rule.
    EXPECT_TRUE (clapabi::isCompatibleVersion (clapabi::clapVersion));
    EXPECT_FALSE (clapabi::isCompatibleVersion ({ 0, 9, 0 }));
}
