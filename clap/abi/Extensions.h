// Our declarations of the CLAP 1.2 extensions the wrapper offers or asks the host for.
#pragma once

#include "clap/abi/Process.h"
#include "clap/abi/Stream.h"

namespace clapabi
{
//==============================================================================
// Parameters
inline constexpr char extParams[] = "clap.params";

using clap_param_info_flags = std::uint32_t;
// Each flag is a single bit, and a parameter's flags are these bits or'ed together: a stepped,
// automatable parameter carries 1 | 32 = 33, and paramIsEnum alone is 1 << 16 = 65536.
enum : clap_param_info_flags
{
    paramIsStepped = 1u << 0,
    paramIsPeriodic = 1u << 1,
    paramIsHidden = 1u << 2,
    paramIsReadonly = 1u << 3,
    paramIsBypass = 1u << 4,
    paramIsAutomatable = 1u << 5,
    paramIsAutomatablePerNoteId = 1u << 6,
    paramIsAutomatablePerKey = 1u << 7,
    paramIsAutomatablePerChannel = 1u << 8,
    paramIsAutomatablePerPort = 1u << 9,
    paramIsModulatable = 1u << 10,
    paramIsModulatablePerNoteId = 1u << 11,
    paramIsModulatablePerKey = 1u << 12,
    paramIsModulatablePerChannel = 1u << 13,
    paramIsModulatablePerPort = 1u << 14,
    paramRequiresProcess = 1u << 15,
    paramIsEnum = 1u << 16
};

// Describes one parameter. get_info fills it for an index from 0 to count() - 1. The index only
// orders the list; the id is what names the parameter everywhere else.
struct clap_param_info
{
    // Events, get_value, value_to_text and text_to_value all name a parameter by this id, not by
    // its index. clapInvalidId (0xffffffff) is the value that names no parameter.
    clap_id id;
    clap_param_info_flags flags;
    // The host hands this pointer back in clap_event_param_value::cookie, so the plug-in can reach
    // the parameter without looking up its id.
    void* cookie;
    // Fixed-size arrays: text longer than 255 (or 1023 for module) characters has to be cut to
    // leave room for the terminating null.
    char name[clapNameSize];
    char module[clapPathSize];
    // The plain value range. default_value is expected to lie between min_value and max_value.
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params
{
    // Parameters are reached by index only through count and get_info. Every other call here takes
    // an id.
    std::uint32_t (*count) (const clap_plugin*);
    bool (*get_info) (const clap_plugin*, std::uint32_t index, clap_param_info* info);
    // Each query returns whether it succeeded, and writes its answer through the pointer only
    // then.
    bool (*get_value) (const clap_plugin*, clap_id id, double* value);
    // display is a buffer of size bytes, so the text and its terminating null together must fit in
    // size.
    bool (*value_to_text) (const clap_plugin*, clap_id id, double value, char* display, std::uint32_t size);
    bool (*text_to_value) (const clap_plugin*, clap_id id, const char* display, double* value);
    // Exchanges parameter events through the same list types the process call uses, for times when
    // no process call is running.
    void (*flush) (const clap_plugin*, const clap_input_events* in, const clap_output_events* out);
};

using clap_param_rescan_flags = std::uint32_t;
// Bits that tell the host which parts of the parameter list to reload. They can be or'ed together.
enum : clap_param_rescan_flags
{
    paramRescanValues = 1u << 0,
    paramRescanText = 1u << 1,
    paramRescanInfo = 1u << 2,
    paramRescanAll = 1u << 3
};

using clap_param_clear_flags = std::uint32_t;

// Found by asking clap_host::get_extension for extParams; the plug-in calls these to tell the host
// its parameters changed.
struct clap_host_params
{
    void (*rescan) (const clap_host*, clap_param_rescan_flags flags);
    void (*clear) (const clap_host*, clap_id id, clap_param_clear_flags flags);
    void (*request_flush) (const clap_host*);
};

//==============================================================================
// State
inline constexpr char extState[] = "clap.state";

// The streams may move fewer bytes than asked (see clap_istream and clap_ostream), so save and
// load need to loop until every byte is moved. Each returns false when a step fails.
struct clap_plugin_state
{
    bool (*save) (const clap_plugin*, const clap_ostream* stream);
    bool (*load) (const clap_plugin*, const clap_istream* stream);
};

struct clap_host_state
{
    void (*mark_dirty) (const clap_host*);
};

//==============================================================================
// Latency, tail, render
inline constexpr char extLatency[] = "clap.latency";

struct clap_plugin_latency
{
    // The plug-in's latency in samples. After the value changes, the host learns of it through
    // clap_host_latency::changed.
    std::uint32_t (*get) (const clap_plugin*);
};

struct clap_host_latency
{
    void (*changed) (const clap_host*);
};

inline constexpr char extTail[] = "clap.tail";

struct clap_plugin_tail
{
    std::uint32_t (*get) (const clap_plugin*); // INT32_MAX or more: infinite
};

struct clap_host_tail
{
    void (*changed) (const clap_host*); // audio thread
};

inline constexpr char extRender[] = "clap.render";

using clap_plugin_render_mode = std::int32_t;
// Realtime is 0, so a zero-initialised mode reads as realtime.
enum : clap_plugin_render_mode
{
    renderRealtime = 0,
    renderOffline = 1
};

struct clap_plugin_render
{
    bool (*has_hard_realtime_requirement) (const clap_plugin*);
    // Returns false when the plug-in cannot run in the mode asked.
    bool (*set) (const clap_plugin*, clap_plugin_render_mode mode);
};

//==============================================================================
// Audio and note ports
inline constexpr char extAudioPorts[] = "clap.audio-ports";
// Values for clap_audio_port_info::port_type.
inline constexpr char portMono[] = "mono";
inline constexpr char portStereo[] = "stereo";

enum : std::uint32_t
{
    audioPortIsMain = 1u << 0,
    audioPortSupports64Bits = 1u << 1,
    audioPortPrefers64Bits = 1u << 2,
    audioPortRequiresCommonSampleSize = 1u << 3
};

// Describes one audio port. get fills it for an index from 0 to count(isInput) - 1.
struct clap_audio_port_info
{
    clap_id id;
    char name[clapNameSize];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    // The id of the port on the other side that may share its buffer with this one, or
    // clapInvalidId when there is none.
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports
{
    std::uint32_t (*count) (const clap_plugin*, bool isInput);
    bool (*get) (const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info);
};

inline constexpr char extNotePorts[] = "clap.note-ports";

// supported_dialects is a bit set, and preferred_dialect is expected to be one of its bits.
struct clap_note_port_info
{
    clap_id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[clapNameSize];
};

struct clap_plugin_note_ports
{
    std::uint32_t (*count) (const clap_plugin*, bool isInput);
    bool (*get) (const clap_plugin*, std::uint32_t index, bool isInput, clap_note_port_info* info);
};

inline constexpr char extNoteName[] = "clap.note-name";

struct clap_note_name
{
    char name[clapNameSize];
    std::int16_t port;    // -1: every port
    std::int16_t key;     // -1: every key
    std::int16_t channel; // -1: every channel
};

struct clap_plugin_note_name
{
    std::uint32_t (*count) (const clap_plugin*);
    bool (*get) (const clap_plugin*, std::uint32_t index, clap_note_name* noteName);
};

//==============================================================================
// Track info
inline constexpr char extTrackInfo[] = "clap.track-info/1";

// The enum is 64 bits wide to match clap_track_info::flags. Every shift here is below 32, so the
// 1u operands do not overflow.
enum : std::uint64_t
{
    trackInfoHasTrackName = 1u << 0,
    trackInfoHasTrackColor = 1u << 1,
    trackInfoHasAudioChannel = 1u << 2,
    trackInfoIsForReturnTrack = 1u << 3,
    trackInfoIsForBus = 1u << 4,
    trackInfoIsForMaster = 1u << 5
};

struct clap_color
{
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// audio_channel_count and audio_port_type carry meaning only when trackInfoHasAudioChannel is set
// in flags. The same goes for name with trackInfoHasTrackName and color with
// trackInfoHasTrackColor.
struct clap_track_info
{
    std::uint64_t flags;
    char name[clapNameSize];
    clap_color color;
    std::int32_t audio_channel_count;
    const char* audio_port_type;
};

struct clap_plugin_track_info
{
    void (*changed) (const clap_plugin*);
};

struct clap_host_track_info
{
    // Fills info and returns true. Returns false when the host has no track to describe.
    bool (*get) (const clap_host*, clap_track_info* info);
};

//==============================================================================
// Timers and file descriptors of the host's main loop
inline constexpr char extTimerSupport[] = "clap.timer-support";

struct clap_plugin_timer_support
{
    // timerId is the id that register_timer gave back, so one plug-in can tell several timers
    // apart.
    void (*on_timer) (const clap_plugin*, clap_id timerId);
};

struct clap_host_timer_support
{
    // On success, writes the new timer's id through timerId. periodMs is the period in
    // milliseconds.
    bool (*register_timer) (const clap_host*, std::uint32_t periodMs, clap_id* timerId);
    bool (*unregister_timer) (const clap_host*, clap_id timerId);
};

inline constexpr char extPosixFdSupport[] = "clap.posix-fd-support";

using clap_posix_fd_flags = std::uint32_t;
// Bits that can be combined: a descriptor watched for both reading and writing carries posixFdRead
// | posixFdWrite = 3.
enum : clap_posix_fd_flags
{
    posixFdRead = 1u << 0,
    posixFdWrite = 1u << 1,
    posixFdError = 1u << 2
};

struct clap_plugin_posix_fd_support
{
    void (*on_fd) (const clap_plugin*, int fd, clap_posix_fd_flags flags);
};

struct clap_host_posix_fd_support
{
    bool (*register_fd) (const clap_host*, int fd, clap_posix_fd_flags flags);
    // Replaces the flags of a descriptor that register_fd already registered.
    bool (*modify_fd) (const clap_host*, int fd, clap_posix_fd_flags flags);
    bool (*unregister_fd) (const clap_host*, int fd);
};

//==============================================================================
// Editor windows
inline constexpr char extGui[] = "clap.gui";
inline constexpr char windowApiX11[] = "x11";

// api says which member of the union holds the window: an X11 window id in x11 when api is
// windowApiX11, a pointer otherwise.
struct clap_window
{
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
        std::uintptr_t uptr;
    };
};

// aspect_ratio_width and aspect_ratio_height carry meaning only when preserve_aspect_ratio is
// true.
struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin*, const char* api, bool isFloating);
    bool (*get_preferred_api) (const clap_plugin*, const char** api, bool* isFloating);
    bool (*create) (const clap_plugin*, const char* api, bool isFloating);
    void (*destroy) (const clap_plugin*);
    bool (*set_scale) (const clap_plugin*, double scale);
    bool (*get_size) (const clap_plugin*, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize) (const clap_plugin*);
    bool (*get_resize_hints) (const clap_plugin*, clap_gui_resize_hints* hints);
    // Rewrites width and height in place to the nearest size the editor accepts. The host can then
    // pass that size to set_size.
    bool (*adjust_size) (const clap_plugin*, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size) (const clap_plugin*, std::uint32_t width, std::uint32_t height);
    // set_parent embeds the editor in a host window. set_transient instead ties a floating editor
    // to a host window.
    bool (*set_parent) (const clap_plugin*, const clap_window* window);
    bool (*set_transient) (const clap_plugin*, const clap_window* window);
    void (*suggest_title) (const clap_plugin*, const char* title);
    bool (*show) (const clap_plugin*);
    bool (*hide) (const clap_plugin*);
};

struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host*);
    bool (*request_resize) (const clap_host*, std::uint32_t width, std::uint32_t height);
    bool (*request_show) (const clap_host*);
    bool (*request_hide) (const clap_host*);
    // wasDestroyed tells the host whether the editor was destroyed rather than only hidden.
    void (*closed) (const clap_host*, bool wasDestroyed);
};
} // namespace clapabi
