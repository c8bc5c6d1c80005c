// vellomar-host render: audio through the plug-in, as a command-line tool a newcomer can use.
// Every mistake is reported with what is wrong, before anything is written; the output goes to a
// temporary file that replaces the target only once the whole render succeeded.
#include "clap/ClapEntry.h"
#include "tools/AudioFile.h"
#include "tools/Checks.h"
#include "tools/HostSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Used only by Generator, for both the sine and the sweep's phase steps.
constexpr double pi = 3.14159265358979323846;
// Caps both the test signal's length and an input file's length, in seconds; at 384000 Hz an hour
// is 1,382,400,000 frames, which the 64-bit frame counts hold.
constexpr double maximumSeconds = 3600.0;
// The same range is enforced for --rate and for the sample rate read from an --in file.
constexpr double minimumRate = 8000.0, maximumRate = 384000.0;
// Upper bound for --block; a block of 0 frames is refused separately.
constexpr std::uint32_t maximumBlock = 16384;

// Printed to stdout only for --help; every error instead points the user at --help through
// usageError.
const char* const usage =
    "usage: vellomar-host render <plugin.clap> <out.wav|out.aiff> [options]\n"
    "       vellomar-host render <plugin.clap> --list\n"
    "options:\n"
    "  --in file         process a WAV or AIFF file (mono or stereo; its rate and length are used)\n"
    "  --seconds s       length of the test signal (default 2, at most 3600)\n"
    "  --rate hz         sample rate of the test signal (default 48000; 8000 to 384000)\n"
    "  --sine hz         a sine instead of the falling sweep; --level dBFS sets its level (default -12)\n"
    "  --block frames    host block size (default 512)\n"
    "  --factor 1|2|4    oversampling (settings and presets then live in a scratch folder)\n"
    "  --bits 16|24|32   sample format of the output: WAV 16, 24 or 32-bit float (default); AIFF 16 or 24 (default)\n"
    "  --seed n          make every random source repeatable: the same seed renders the same file\n"
    "  --set Id=value    set a parameter before the render (a number, or a choice by its name)\n"
    "  --list            print the parameters with their ranges, units and choices\n";

// Exit code 2 marks a command-line mistake, kept apart from the 1 returned for load, read, process
// or write failures; callers return its value directly.
int usageError (const std::string& message)
{
    std::fprintf (stderr, "render: %s\n(vellomar-host render <plugin.clap> --help lists the options)\n", message.c_str());
    return 2;
}

// A whole-text number: "12", "-3.5", "1e3"; not "", "abc", "12x", "nan" or "inf".
std::optional<double> numberOf (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);

    // end equal to the start means no digits were parsed, a non-NUL end rejects trailing text such
    // as "12x", and isfinite rejects "nan", "inf" and overflow such as "1e999", for which strtod
    // returns HUGE_VAL.
    if (end == text.c_str() || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;

    return v;
}

std::optional<std::uint32_t> unsignedOf (const std::string& text)
{
    const auto v = numberOf (text);
    // Parsing as a double first means "3.0" and "1e3" are taken as 3 and 1000, while "2.5", "-1"
    // and anything above 2^32-1 are refused.
    if (! v || *v < 0.0 || *v > 4294967295.0 || std::floor (*v) != *v)
        return std::nullopt;
    return (std::uint32_t) *v;
}

std::string lower (std::string text)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127, which are negative as
    // plain char on many platforms.
    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);
    return text;
}

// One row of the --list table, and the table --set names are looked up in.
struct Parameter
{
    std::string id; // the id string --set takes
    clapabi::clap_param_info info;
    // Empty for continuous parameters and for stepped ones spanning more than 64 steps.
    std::vector<std::string> choices; // names of the steps of a stepped parameter
    // Filled only when choices stays empty.
    std::string unit;
};

// Yields an empty string when value_to_text fails; the buffer is zeroed and its size passed, so an
// empty or truncated text stays terminated.
std::string textOf (const clapabi::clap_plugin_params& params, const clapabi::clap_plugin* plugin, clapabi::clap_id id, double value)
{
    char text[256] = {};
    return params.value_to_text (plugin, id, value, text, sizeof (text)) ? std::string (text) : std::string();
}

// The unit is what the value's text shows after the number ("30 %" gives "%", "0.5 sec" "sec").
std::string unitOf (const std::string& text)
{
    // Skips the leading number: for "0.5 sec" i stops at the space (3), the next loop moves it to
    // 4, giving "sec"; "-12 dB" gives "dB".
    size_t i = 0;
    while (i < text.size() && (std::isdigit ((unsigned char) text[i]) || text[i] == '-' || text[i] == '+' || text[i] == '.'))
        ++i;
    // A text that does not start with a number, such as "Off", has no unit.
    if (i == 0)
        return {};
    while (i < text.size() && text[i] == ' ')
        ++i;
    return text.substr (i);
}

std::vector<Parameter> parametersOf (const Instance& instance)
{
    std::vector<Parameter> result;
    // Without the params extension the list is empty, so --list prints only its header and every
    // --set is reported unknown.
    const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);
    if (params == nullptr)
        return result;

    for (const auto& info : parameterInfosOf (instance))
    {
        Parameter p { parameterIdStringOf (info), info, {}, {} };
        const bool stepped = (info.flags & clapabi::paramIsStepped) != 0;

        // A stepped parameter with min 0 and max 3 gets four names, from the texts of 0, 1, 2 and
        // 3; a stepped span above 64 falls through to the unit branch.
        if (stepped && info.max_value - info.min_value <= 64)
            for (double v = info.min_value; v <= info.max_value; v += 1.0)
                p.choices.push_back (textOf (*params, instance.plugin, info.id, v));
        else
        {
            // A unit that changes with other settings (Time shows seconds or a tempo division,
            // by Sync) is given as the default's text at the present settings.
            const auto text = textOf (*params, instance.plugin, info.id, info.default_value);
            p.unit = unitOf (text);
            // Digits or a slash left after the number mean the text is not a plain unit: "1/8"
            // stops the scan at '/', leaving "/8", so the default's whole text is shown instead.
            if (p.unit.find_first_of ("0123456789/") != std::string::npos)
            {
                auto shown = text;
                // Trailing spaces are trimmed so the quoted text ends at its last visible
                // character.
                while (! shown.empty() && shown.back() == ' ')
                    shown.pop_back();
                p.unit = "follows other settings (the default shows '" + shown + "' now)";
            }
        }

        result.push_back (p);
    }
    return result;
}

// The separator goes only between items, so an empty list gives an empty string and one item gives
// itself.
std::string joined (const std::vector<std::string>& items, const char* separator = ", ")
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// %g keeps short values short: 48000 prints as "48000" and 0.5 as "0.5", while 1000000 becomes
// "1e+06".
std::string numberText (double v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%g", v);
    return text;
}

void printParameters (const std::vector<Parameter>& parameters, const clapabi::clap_plugin_params& params, const clapabi::clap_plugin* plugin)
{
    // Fixed column widths; a longer id, name or range pushes the rest of its row to the right.
    std::printf ("%-12s %-13s %-14s %-10s %s\n", "id", "name", "range", "default", "unit or choices");
    for (const auto& p : parameters)
    {
        const auto range = numberText (p.info.min_value) + " .. " + numberText (p.info.max_value);
        // A parameter with choices shows its default by name, others as a number.
        const auto defaultText = p.choices.empty() ? numberText (p.info.default_value) : textOf (params, plugin, p.info.id, p.info.default_value);
        std::string extra = p.choices.empty() ? p.unit : joined (p.choices);
        std::printf ("%-12s %-13s %-14s %-10s %s\n", p.id.c_str(), p.info.name, range.c_str(), defaultText.c_str(), extra.c_str());
    }
    std::printf ("\n--set Id=value takes a number in the range (values outside it are clamped) or, for a parameter\n"
                 "with choices, a choice by its name, e.g. --set NoiseType=\"Card Reader\" or --set Sync=On.\n");
}

// One --set, checked against the plug-in's parameters. Returns an error text, or empty.
std::string resolveSetting (const std::string& setting, const std::vector<Parameter>& parameters, const clapabi::clap_plugin_params& params,
                            const clapabi::clap_plugin* plugin, clapabi::clap_id& id, double& value)
{
    // The first '=' splits the setting, so the value may itself contain '='; eq 0 rejects "=3",
    // which has no id.
    const auto eq = setting.find ('=');
    if (eq == std::string::npos || eq == 0)
        return "--set needs Id=value, got '" + setting + "'";

    const auto name = setting.substr (0, eq);
    const auto text = setting.substr (eq + 1);

    const Parameter* found = nullptr;
    // Ids are matched exactly; if two parameters shared an id, the later one would be used.
    for (const auto& p : parameters)
        if (p.id == name)
            found = &p;

    if (found == nullptr)
    {
        std::vector<std::string> ids;
        std::string suggestion;
        for (const auto& p : parameters)
        {
            ids.push_back (p.id);
            // The suggestion matches the id or the display name case-insensitively, so "noisetype"
            // suggests NoiseType; the last such match wins.
            if (lower (p.id) == lower (name) || lower (p.info.name) == lower (name))
                suggestion = p.id;
        }
        return "unknown parameter '" + name + "'" + (suggestion.empty() ? std::string() : " (did you mean " + suggestion + "?)")
             + "; the parameters are: " + joined (ids, " ");
    }

    const auto& info = found->info;
    // id is written before the value is known; callers discard both when an error text comes back.
    id = info.id;

    // A number is tried first even for a parameter with choices, so "--set Sync=1" sets step 1
    // directly.
    if (const auto number = numberOf (text))
    {
        value = *number;
        // Out-of-range numbers are clamped with a warning rather than refused: with range 0 .. 1,
        // "1.5" warns and uses 1.
        if (value < info.min_value || value > info.max_value)
        {
            const auto clamped = std::clamp (value, info.min_value, info.max_value);
            std::fprintf (stderr, "render: %s=%s is outside %s .. %s; using %s\n", name.c_str(), text.c_str(), numberText (info.min_value).c_str(),
                          numberText (info.max_value).c_str(), numberText (clamped).c_str());
            value = clamped;
        }
        return {};
    }

    // A choice by its name.
    double parsed = 0.0;
    // Names are turned into values by the plug-in's own text_to_value, and only for parameters
    // with choices; a continuous parameter never takes text.
    if (! found->choices.empty() && ! text.empty() && params.text_to_value (plugin, info.id, text.c_str(), &parsed))
    {
        value = parsed;
        return {};
    }

    if (! found->choices.empty())
        return name + "='" + text + "' is not one of its choices: " + joined (found->choices) + " (or a number "
             + numberText (info.min_value) + " .. " + numberText (info.max_value) + ")";

    // The unit is appended to the range when one was found, so the user sees what the number
    // means.
    return name + "='" + text + "' is not a number (its range is " + numberText (info.min_value) + " .. " + numberText (info.max_value)
         + (found->unit.empty() ? std::string() : " " + found->unit) + ")";
}

// The test signals, one block at a time.
struct Generator
{
    // renderWav replaces amplitude with the --level gain; phase is used only by the sweep.
    double rate = 48000.0, sine = 0.0, amplitude = 0.25, phase = 0.0;
    // Counts frames across calls, so successive blocks continue the signal without a jump.
    std::uint64_t frame = 0;

    void fill (float* left, float* right, std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i, ++frame)
        {
            // Time comes from the absolute frame count, not from the block.
            const auto t = (double) frame / rate;
            float v;
            if (sine > 0.0)
            {
                // The sine is computed from t rather than an accumulated phase, so its value at a
                // frame does not depend on the block size.
                v = (float) (amplitude * std::sin (2.0 * pi * sine * t));
            }
            else
            {
                // A falling sweep with a little level movement.
                phase += 2.0 * pi * (440.0 * std::exp (-t)) / rate;
                // The sweep's frequency falls as 440·e^-t: 440 Hz at the start, about 162 Hz after
                // 1 s and about 60 Hz after 2 s; a 0.5 Hz swell scales the 0.4 peak between 0.5
                // and 1.0.
                v = (float) (0.4 * std::sin (phase) * (0.75 + 0.25 * std::sin (2 * pi * 0.5 * t)));
            }
            // Both channels carry the same signal.
            left[i] = right[i] = v;
        }
    }
};
} // namespace

// Parses and checks all arguments, loads the plug-in, applies --set and --seed, then renders block
// by block and reports peak and RMS; returns 0 on success, 2 for a usage mistake and 1 for any
// other failure.
int renderWav (const std::string& pluginPath, int argc, char** argv)
{
    std::string outputPath, inputPath;
    double seconds = 2.0, rate = 48000.0, sine = 0.0, levelDb = -12.0;
    // These flags record which options were given explicitly, so that mixing them with --in can be
    // refused.
    bool secondsGiven = false, rateGiven = false, levelGiven = false, list = false;
    // factor 0 means --factor was absent: no scratch folder is made. bits starts at 32 and becomes
    // 24 for AIFF unless --bits was given.
    int factor = 0, bits = 32;
    bool bitsGiven = false;
    std::uint32_t blockSize = 512;
    // Without a value the plug-in is not seeded at all.
    std::optional<std::uint32_t> seed;
    std::vector<std::string> settings;

    for (int i = 0; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Every "--" word except --list and --help consumes the next argument, even an unknown
        // option, so "--foo bar" skips bar and reports --foo; a value may start with '-', as in
        // "--level -6".
        const auto takesValue = arg.size() > 2 && arg.compare (0, 2, "--") == 0 && arg != "--list" && arg != "--help";

        if (takesValue && i + 1 >= argc)
            return usageError (arg + " needs a value");

        const std::string value = takesValue ? argv[++i] : "";
        // Writes the target and its flag only when the whole value parses as a number.
        const auto number = [&] (double& target, bool& given) -> bool
        {
            const auto v = numberOf (value);
            if (! v)
                return false;
            target = *v;
            given = true;
            return true;
        };
        // --sine needs no flag of its own, since a sine above 0 already marks it as given.
        bool ignored = false;

        // --help prints and exits 0 at once, wherever it stands among the arguments.
        if (arg == "--help") { std::printf ("%s", usage); return 0; }
        else if (arg == "--list") list = true;
        else if (arg == "--in") inputPath = value;
        else if (arg == "--seconds") { if (! number (seconds, secondsGiven)) return usageError ("--seconds needs a number, got '" + value + "'"); }
        else if (arg == "--rate") { if (! number (rate, rateGiven)) return usageError ("--rate needs a number, got '" + value + "'"); }
        else if (arg == "--sine") { if (! number (sine, ignored) || sine <= 0.0) return usageError ("--sine needs a frequency above 0 Hz, got '" + value + "'"); }
        else if (arg == "--level") { if (! number (levelDb, levelGiven)) return usageError ("--level needs a number of dBFS, got '" + value + "'"); }
        else if (arg == "--block")
        {
            const auto v = unsignedOf (value);
            if (! v || *v == 0 || *v > maximumBlock)
                return usageError ("--block needs a whole number of frames from 1 to " + std::to_string (maximumBlock) + ", got '" + value + "'");
            blockSize = *v;
        }
        else if (arg == "--factor")
        {
            // Exact text comparison, so "02" or "2.0" are refused.
            if (value != "1" && value != "2" && value != "4")
                return usageError ("--factor is 1, 2 or 4, got '" + value + "'");
            factor = std::atoi (value.c_str());
        }
        else if (arg == "--bits")
        {
            if (value != "16" && value != "24" && value != "32")
                return usageError ("--bits is 16, 24 or 32, got '" + value + "'");
            bits = std::atoi (value.c_str());
            bitsGiven = true;
        }
        else if (arg == "--seed")
        {
            seed = unsignedOf (value);
            if (! seed)
                return usageError ("--seed needs a whole number from 0 to 4294967295, got '" + value + "'");
        }
        else if (arg == "--set") settings.push_back (value);
        else if (arg.compare (0, 1, "-") == 0 && arg.size() > 1) return usageError ("unknown option " + arg);
        else if (outputPath.empty()) outputPath = arg;
        else return usageError ("unexpected argument '" + arg + "' (the output file is already " + outputPath + ")");
    }

    // Everything that can be checked before the plug-in is loaded.
    if (! list)
    {
        // With --list nothing is rendered, so output and signal checks are skipped.
        if (outputPath.empty())
            return usageError ("no output file given");
        // An empty list of bit depths means the extension is not one the writer knows.
        if (AudioFileOutput::bitDepthsFor (outputPath).empty())
            return usageError (outputPath + ": the output must end in .wav, .aif or .aiff");
        if (! inputPath.empty() && (secondsGiven || rateGiven || sine > 0.0 || levelGiven))
            return usageError ("--seconds, --rate, --sine and --level make a test signal; with --in the file sets rate and length");
        // Length and rate are checked here only for the test signal; an input file's are checked
        // once it is opened.
        if (inputPath.empty() && (seconds <= 0.0 || seconds > maximumSeconds))
            return usageError ("--seconds must be above 0 and at most " + numberText (maximumSeconds) + ", got " + numberText (seconds));
        if (inputPath.empty() && (rate < minimumRate || rate > maximumRate))
            return usageError ("--rate must be from " + numberText (minimumRate) + " to " + numberText (maximumRate) + " Hz, got " + numberText (rate));
        // The sine must lie below half the rate: at 48000 Hz, 23999 passes and 24000 fails.
        if (sine > 0.0 && sine >= rate / 2.0)
            return usageError ("--sine " + numberText (sine) + " Hz is not below half the sample rate (" + numberText (rate / 2.0) + " Hz)");
        if (levelDb > 0.0)
            return usageError ("--level is in dBFS and at most 0, got " + numberText (levelDb));
        // An output whose allowed depths do not include "32" is treated as AIFF.
        const auto isAiff = AudioFileOutput::bitDepthsFor (outputPath).find ("32") == std::string::npos;
        if (! bitsGiven && isAiff)
            bits = 24;
        if (isAiff && bits == 32)
            return usageError (outputPath + ": AIFF files are written with 16 or 24 bits");
    }

    AudioFileInput input;
    std::uint64_t frames = 0;

    if (! list && ! inputPath.empty())
    {
        std::string error;
        if (! input.open (inputPath, error))
        {
            std::fprintf (stderr, "render: %s: %s\n", inputPath.c_str(), error.c_str());
            return 1;
        }
        // Only mono and stereo input fit the two-channel block.
        if (input.numChannels() > 2)
        {
            std::fprintf (stderr, "render: %s has %d channels; the plug-in is stereo, so give a mono or stereo file\n", inputPath.c_str(),
                          input.numChannels());
            return 1;
        }
        rate = input.sampleRate();
        if (rate < minimumRate || rate > maximumRate)
        {
            std::fprintf (stderr, "render: %s is at %g Hz; rates from %g to %g Hz are supported\n", inputPath.c_str(), rate, minimumRate, maximumRate);
            return 1;
        }
        frames = input.numFrames();
        // At 48000 Hz, a file above 172,800,000 frames is refused.
        if ((double) frames > maximumSeconds * rate)
        {
            std::fprintf (stderr, "render: %s is longer than %g seconds\n", inputPath.c_str(), maximumSeconds);
            return 1;
        }
    }
    else
    {
        // llround gives 96000 frames for 2 s at 48000 Hz; 0.00001 s at 8000 Hz rounds 0.08 to 0
        // and is refused.
        frames = (std::uint64_t) std::llround (seconds * rate);
        if (frames == 0)
            return usageError ("--seconds " + numberText (seconds) + " is shorter than one sample");
    }

    // The factor is read from the global settings file when the instance is made: it goes into
    // a scratch folder, never the user's own.
    if (factor != 0)
    {
        // mkdtemp needs a writable array and replaces the X's in place, so the folder name is read
        // back from scratch.
        char scratch[] = "/tmp/vellomar-render-XXXXXX";
        if (mkdtemp (scratch) == nullptr) { std::fprintf (stderr, "render: cannot make a scratch folder\n"); return 1; }
        // The variable is set before writeGlobalSettings runs and before the library is opened, so
        // both see the scratch folder; moving it later would break that.
        setenv ("XDG_DATA_HOME", scratch, 1);
        writeGlobalSettings (factor);
    }

    PluginLibrary library;
    std::string error;
    if (! library.open (pluginPath, error))
    {
        std::fprintf (stderr, "render: cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
        return 1;
    }

    // These outlive the inner block, so they can be reported after the library is closed.
    int result = 0;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    std::uint64_t measured = 0;
    {
        // Host and instance live in this block so they are destroyed before library.close() runs.
        TestHost host;
        Instance instance (library, host);
        const auto* params = instance.ext<clapabi::clap_plugin_params> (clapabi::extParams);

        if (! instance.ok() || params == nullptr)
        {
            std::fprintf (stderr, "render: the plug-in did not start\n");
            return 1;
        }

        const auto parameters = parametersOf (instance);

        // The list is printed before any --set is resolved, so settings given with --list are not
        // checked.
        if (list)
        {
            printParameters (parameters, *params, instance.plugin);
            return 0;
        }

        // All --set values go into one event list, handed to the plug-in with the first block
        // only.
        InputEvents events;
        for (const auto& setting : settings)
        {
            clapabi::clap_id id = 0;
            double value = 0.0;
            // The first bad setting stops the run with exit 2, before any audio is processed.
            const auto problem = resolveSetting (setting, parameters, *params, instance.plugin, id, value);
            if (! problem.empty())
                return usageError (problem);
            events.addValue (id, value);
        }

        if (seed)
        {
            const auto* seeding = instance.ext<clapwrapper::RandomSeedExtension> (clapwrapper::extRandomSeed);
            if (seeding == nullptr)
            {
                std::fprintf (stderr, "render: this plug-in cannot be seeded, so --seed cannot make its render repeatable\n");
                return 1;
            }
            // The seed is set before activation and before any block is processed.
            seeding->set_seed (instance.plugin, *seed);
        }

        // The || short-circuits, so start_processing is called only after a successful activate.
        if (! instance.activate (rate, blockSize) || ! instance.plugin->start_processing (instance.plugin))
        {
            std::fprintf (stderr, "render: the plug-in did not activate at %g Hz with %u-frame blocks\n", rate, blockSize);
            return 1;
        }

        // The output is opened only once the plug-in runs, so argument and load failures leave no
        // file behind.
        AudioFileOutput output;
        if (! output.open (outputPath, rate, 2, bits, error))
        {
            std::fprintf (stderr, "render: %s: %s\n", outputPath.c_str(), error.c_str());
            return 1;
        }

        AudioBlock block (blockSize, 2, false);
        // The gain comes from dBFS: -12 gives 10^(-0.6), about 0.251; the fields are filled in
        // declaration order: rate, sine, amplitude.
        Generator generator { rate, sine, std::pow (10.0, levelDb / 20.0) };

        // The loop also ends as soon as any failure sets result.
        for (std::uint64_t done = 0; done < frames && result == 0;)
        {
            // The last block may be shorter: 96000 frames in 512-frame blocks is 187 full blocks
            // (95744 frames), then 256.
            const auto n = (std::uint32_t) std::min<std::uint64_t> (blockSize, frames - done);

            if (inputPath.empty())
                generator.fill (block.in (0), block.in (1), n);
            else
            {
                float* channels[] = { block.in (0), block.in (1) };
                // Reads n frames starting at the absolute frame done into the two input channels.
                if (! input.read (channels, done, (int) n))
                {
                    std::fprintf (stderr, "render: %s could not be read to its end\n", inputPath.c_str());
                    result = 1;
                    break;
                }
                // A mono file is copied to the right channel so the plug-in gets the same signal
                // on both.
                if (input.numChannels() == 1)
                    std::copy (block.in (0), block.in (0) + n, block.in (1));
            }

            // Parameter events are passed only with the block at frame 0; later blocks get no
            // events.
            const auto p = block.makeProcess (n, nullptr, done == 0 ? &events.list : nullptr, nullptr);
            // Only processError counts as a failure; every other status continues the render.
            if (instance.plugin->process (instance.plugin, &p) == clapabi::processError)
            {
                std::fprintf (stderr, "render: the plug-in failed to process a block\n");
                result = 1;
                break;
            }

            // A non-finite sample marks the failure but the block is still scanned to its end; the
            // write below is then skipped and the loop stops.
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < n; ++i)
                {
                    const float v = block.out (c)[i];
                    if (! std::isfinite (v))
                    {
                        std::fprintf (stderr, "render: FAILED: the plug-in's output is not finite (frame %llu)\n", (unsigned long long) (done + i));
                        result = 1;
                    }
                    peak = std::max (peak, std::abs (v));
                    // The level of the second half, after the delay's ramp-in and the start-up fade.
                    if (done + i >= frames / 2)
                    {
                        // Both channels add to the sum, so measured counts frames times channels
                        // over the second half.
                        sumOfSquares += (double) v * v;
                        ++measured;
                    }
                }

            const float* out[] = { block.out (0), block.out (1) };
            // Once result is set, nothing more is written.
            if (result == 0 && ! output.write (out, (int) n))
            {
                std::fprintf (stderr, "render: writing %s failed (disk full?)\n", outputPath.c_str());
                result = 1;
            }
            done += n;
        }

        // Processing is stopped even after a failed block, before the output is committed and the
        // instance is destroyed.
        instance.plugin->stop_processing (instance.plugin);

        // Only a render that succeeded to its end is committed.
        if (result == 0 && ! output.commit (error))
        {
            std::fprintf (stderr, "render: %s: %s\n", outputPath.c_str(), error.c_str());
            result = 1;
        }
    }

    // The library is closed only after the inner block has destroyed the instance.
    library.close();

    if (result != 0)
        return result;

    // Silence is checked after the commit, so a silent render keeps its file but exits 1.
    if (peak == 0.0f)
    {
        std::fprintf (stderr, "render: FAILED: the rendered audio is silent\n");
        return 1;
    }

    // Mean square over the measured samples: 0.01 gives -20 dBFS; max(1, …) avoids dividing by
    // zero and the 1e-30 keeps log10 finite.
    const double rmsDb = 10.0 * std::log10 (sumOfSquares / (double) std::max<std::uint64_t> (1, measured) + 1e-30);
    std::printf ("rendered %llu frames at %g Hz to %s, peak %.3f, RMS of the second half %.1f dBFS\n", (unsigned long long) frames, rate,
                 outputPath.c_str(), (double) peak, rmsDb);
    return 0;
}
