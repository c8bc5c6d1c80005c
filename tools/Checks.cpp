/*
 * Runs named conformance checks on a loaded CLAP plug-in library and reports each one as ok or
 * FAILED. runChecks opens the library and decides from the descriptor's id whether it is the
 * product or the test fixture. It then runs every entry of the checks table whose name matches, or
 * every entry for "all", and marks a check as failed when the shared failures counter rose during
 * it. The tape checks follow and run only for the product. Most checks build their own TestHost
 * and Instance, and they run process through onAudioThread or on their own threads. The Context,
 * and with it the open library, is shared, and checkReload closes and reopens it for the checks
 * after it. The exit code is 2 when the library does not load or the name is unknown, 1 when any
 * check failed, and 0 otherwise.
 */
#include "tools/Checks.h"
#include "tools/CheckExpect.h"

#include "tools/AllocationCounter.h"
#include "tools/HostSupport.h"
#include "tools/PresetChecks.h"
#include "tools/TapeChecks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Raised by each failing EXPECT, and by the failure counts the preset helpers return. runChecks
// compares it before and after each check.
int failures = 0;

// Compared with the descriptor's id to pick the product-only or fixture-only expectations. A
// plug-in with neither id gets only the generic checks.
constexpr char productId[] = "com.quorvane.vellomar";
constexpr char fixtureId[] = "org.example.clap-test";

// Shared by every check. checkReload replaces the library's contents, so the path is kept for
// reopening.
struct Context
{
    std::string path;
    PluginLibrary library;
    bool isProduct = false;
    bool isFixture = false;
};

// An instance's extension. An instance that failed, or an extension it lacks, counts as a
// failure, and the answer is null.
template <typename Extension>
const Extension* expectExtension (const Instance& instance, const char* id)
{
    // A failed instance counts once: the second EXPECT passes when the instance is not ok, so only
    // a working instance that lacks the extension adds a second failure.
    EXPECT (instance.ok(), "instance");
    const auto* extension = instance.ext<Extension> (id);
    EXPECT (! instance.ok() || extension != nullptr, "no %s", id);
    return extension;
}

// The product's host-visible parameters, in the order hosts must see them.
struct ExpectedParameter
{
    // One row per parameter. defaultText is the text expected for defaultValue while Sync is off.
    const char* id;
    const char* name;
    double minValue, maxValue, defaultValue;
    bool stepped, isEnum;
    const char* defaultText;
};

// Compared index by index with the order get_info gives, so a parameter inserted or moved must be
// moved here too. Time's default of 0.02 is its normalised value.
const ExpectedParameter productParameters[] = {
    { "Drive", "Drive", 0, 100, 30, false, false, "30 %" },
    { "Flutter", "Flutter", 0, 100, 25, false, false, "25 %" },
    { "Wow", "Wow", 0, 100, 25, false, false, "25 %" },
    { "Tone", "Tone", -100, 100, 0, false, false, "0" },
    { "Time", "Time", 0, 1, 0.02, false, false, "0.02s" },
    { "Sync", "Sync", 0, 1, 0, true, false, "Off" },
    { "Feedback", "Feedback", 0, 100, 35, false, false, "35 %" },
    { "Width", "Width", 0, 100, 0, false, false, "0 %" },
    { "NoiseType", "Noise Type", 0, 8, 0, true, true, "Hiss" },
    { "NoiseAmount", "Noise", 0, 100, 10, false, false, "10 %" },
    { "Gated", "Gated", 0, 1, 0, true, false, "Off" },
    { "Mix", "Mix", 0, 100, 100, false, false, "100 %" },
    { "Bypass", "Bypass", 0, 1, 0, true, false, "Off" },
    { "PostDelay", "Post", 0, 1, 0, true, false, "Off" },
    { "SpliceFreq", "Splice", 0.5, 60, 0.5, false, false, "0.5 sec" },
    { "SpliceDepth", "Splice Dpt", 0, 100, 100, false, false, "100 %" },
    { "SplicePitch", "Splice Pitch", 0, 1, 1, true, false, "On" },
    { "SpliceAmp", "Splice Amp", 0, 1, 1, true, false, "On" },
    { "DelayOn", "Delay On", 0, 1, 1, true, false, "On" },
};

// An absolute tolerance. The default of 1e-4 fits ranges such as 0..100, and callers pass their
// own where it must be tighter or looser.
bool near (double a, double b, double tolerance = 1.0e-4) { return std::abs (a - b) <= tolerance; }

// An index whose get_info fails is skipped, so the list can be shorter than count().
// checkParameters compares the two to catch this. An instance without the params extension gives
// an empty list.
std::vector<clapabi::clap_param_info> parameterInfos (const Instance& instance)
{
    std::vector<clapabi::clap_param_info> infos;
    const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);

    if (params == nullptr)
        return infos;

    for (std::uint32_t i = 0; i < params->count (instance.plugin); ++i)
    {
        clapabi::clap_param_info info {};
        if (params->get_info (instance.plugin, i, &info))
            infos.push_back (info);
    }

    return infos;
}

// The result is NaN if get_value writes nothing. The params extension is used without a check, so
// this needs an instance that offers it.
double valueOf (const Instance& instance, clapabi::clap_id id)
{
    double v = std::numeric_limits<double>::quiet_NaN();
    const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);
    params->get_value (instance.plugin, id, &v);
    return v;
}

// Goes through flush with a one-event list, which applies a value whether or not the instance is
// active. Any output events are dropped.
void setValue (const Instance& instance, clapabi::clap_id id, double value)
{
    InputEvents in;
    OutputEvents out;
    in.addValue (id, value);
    instance.ext<clapabi::clap_plugin_params> (clapabi::extParams)->flush (instance.plugin, &in.list, &out.list);
}

// A 220 Hz sine at amplitude 0.5, inverted on the right. phase runs on across calls, so successive
// blocks join without a jump. After a 256-frame block at 48 kHz, phase has grown by 256.
void fillSine (AudioBlock& block, std::uint32_t frames, double rate, std::uint64_t& phase)
{
    for (std::uint32_t i = 0; i < frames; ++i, ++phase)
    {
        const auto v = (float) (0.5 * std::sin (2.0 * 3.14159265358979 * 220.0 * (double) phase / rate));
        block.input[0][i] = v;
        block.input[1][i] = -v;
    }
}

bool allFinite (const float* data, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
        if (! std::isfinite (data[i]))
            return false;

    return true;
}

// Runs work on a separate thread, as hosts run process on their audio thread.
void onAudioThread (const std::function<void()>& work)
{
    std::thread thread (work);
    thread.join();
}

//==============================================================================
void checkDescriptor (Context& c)
{
    const auto& entry = *c.library.entry;
    // Only CLAP 1.2.7 is accepted for the entry, while the descriptor's version need only be
    // compatible.
    EXPECT (entry.clap_version.major == 1 && entry.clap_version.minor == 2 && entry.clap_version.revision == 7,
            "entry version %u.%u.%u", entry.clap_version.major, entry.clap_version.minor, entry.clap_version.revision);
    EXPECT (entry.get_factory ("clap.no-such-factory") == nullptr, "unknown factory offered");
    EXPECT (c.library.factory != nullptr, "no plug-in factory");
    EXPECT (c.library.factory->get_plugin_count (c.library.factory) == 1, "plug-in count");
    // The factory offers one plug-in, so index 1 is already past the end and must give null.
    EXPECT (c.library.factory->get_plugin_descriptor (c.library.factory, 1) == nullptr, "descriptor past the end");

    const auto* d = c.library.descriptor();
    EXPECT (d != nullptr && d->id != nullptr && d->name != nullptr && d->features != nullptr, "descriptor incomplete");

    if (d == nullptr)
        return;

    EXPECT (clapabi::isCompatibleVersion (d->clap_version), "descriptor version");
    std::vector<std::string> features;
    // The features array ends at a null pointer.
    for (auto f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);

    for (const auto& f : features)
        EXPECT (f != "synth" && f != "instrument", "an effect filed as %s", f.c_str());

    TestHost host;
    // A wrong id and a null host must both be refused before any instance exists.
    EXPECT (c.library.factory->create_plugin (c.library.factory, &host.host, "com.example.other") == nullptr, "wrong id accepted");
    EXPECT (c.library.factory->create_plugin (c.library.factory, nullptr, d->id) == nullptr, "null host accepted");

    // Hosts may destroy an instance they never initialised.
    if (const auto* uninitialised = c.library.factory->create_plugin (c.library.factory, &host.host, d->id))
        uninitialised->destroy (uninitialised);
    else
        EXPECT (false, "create_plugin with the right id failed");

    // Identity, version, description and the single feature are fixed for the product. The three
    // link fields must each be present and be reserved example addresses.
    if (c.isProduct)
    {
        EXPECT (std::strcmp (d->name, "Vellomar") == 0, "name %s", d->name);
        EXPECT (std::strcmp (d->vendor, "Quorvane, Inc.") == 0, "vendor %s", d->vendor);
        EXPECT (std::strcmp (d->version, "1.0.0") == 0, "version %s", d->version);
        EXPECT (std::strcmp (d->description, "Audio Effect") == 0, "description %s", d->description);
        EXPECT (features.size() == 1 && features[0] == "audio-effect", "features");

        for (const auto* url : { d->url, d->manual_url, d->support_url })
            EXPECT (url != nullptr && std::strstr (url, "example.") != nullptr, "address %s is not a reserved example", url != nullptr ? url : "(null)");
    }
}

void checkParameters (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    const auto* params = expectExtension<clapabi::clap_plugin_params> (instance, clapabi::extParams);
    if (params == nullptr)
        return;

    const auto infos = parameterInfos (instance);
    // Differs when get_info failed for some index in range, because parameterInfos skips those.
    EXPECT (infos.size() == params->count (instance.plugin), "get_info failed for some index");

    clapabi::clap_param_info dummy {};
    EXPECT (! params->get_info (instance.plugin, params->count (instance.plugin), &dummy), "info past the end");
    double dummyValue = 0;
    // An id no parameter has must make get_value fail.
    EXPECT (! params->get_value (instance.plugin, 0xdeadbeefu, &dummyValue), "value of an unknown id");

    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        const auto& info = infos[i];

        // Pairwise comparison: every pair of parameters must have different ids.
        for (std::size_t j = i + 1; j < infos.size(); ++j)
            EXPECT (info.id != infos[j].id, "parameters %zu and %zu share id %u", i, j, info.id);

        EXPECT (info.min_value <= info.default_value && info.default_value <= info.max_value, "%s default outside its range", info.name);
        // The product starts from its start-up preset; the fixture from the defaults.
        if (c.isFixture)
            EXPECT (near (valueOf (instance, info.id), info.default_value), "%s starts at %f, not its default %f", info.name, valueOf (instance, info.id), info.default_value);

        char text[256] {};
        // Every parameter needs a non-empty text for its default.
        EXPECT (params->value_to_text (instance.plugin, info.id, info.default_value, text, sizeof (text)) && text[0] != 0, "%s has no text", info.name);

        // A small buffer still gets a terminated text.
        char tiny[3] = { 'x', 'x', 'x' };
        // The buffer is first filled with 'x', so it passes only if the plug-in wrote a terminator
        // within the three bytes.
        EXPECT (params->value_to_text (instance.plugin, info.id, info.default_value, tiny, sizeof (tiny)) && std::strlen (tiny) < 3, "%s overruns a small buffer", info.name);
        // A NaN value must be refused, not turned into text.
        EXPECT (! params->value_to_text (instance.plugin, info.id, std::nan (""), text, sizeof (text)), "%s has a text for NaN", info.name);
    }

    if (c.isProduct)
    {
        // The loop stops at 19 as well, so a longer list cannot index past productParameters. A
        // shorter one is already reported here.
        EXPECT (infos.size() == 19, "%zu parameters", infos.size());
        // Time's text depends on Sync, and the table gives Time's default text in seconds, so Sync
        // is turned off first.
        setValue (instance, clapIdOf ("Sync"), 0.0); // Time's text follows Sync

        for (std::size_t i = 0; i < infos.size() && i < 19; ++i)
        {
            const auto& e = productParameters[i];
            const auto& info = infos[i];
            // Each id must equal clapIdOf of the parameter's string id, as listed in the table.
            EXPECT (info.id == clapIdOf (e.id), "%s: id %u, expected the hash %u", e.id, info.id, clapIdOf (e.id));
            EXPECT (std::strcmp (info.name, e.name) == 0, "%s: name %s", e.id, info.name);
            EXPECT (near (info.min_value, e.minValue) && near (info.max_value, e.maxValue), "%s: range %f..%f", e.id, info.min_value, info.max_value);
            EXPECT (near (info.default_value, e.defaultValue), "%s: default %f", e.id, info.default_value);
            EXPECT (((info.flags & clapabi::paramIsStepped) != 0) == e.stepped, "%s: stepped flag", e.id);
            EXPECT (((info.flags & clapabi::paramIsEnum) != 0) == e.isEnum, "%s: enum flag", e.id);
            EXPECT ((info.flags & clapabi::paramIsAutomatable) != 0, "%s: not automatable", e.id);

            char text[256] {};
            params->value_to_text (instance.plugin, info.id, e.defaultValue, text, sizeof (text));
            EXPECT (std::strcmp (text, e.defaultText) == 0, "%s: default text '%s', expected '%s'", e.id, text, e.defaultText);
        }

        double v = 0;
        // NoiseType "Pink" reads as index 7. An unknown name and both forms of Time text, a
        // division and seconds, must be refused.
        EXPECT (params->text_to_value (instance.plugin, clapIdOf ("Drive"), "45 %", &v) && near (v, 45), "Drive from text: %f", v);
        EXPECT (params->text_to_value (instance.plugin, clapIdOf ("Tone"), "-12", &v) && near (v, -12), "Tone from text: %f", v);
        EXPECT (params->text_to_value (instance.plugin, clapIdOf ("NoiseType"), "Pink", &v) && near (v, 7), "NoiseType from text: %f", v);
        EXPECT (! params->text_to_value (instance.plugin, clapIdOf ("NoiseType"), "Gravel", &v), "unknown noise type read");
        EXPECT (! params->text_to_value (instance.plugin, clapIdOf ("Time"), "1/4  ", &v), "Time claims a text conversion");
        EXPECT (! params->text_to_value (instance.plugin, clapIdOf ("Time"), "0.5s", &v), "Time claims a text conversion");

        char text[64] {};
        // Positive Tone values carry a sign, 60 seconds of Splice read as "1 min", and NoiseType 8
        // has its own name.
        params->value_to_text (instance.plugin, clapIdOf ("Tone"), 12, text, sizeof (text));
        EXPECT (std::strcmp (text, "+12") == 0, "Tone 12 shows '%s'", text);
        params->value_to_text (instance.plugin, clapIdOf ("SpliceFreq"), 60, text, sizeof (text));
        EXPECT (std::strcmp (text, "1 min") == 0, "SpliceFreq 60 shows '%s'", text);
        params->value_to_text (instance.plugin, clapIdOf ("NoiseType"), 8, text, sizeof (text));
        EXPECT (std::strcmp (text, "Card Reader") == 0, "NoiseType 8 shows '%s'", text);

        // With Sync on, Time shows divisions: 0.02 reads "1/32 " with a trailing space and 0.5
        // reads "1/2 T".
        setValue (instance, clapIdOf ("Sync"), 1.0);
        params->value_to_text (instance.plugin, clapIdOf ("Time"), 0.02, text, sizeof (text));
        EXPECT (std::strcmp (text, "1/32 ") == 0, "synced Time 0.02 shows '%s'", text);
        params->value_to_text (instance.plugin, clapIdOf ("Time"), 0.5, text, sizeof (text));
        EXPECT (std::strcmp (text, "1/2 T") == 0, "synced Time 0.5 shows '%s'", text);
    }

    if (c.isFixture)
    {
        double v = 0;
        // The fixture's Gain must parse "-6 dB" and put its unit into its text.
        EXPECT (params->text_to_value (instance.plugin, clapIdOf ("Gain"), "-6 dB", &v) && near (v, -6), "Gain from text: %f", v);
        char text[64] {};
        params->value_to_text (instance.plugin, clapIdOf ("Gain"), -6, text, sizeof (text));
        EXPECT (std::strstr (text, "dB") != nullptr, "Gain text '%s' lacks its label", text);
    }
}

void checkActivation (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    EXPECT (instance.ok(), "instance");
    if (! instance.ok())
        return;

    // A zero rate or a zero frame limit must be refused.
    EXPECT (! instance.activate (0.0, 512), "activated at 0 Hz");
    EXPECT (! instance.activate (48000.0, 0), "activated with no frames");

    // 3 rates × 6 frame limits = 18 activations of one instance. Each ends in stop, reset and
    // deactivate before the next activate.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const std::uint32_t maxFrames : { 1u, 7u, 64u, 441u, 512u, 4096u })
        {
            EXPECT (instance.activate (rate, maxFrames), "activate %g/%u", rate, maxFrames);
            // A second activate while active must fail.
            EXPECT (! instance.plugin->activate (instance.plugin, rate, 1, maxFrames), "activated twice");
            EXPECT (instance.plugin->start_processing (instance.plugin), "start_processing");

            AudioBlock block (maxFrames, 2, false);
            std::uint64_t phase = 0;
            // Block sizes cycle through the full limit, 1, about half, and three below the limit.
            // For 512 this gives 512, 1, 256, 509; for 7 it gives 7, 1, 4, 4; for 1 it gives only
            // 1.
            const std::uint32_t sizes[] = { maxFrames, 1, (maxFrames + 1) / 2, maxFrames > 3 ? maxFrames - 3 : 1 };
            // 0.25 s of audio, but 0.05 s for single-frame blocks to limit the number of calls: at
            // 48 kHz that is 2400 calls instead of 12000.
            const auto total = (std::uint64_t) (rate * (maxFrames == 1 ? 0.05 : 0.25));
            bool finite = true;

            onAudioThread ([&]
            {
                for (std::uint64_t done = 0, i = 0; done < total; ++i)
                {
                    const auto frames = sizes[i % 4];
                    fillSine (block, frames, rate, phase);
                    const auto p = block.makeProcess (frames, nullptr, nullptr, nullptr);
                    // finite stays false once a block fails. The last block may run past total.
                    finite = instance.plugin->process (instance.plugin, &p) == clapabi::processContinue
                          && allFinite (block.out (0), frames) && allFinite (block.out (1), frames) && finite;
                    done += frames;
                }
            });

            EXPECT (finite, "process at %g Hz, %u frames: failed or not finite", rate, maxFrames);
            instance.plugin->stop_processing (instance.plugin);
            instance.plugin->reset (instance.plugin);
            instance.deactivate();
        }
    }
}

void checkBuffers (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    const auto* ports = expectExtension<clapabi::clap_plugin_audio_ports> (instance, clapabi::extAudioPorts);
    if (! instance.ok())
        return;

    if (ports != nullptr)
    {
        // The product must have one stereo main input and one stereo main output, each naming the
        // other as its in-place pair, and no second input.
        EXPECT (ports->count (instance.plugin, true) == 1 && ports->count (instance.plugin, false) == 1, "port counts");
        clapabi::clap_audio_port_info in {}, out {};
        EXPECT (ports->get (instance.plugin, 0, true, &in) && ports->get (instance.plugin, 0, false, &out), "port info");
        EXPECT (std::strcmp (in.name, "Input") == 0 && std::strcmp (out.name, "Output") == 0, "port names %s, %s", in.name, out.name);
        EXPECT (in.channel_count == 2 && out.channel_count == 2, "stereo ports");
        EXPECT (in.port_type != nullptr && std::strcmp (in.port_type, "stereo") == 0, "input port type");
        EXPECT ((in.flags & clapabi::audioPortIsMain) != 0 && (out.flags & clapabi::audioPortIsMain) != 0, "main ports");
        EXPECT (in.in_place_pair == out.id && out.in_place_pair == in.id, "in-place pair");
        EXPECT (! ports->get (instance.plugin, 1, true, &in), "second input port");
    }

    const auto* notePorts = instance.ext<clapabi::clap_plugin_note_ports> (clapabi::extNotePorts);
    EXPECT (notePorts != nullptr && notePorts->count (instance.plugin, true) == 0 && notePorts->count (instance.plugin, false) == 0, "note ports");
    const auto* noteNames = instance.ext<clapabi::clap_plugin_note_name> (clapabi::extNoteName);
    EXPECT (noteNames != nullptr && noteNames->count (instance.plugin) == 0, "note names");
    const auto* tail = instance.ext<clapabi::clap_plugin_tail> (clapabi::extTail);
    // The fixture has no tail; the product's echoes ring on after the input stops.
    EXPECT (tail != nullptr && (c.isProduct ? tail->get (instance.plugin) > 0 : tail->get (instance.plugin) == 0), "tail");
    const auto* render = instance.ext<clapabi::clap_plugin_render> (clapabi::extRender);
    // Both render modes must be accepted.
    EXPECT (render != nullptr && render->set (instance.plugin, clapabi::renderOffline) && render->set (instance.plugin, clapabi::renderRealtime), "render modes");

    const double rate = 48000.0;
    constexpr std::uint32_t frames = 256;
    EXPECT (instance.activate (rate, frames), "activate");

    if (c.isFixture)
        setValue (instance, clapIdOf ("Gain"), -6.0);

    // 10^(−6/20) ≈ 0.501, the fixture's gain at −6 dB.
    const auto expectedGain = (float) std::pow (10.0, -6.0 / 20.0);

    struct Layout { bool inPlace; std::uint32_t outputs; const char* name; };
    // Separate buffers, shared buffers, and a single output channel. For the mono output, only
    // channel 0 is compared.
    for (const auto& layout : { Layout { false, 2, "out of place" }, Layout { true, 2, "in place" }, Layout { false, 1, "mono out" } })
    {
        AudioBlock block (frames, layout.outputs, layout.inPlace);
        std::uint64_t phase = 0;
        bool ok = true, inputKept = true, matches = true;

        onAudioThread ([&]
        {
            for (int i = 0; i < 40; ++i)
            {
                fillSine (block, frames, rate, phase);
                // A copy of this block's input, kept to compare the output against and to detect
                // writes into the input.
                const auto input = block.input;

                // Separate outputs are filled with NaN first, so any sample that process leaves
                // unwritten fails allFinite.
                if (! layout.inPlace)
                    for (auto& channel : block.output)
                        std::fill (channel.begin(), channel.end(), std::numeric_limits<float>::quiet_NaN());

                const auto p = block.makeProcess (frames, nullptr, nullptr, nullptr);
                ok = ok && instance.plugin->process (instance.plugin, &p) == clapabi::processContinue;

                for (std::uint32_t ch = 0; ch < layout.outputs; ++ch)
                {
                    ok = ok && allFinite (block.out (ch), frames);

                    // The fixture must be an exact gain within 1e-5. For the product, matches
                    // stays true.
                    if (c.isFixture)
                        for (std::uint32_t s = 0; s < frames; ++s)
                            matches = matches && near (block.out (ch)[s], input[ch][s] * expectedGain, 1.0e-5);
                }

                if (! layout.inPlace)
                    inputKept = inputKept && block.input == input;
            }
        });

        EXPECT (ok, "%s: process failed or left samples unwritten", layout.name);

        // While the processor is suspended the host hears silence, whatever the buffers.
        if (c.isFixture)
        {
            // The fixture is suspended through its Suspend parameter. Its output must then be
            // exactly 0, even into NaN-filled buffers.
            setValue (instance, clapIdOf ("Suspend"), 1.0);
            bool silent = true;

            onAudioThread ([&]
            {
                fillSine (block, frames, rate, phase);
                if (! layout.inPlace)
                    for (auto& channel : block.output)
                        std::fill (channel.begin(), channel.end(), std::numeric_limits<float>::quiet_NaN());

                const auto p = block.makeProcess (frames, nullptr, nullptr, nullptr);
                instance.plugin->process (instance.plugin, &p);

                for (std::uint32_t ch = 0; ch < layout.outputs; ++ch)
                    for (std::uint32_t s = 0; s < frames; ++s)
                        silent = silent && block.out (ch)[s] == 0.0f;
            });

            setValue (instance, clapIdOf ("Suspend"), 0.0);
            EXPECT (silent, "%s: output while suspended is not silence", layout.name);
        }
        EXPECT (inputKept, "%s: the input buffer was written", layout.name);
        EXPECT (matches, "%s: output is not the input at -6 dB", layout.name);
    }
}

void checkEvents (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    EXPECT (instance.ok() && instance.activate (48000.0, 128), "instance");
    if (! instance.ok())
        return;

    const auto infos = parameterInfos (instance);
    AudioBlock block (128, 2, true);

    // Runs one 128-frame in-place block with the given events on its own thread. The audio itself
    // is not checked, and output events are dropped.
    const auto processWith = [&] (InputEvents& in)
    {
        OutputEvents out;
        onAudioThread ([&]
        {
            const auto p = block.makeProcess (128, nullptr, &in.list, &out.list);
            instance.plugin->process (instance.plugin, &p);
        });
    };

    for (const auto& info : infos)
    {
        InputEvents in;
        // Each parameter must follow an event to its maximum.
        in.addValue (info.id, info.max_value);
        processWith (in);
        EXPECT (near (valueOf (instance, info.id), info.max_value), "%s did not follow its event", info.name);

        // Out of range is clamped; not-a-number and infinity never reach the processor.
        in.clear();
        // Far below the minimum: min − 1000 must clamp to min.
        in.addValue (info.id, info.min_value - 1000.0);
        processWith (in);
        EXPECT (near (valueOf (instance, info.id), info.min_value), "%s not clamped at its minimum: %f", info.name, valueOf (instance, info.id));

        // Non-finite values must be ignored, so the value stays at the minimum left by the
        // previous step.
        for (const double bad : { std::nan (""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
        {
            in.clear();
            in.addValue (info.id, bad);
            processWith (in);
            EXPECT (near (valueOf (instance, info.id), info.min_value), "%s took a value that is not finite", info.name);
        }

        in.clear();
        // An event at frame 17 inside the block must still take effect.
        in.addValue (info.id, info.default_value, 17);
        processWith (in);
        EXPECT (near (valueOf (instance, info.id), info.default_value), "%s did not return to its default", info.name);
    }

    InputEvents unknown;
    // An unknown id must be ignored. No value is checked, so the check passes if process returns.
    unknown.addValue (0xdeadbeefu, 1.0);
    processWith (unknown);

    // Host changes are not echoed back to the host.
    InputEvents in;
    OutputEvents out;
    // A change from the host through flush must not come back as an output event.
    in.addValue (infos.front().id, infos.front().max_value);
    instance.ext<clapabi::clap_plugin_params> (clapabi::extParams)->flush (instance.plugin, &in.list, &out.list);
    EXPECT (out.events.empty(), "%zu host changes echoed", out.events.size());

    // flush while inactive applies too.
    instance.deactivate();
    // After deactivate, flush must still apply the value.
    setValue (instance, infos.front().id, infos.front().min_value);
    EXPECT (near (valueOf (instance, infos.front().id), infos.front().min_value), "flush while inactive");
}

void checkTransport (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    EXPECT (instance.ok() && instance.activate (48000.0, 256), "instance");
    if (! instance.ok())
        return;

    // With Mode at 1, the fixture's checks below read the tempo from its left output and the beat
    // position from its right. The product is put into Sync so that it follows the tempo.
    if (c.isFixture)
        setValue (instance, clapIdOf ("Mode"), 1.0);
    if (c.isProduct)
        setValue (instance, clapIdOf ("Sync"), 1.0);

    clapabi::clap_event_transport transport {};
    transport.header = { (std::uint32_t) sizeof (transport), 0, clapabi::coreEventSpaceId, clapabi::eventTransport, 0 };
    transport.flags = clapabi::transportHasTempo | clapabi::transportHasBeatsTimeline | clapabi::transportHasSecondsTimeline
                    | clapabi::transportHasTimeSignature | clapabi::transportIsPlaying;
    transport.tempo = 140.0;
    // 6.5 beats, in CLAP's fixed-point beat units. The fixture must report 6.5.
    transport.song_pos_beats = 6 * clapabi::beatTimeFactor + clapabi::beatTimeFactor / 2;
    transport.song_pos_seconds = 2 * clapabi::secTimeFactor;
    // The bar starts at beat 4 in 4/4, and the song position is 2 seconds.
    transport.bar_start = 4 * clapabi::beatTimeFactor;
    transport.bar_number = 1;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;

    AudioBlock block (256, 2, false);
    bool finite = true;
    float bpmSeen = 0, beatsSeen = 0, stoppedBeats = 0;

    onAudioThread ([&]
    {
        std::uint64_t phase = 0;
        for (int i = 0; i < 50; ++i)
        {
            fillSine (block, 256, 48000.0, phase);
            const auto p = block.makeProcess (256, &transport, nullptr, nullptr);
            instance.plugin->process (instance.plugin, &p);
            finite = finite && allFinite (block.out (0), 256) && allFinite (block.out (1), 256);
        }

        // Read from the last of 50 playing blocks, at sample 10.
        bpmSeen = block.out (0)[10];
        beatsSeen = block.out (1)[10];

        auto stopped = transport;
        // Only the playing flag is cleared. The fixture must then report −1 as its position.
        stopped.flags &= ~(std::uint32_t) clapabi::transportIsPlaying;
        const auto p = block.makeProcess (256, &stopped, nullptr, nullptr);
        instance.plugin->process (instance.plugin, &p);
        stoppedBeats = block.out (1)[10];

        // A host without transport (free-running) is fine too.
        const auto q = block.makeProcess (256, nullptr, nullptr, nullptr);
        instance.plugin->process (instance.plugin, &q);
        finite = finite && allFinite (block.out (0), 256);
    });

    EXPECT (finite, "output with transport not finite");

    if (c.isFixture)
    {
        EXPECT (near (bpmSeen, 140.0), "tempo %f reached the play head", bpmSeen);
        EXPECT (near (beatsSeen, 6.5), "position %f reached the play head", beatsSeen);
        EXPECT (near (stoppedBeats, -1.0), "stopped transport seen as playing");
    }
}

//==============================================================================
struct MemoryStream
{
    // bytes holds what was written. readPosition is how far reads have got.
    std::vector<char> bytes;
    std::size_t readPosition = 0;
    // Reads return at most chunk bytes and writes take at most chunk × 1000 per call, so the
    // plug-in must loop over partial reads and writes. With 7, that is 7 and 7000 bytes.
    std::size_t chunk = 7; // hosts may hand over any amount at a time

    clapabi::clap_ostream out { this, [] (const clapabi::clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<MemoryStream*> (s->ctx);
        const auto n = std::min<std::uint64_t> (size, self.chunk * 1000);
        self.bytes.insert (self.bytes.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + n);
        return (std::int64_t) n;
    } };

    clapabi::clap_istream in { this, [] (const clapabi::clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<MemoryStream*> (s->ctx);
        // Takes the smallest of the request, chunk and the bytes left, so the read gives 0 at the
        // end of the data.
        const auto n = std::min<std::uint64_t> ({ size, self.chunk, self.bytes.size() - self.readPosition });
        if (n > 0)
            std::memcpy (buffer, self.bytes.data() + self.readPosition, n);
        self.readPosition += n;
        return (std::int64_t) n;
    } };
};

// In get_info order, so two snapshots compare position by position.
std::vector<double> allValues (const Instance& instance)
{
    std::vector<double> values;
    for (const auto& info : parameterInfos (instance))
        values.push_back (valueOf (instance, info.id));
    return values;
}

void checkState (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    EXPECT (instance.ok() && instance.activate (48000.0, 256), "instance");
    if (! instance.ok())
        return;

    const auto* state = instance.ext<clapabi::clap_plugin_state> (clapabi::extState);
    EXPECT (state != nullptr, "no clap.state");
    if (state == nullptr)
        return;

    // Move every parameter a quarter into its range, save, move again, load.
    const auto infos = parameterInfos (instance);
    const auto setAll = [&] (double fraction)
    {
        for (const auto& info : infos)
        {
            // Puts the value at a fraction of its range, rounded for stepped parameters. At 0.25,
            // Drive gets 25 and NoiseType 2, and Sync rounds to 0. At 0.75, Sync rounds to 1, so
            // every parameter differs from the saved state.
            auto v = info.min_value + fraction * (info.max_value - info.min_value);
            if ((info.flags & clapabi::paramIsStepped) != 0)
                v = std::round (v);
            setValue (instance, info.id, v);
        }
    };

    setAll (0.25);
    const auto saved = allValues (instance);
    MemoryStream stream;
    EXPECT (state->save (instance.plugin, &stream.out) && ! stream.bytes.empty(), "save");

    setAll (0.75);
    // Counted before the load, so the rescan it causes can be told apart.
    const auto rescansBefore = host.rescans;
    EXPECT (state->load (instance.plugin, &stream.in), "load of our own state");
    const auto restored = allValues (instance);

    // The tolerance is 1e-3, looser than near's default.
    for (std::size_t i = 0; i < infos.size(); ++i)
        EXPECT (near (restored[i], saved[i], 1.0e-3), "%s: %f after load, saved %f", infos[i].name, restored[i], saved[i]);

    EXPECT (host.rescans > rescansBefore && (host.rescanFlags & clapabi::paramRescanValues) != 0, "no value rescan after a load that changed values");
    // While active, only a value rescan is allowed, never a rescan of everything.
    EXPECT ((host.rescanFlags & clapabi::paramRescanAll) == 0, "rescan-all while active");

    // Loading the same state again changes nothing and needs no rescan.
    stream.readPosition = 0;
    const auto rescansAfter = host.rescans;
    EXPECT (state->load (instance.plugin, &stream.in), "second load");
    EXPECT (host.rescans == rescansAfter, "rescan after a load that changed nothing");
}

void checkBadState (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    EXPECT (instance.ok() && instance.activate (48000.0, 256), "instance");
    if (! instance.ok())
        return;

    const auto* state = instance.ext<clapabi::clap_plugin_state> (clapabi::extState);
    MemoryStream good;
    state->save (instance.plugin, &good.out);

    // Eight bytes: the four tag bytes, then the 32-bit length with its lowest byte first. A length
    // of 100 gives 100, 0, 0, 0.
    const auto header = [] (std::int32_t length)
    {
        std::vector<char> b = { 'V', 'C', '2', '!' };
        for (int i = 0; i < 4; ++i)
            b.push_back ((char) ((std::uint32_t) length >> (8 * i)));
        return b;
    };
    // The header, then the text with a terminating zero. The stated length counts the text only.
    const auto block = [&] (const std::string& text, std::int32_t length)
    {
        auto b = header (length);
        b.insert (b.end(), text.begin(), text.end());
        b.push_back (0);
        return b;
    };

    // 4000 pseudo-random bytes from a fixed seed, so every run feeds the same garbage.
    std::vector<char> garbage (4000);
    std::uint32_t seed = 12345;
    for (auto& b : garbage)
        b = (char) ((seed = seed * 1664525u + 1013904223u) >> 24);

    const std::string wrongTag = "<?xml version=\"1.0\"?><SomethingElse a=\"1\"/>";
    const std::string notXml = "this is not XML at all";

    struct Case { const char* name; std::vector<char> bytes; };
    // Half of a valid state, a valid state whose first byte is changed, a bare header, and blocks
    // whose length is zero, negative or past the end, or whose text is not the expected XML. Every
    // one must be refused.
    const Case cases[] = {
        { "empty", {} },
        { "garbage", garbage },
        { "truncated", std::vector<char> (good.bytes.begin(), good.bytes.begin() + (std::ptrdiff_t) good.bytes.size() / 2) },
        { "header only", header (100) },
        { "wrong magic", [&] { auto b = good.bytes; b[0] = 'X'; return b; }() },
        { "zero length", block ("<a/>", 0) },
        { "negative length", block ("<a/>", -5) },
        { "length past the end", block ("<a/>", 5000) },
        { "not XML", block (notXml, (std::int32_t) notXml.size()) },
        { "wrong root tag", block (wrongTag, (std::int32_t) wrongTag.size()) },
    };

    // Every refused load must leave these values and the host's rescan count unchanged.
    const auto before = allValues (instance);

    for (const auto& testCase : cases)
    {
        MemoryStream stream;
        stream.bytes = testCase.bytes;
        EXPECT (! state->load (instance.plugin, &stream.in), "%s state accepted", testCase.name);
    }

    // A stream that fails while reading is refused too.
    clapabi::clap_istream failing { nullptr, [] (const clapabi::clap_istream*, void*, std::uint64_t) -> std::int64_t { return -1; } };
    EXPECT (! state->load (instance.plugin, &failing), "failing stream accepted");

    // A stream longer than any state a product of ours writes is refused after at most one
    // byte past that length, however long it would go on: our state, then zeros.
    constexpr std::uint64_t largestState = 8 + 1024 * 1024 + 1;
    struct EndlessStream
    {
        std::vector<char> start;
        std::uint64_t readSoFar = 0;
        clapabi::clap_istream in { this, [] (const clapabi::clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t
        {
            auto& self = *static_cast<EndlessStream*> (s->ctx);
            // Hands out up to 1 MiB per read: the valid state first, then zeros without end.
            // readSoFar records how far the plug-in read before giving up.
            const auto n = std::min<std::uint64_t> (size, 1u << 20);
            auto* bytes = static_cast<char*> (buffer);
            for (std::uint64_t i = 0; i < n; ++i, ++self.readSoFar)
                bytes[i] = self.readSoFar < self.start.size() ? self.start[(std::size_t) self.readSoFar] : 0;
            return (std::int64_t) n;
        } };
    };

    EndlessStream endless;
    endless.start = good.bytes;
    EXPECT (! state->load (instance.plugin, &endless.in), "an endless state accepted");
    EXPECT (endless.readSoFar <= largestState + 1, "an endless state read for %llu bytes", (unsigned long long) endless.readSoFar);

    EXPECT (allValues (instance) == before, "a refused state changed parameters");
    EXPECT (host.rescans == 0, "rescan after a refused state");

    // Up to that length our own state still loads, however it is padded.
    MemoryStream padded;
    // Large chunks keep this quick. A valid state followed by zeros up to largestState must still
    // load.
    padded.chunk = 65536;
    padded.bytes = good.bytes;
    padded.bytes.resize ((std::size_t) largestState, 0);
    EXPECT (state->load (instance.plugin, &padded.in), "our state padded to %llu bytes refused", (unsigned long long) largestState);
}

void checkLatency (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    const auto* latency = expectExtension<clapabi::clap_plugin_latency> (instance, clapabi::extLatency);
    if (latency == nullptr)
        return;

    // At 48 kHz, 15 ms is 720 samples, and 720 + 60 gives the 780 expected of the product.
    EXPECT (instance.activate (48000.0, 512), "activate");

    // The whole tape delay: 15 ms of transport and the largest oversampler's 60 samples.
    if (c.isProduct)
        EXPECT (latency->get (instance.plugin) == 780, "latency %u at 48 kHz", latency->get (instance.plugin));

    if (c.isFixture)
    {
        instance.deactivate();
        // Set while inactive: the next activate must report 128, with exactly one latency notice.
        setValue (instance, clapIdOf ("Latency"), 128);
        EXPECT (instance.activate (48000.0, 512), "activate");
        EXPECT (latency->get (instance.plugin) == 128, "latency %u", latency->get (instance.plugin));
        EXPECT (host.latencyChanges == 1, "%d latency notices", host.latencyChanges);

        // A change while active asks for a restart; the host then reactivates.
        setValue (instance, clapIdOf ("Latency"), 64);
        EXPECT (host.restartRequests == 1, "%d restart requests", host.restartRequests);
        instance.deactivate();
        EXPECT (instance.activate (48000.0, 512), "reactivate");
        EXPECT (latency->get (instance.plugin) == 64, "latency %u after restart", latency->get (instance.plugin));
        EXPECT (host.latencyChanges == 2, "%d latency notices", host.latencyChanges);
    }

    EXPECT (host.latencyChangesOutsideActivate == 0, "latency notice outside activate");
}

void checkInstances (Context& c)
{
    TestHost hostA, hostB;
    auto a = std::make_unique<Instance> (c.library, hostA);
    auto b = std::make_unique<Instance> (c.library, hostB);
    EXPECT (a->ok() && b->ok(), "two instances");
    if (! a->ok() || ! b->ok())
        return;

    // The two instances run at different rates and block sizes, so shared state between them would
    // show.
    EXPECT (a->activate (44100.0, 256) && b->activate (96000.0, 64), "activate both");
    const auto info = parameterInfos (*a).front();
    const auto valueOfB = valueOf (*b, info.id);
    // a's value is moved to an end of the range that b does not hold: b's minimum if b sits at the
    // maximum, otherwise the maximum.
    setValue (*a, info.id, valueOfB == info.max_value ? info.min_value : info.max_value);
    EXPECT (near (valueOf (*b, info.id), valueOfB), "a change in one instance reached the other");

    AudioBlock blockA (256, 2, false), blockB (64, 2, true);
    bool finite = true;
    // Both instances process at the same time on their own threads. 100 blocks of 256 and 400 of
    // 64 cover about the same time for each. Only the last block's channel 0 is checked.
    std::thread threadA ([&] {
        std::uint64_t phase = 0;
        for (int i = 0; i < 100; ++i)
        {
            fillSine (blockA, 256, 44100.0, phase);
            const auto p = blockA.makeProcess (256, nullptr, nullptr, nullptr);
            a->plugin->process (a->plugin, &p);
        }
    });
    std::thread threadB ([&] {
        std::uint64_t phase = 0;
        for (int i = 0; i < 400; ++i)
        {
            fillSine (blockB, 64, 96000.0, phase);
            const auto p = blockB.makeProcess (64, nullptr, nullptr, nullptr);
            b->plugin->process (b->plugin, &p);
        }
    });
    threadA.join();
    threadB.join();
    finite = allFinite (blockA.out (0), 256) && allFinite (blockB.out (0), 64);
    EXPECT (finite, "output of two instances");

    // The first instance goes first: the second must keep working.
    const auto fdsOfB = hostB.fds.size();
    a.reset();
    setValue (*b, info.id, info.min_value);
    EXPECT (near (valueOf (*b, info.id), info.min_value), "second instance after the first was destroyed");
    EXPECT (hostB.fds.size() == fdsOfB, "destroying one instance removed another's descriptors");
    b.reset();
    // With both instances gone, no descriptors or timers may remain registered with either host.
    EXPECT (hostA.fds.empty() && hostB.fds.empty(), "descriptors left registered");
    EXPECT (hostA.timers.empty() && hostB.timers.empty(), "timers left registered");
}

void checkReload (Context& c)
{
    // Closes the library all checks share, and reopens it at the end so the checks after this one
    // have it again.
    c.library.close();

    for (int round = 0; round < 3; ++round)
    {
        std::string error;
        EXPECT (c.library.open (c.path, error), "reopen: %s", error.c_str());
        {
            TestHost host;
            Instance instance (c.library, host);
            EXPECT (instance.ok() && instance.activate (48000.0, 128), "instance in round %d", round);

            if (instance.ok())
            {
                AudioBlock block (128, 2, true);
                const auto p = block.makeProcess (128, nullptr, nullptr, nullptr);
                instance.plugin->process (instance.plugin, &p);
            }
        }
        c.library.close();
        // RTLD_NOLOAD only finds a library that is already loaded, so null means the close really
        // unloaded it.
        EXPECT (dlopen (c.path.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr, "library still loaded after round %d", round);
    }

    std::string error;
    // Reopened for the checks that follow. An error here goes unreported.
    c.library.open (c.path, error);
}

void checkAllocations (Context& c)
{
    TestHost host;
    Instance instance (c.library, host);
    EXPECT (instance.ok() && instance.activate (48000.0, 512), "instance");
    if (! instance.ok())
        return;

    const auto infos = parameterInfos (instance);
    AudioBlock outOfPlace (512, 2, false), inPlace (512, 2, true);
    InputEvents in;
    OutputEvents out;

    clapabi::clap_event_transport transport {};
    transport.header = { (std::uint32_t) sizeof (transport), 0, clapabi::coreEventSpaceId, clapabi::eventTransport, 0 };
    transport.flags = clapabi::transportHasTempo | clapabi::transportHasBeatsTimeline | clapabi::transportIsPlaying;
    transport.tempo = 120.0;

    std::int64_t counted = 0, selfTest = 0;

    onAudioThread ([&]
    {
        // Run on the same thread before the real count. Unless it reports exactly 1, a count of 0
        // below proves nothing.
        selfTest = AllocationCounter::countOneAllocation();

        AllocationCounter::reset();
        AllocationCounter::watchThisThread (true);
        std::uint64_t phase = 0;

        for (int i = 0; i < 400; ++i)
        {
            in.clear();
            const auto& info = infos[(std::size_t) i % infos.size()];
            // Each block sets one parameter, cycling through them, to its minimum, middle or
            // maximum. The level advances every 19 blocks: blocks 0–18 use the minimum, 19–37 the
            // middle, 38–56 the maximum.
            in.addValue (info.id, info.min_value + (info.max_value - info.min_value) * ((i / 19) % 3) / 2.0);

            // Blocks alternate between separate and shared buffers.
            auto& block = (i % 2) == 0 ? outOfPlace : inPlace;
            // Sizes wander over 1..512: block 1 has 38 frames and block 14 has 1 + 518 % 512 = 7.
            const auto frames = (std::uint32_t) (1 + (i * 37) % 512);
            fillSine (block, frames, 48000.0, phase);
            // The playing flag flips on every 50th block. It starts set, so blocks 0–49 run
            // stopped and 50–99 run playing.
            transport.flags ^= (i % 50) == 0 ? clapabi::transportIsPlaying : 0u;
            const auto p = block.makeProcess (frames, &transport, &in.list, &out.list);
            instance.plugin->process (instance.plugin, &p);
        }

        AllocationCounter::watchThisThread (false);
        counted = AllocationCounter::count();
    });

    EXPECT (selfTest == 1, "the allocation counter does not work (%lld)", (long long) selfTest);
    EXPECT (counted == 0, "%lld allocations on the audio thread", (long long) counted);
}

void checkWithoutHostExtensions (Context& c)
{
    // Hosts probe with an instance that is offered no extensions at all.
    TestHost host (false);
    Instance instance (c.library, host);
    EXPECT (instance.ok() && instance.activate (44100.0, 256), "instance without host extensions");

    if (instance.ok())
    {
        AudioBlock block (256, 2, true);
        const auto p = block.makeProcess (256, nullptr, nullptr, nullptr);
        EXPECT (instance.plugin->process (instance.plugin, &p) == clapabi::processContinue, "process");
        instance.plugin->on_main_thread (instance.plugin);
    }
}

void checkTrackInfo (Context& c)
{
    TestHost host;
    host.trackName = "Bass Track";
    Instance instance (c.library, host);
    const auto* track = expectExtension<clapabi::clap_plugin_track_info> (instance, clapabi::extTrackInfo);

    if (track != nullptr)
    {
        // Changing the name and calling changed must not fail. Only the extension's presence is
        // checked.
        host.trackName = "Lead Track";
        track->changed (instance.plugin);
    }
}

void checkMainLoop (Context& c)
{
    // Twice in one load: JUCE stops with the last instance and must start again for the next.
    for (int round = 0; round < 2; ++round)
    {
        TestHost host;
        {
            Instance instance (c.library, host);
            EXPECT (instance.ok(), "instance");
            // Each instance must register at least one descriptor, for reading only, and a timer.
            // Destroying the instance must remove both.
            EXPECT (! host.fds.empty(), "JUCE's message queue descriptor not registered (round %d)", round);
            EXPECT (host.fdRegistrationsWithOtherThanRead == 0, "descriptors registered for more than reading");
            EXPECT (! host.timers.empty(), "no timer registered");
            host.pump (0.1);
        }
        EXPECT (host.fds.empty() && host.timers.empty(), "descriptors or timers left after destroy");
    }
}

void checkPresets (Context& c)
{
    // The helper returns its own failure count, which is added here.
    failures += checkPresetDiscovery (c.library, c.isProduct);
}

// Sound-library users keep thousands of presets: a host's crawl over ten thousand.
void checkBigPresetCrawl (Context& c)
{
    // The crawl runs over 10000 presets.
    constexpr int bigLibraryPresets = 10000;
    failures += checkPresetCrawl (c.library, c.isProduct, bigLibraryPresets);
}

struct NamedCheck { const char* name; void (*run) (Context&); };

// Runs in this order for "all". checkReload comes before the later checks, which then use the
// reopened library.
const NamedCheck checks[] = {
    { "descriptor", checkDescriptor },
    { "params", checkParameters },
    { "activate", checkActivation },
    { "buffers", checkBuffers },
    { "events", checkEvents },
    { "transport", checkTransport },
    { "state", checkState },
    { "bad-state", checkBadState },
    { "latency", checkLatency },
    { "instances", checkInstances },
    { "reload", checkReload },
    { "allocations", checkAllocations },
    { "no-host-extensions", checkWithoutHostExtensions },
    { "track-info", checkTrackInfo },
    { "main-loop", checkMainLoop },
    { "presets", checkPresets },
    { "preset-crawl", checkBigPresetCrawl },
};
} // namespace

int runChecks (const std::string& pluginPath, const std::string& checkName)
{
    Context c;
    c.path = pluginPath;
    std::string error;

    if (! c.library.open (pluginPath, error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
        return 2;
    }

    const auto* d = c.library.descriptor();
    // A descriptor that matches neither id leaves both flags false, so only the generic
    // expectations apply.
    c.isProduct = d != nullptr && std::strcmp (d->id, productId) == 0;
    c.isFixture = d != nullptr && std::strcmp (d->id, fixtureId) == 0;

    bool found = false;

    for (const auto& check : checks)
    {
        // A check runs when it is named exactly, or when "all" is given.
        if (checkName != "all" && checkName != check.name)
            continue;

        found = true;
        const auto before = failures;
        check.run (c);
        // The result depends only on whether failures grew during this check.
        std::printf ("%s %s\n", failures == before ? "ok    " : "FAILED", check.name);
    }

    // The tape chain's own checks need the product.
    for (auto* tape = tapeChecksBegin(); tape != tapeChecksEnd(); ++tape)
    {
        // A tape check runs when named, or for "all" only on the product. Naming one for another
        // plug-in prints that it was skipped, but still counts as a known name.
        if (checkName != tape->name && ! (checkName == "all" && c.isProduct))
            continue;

        found = true;
        if (! c.isProduct)
        {
            std::printf ("skipped %s: it needs the product's tape chain\n", tape->name);
            continue;
        }

        const bool passed = tape->run (c.library);
        // A failed tape check counts as one failure, however many faults it found.
        failures += passed ? 0 : 1;
        std::printf ("%s %s\n", passed ? "ok    " : "FAILED", tape->name);
    }

    // No table entry or tape check matched the name, so nothing has run.
    if (! found)
    {
        std::fprintf (stderr, "unknown check %s\n", checkName.c_str());
        return 2;
    }

    c.library.close();
    return failures == 0 ? 0 : 1;
}
