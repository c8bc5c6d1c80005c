// vellomar-host: a command-line CLAP host that loads a plug-in library and drives it the way
// real hosts do, for the tests and for rendering audio through the plug-in.
#include "tools/Checks.h"

#include <cstdio>
#include <string>

namespace
{
void printUsage()
{
    std::printf ("usage:\n"
                 "  vellomar-host check <plugin.clap> <check|all>\n"
                 "      checks: descriptor params activate buffers events transport state bad-state latency\n"
                 "              instances reload allocations no-host-extensions track-info main-loop presets\n"
                 "              mix-zero bypass-on ping-pong transport-stop random-automation chain-allocations\n"
                 "              state-fuzz text-round-trip tail fuzz rate-table\n"
                 "  vellomar-host render <plugin.clap> <out.wav|out.aiff> [--in in.wav] [--seconds s] [--rate hz]\n"
                 "                [--block frames] [--factor 1|2|4] [--sine hz [--level dBFS]] [--bits 16|24|32]\n"
                 "                [--seed n] [--set Id=value]...   (--help: the options; --list: the parameters)\n"
                 "  vellomar-host gui <plugin.clap> [screenshot.png]   (needs an X display)\n"
                 "  vellomar-host sounds-like-tape <plugin.clap> [folder] [--tempo bpm]\n"
                 "  vellomar-host bench <plugin.clap> [--rate hz] [--factor 1|2|4] [--seconds s] [--block frames] [--settings defaults|startup]\n"
                 "  vellomar-host load-bench <plugin.clap> [--instances n]\n");
}
} // namespace

int main (int argc, char** argv)
{
    // Every command needs at least a command name and a plug-in path; anything shorter prints the
    // usage and exits with status 2.
    if (argc < 3)
    {
        printUsage();
        return 2;
    }

    const std::string command = argv[1];
    const std::string plugin = argv[2];

    // check needs exactly one more argument, a check name or all; any other argument count falls
    // through to the usage.
    if (command == "check" && argc == 4)
        return runChecks (plugin, argv[3]);

    // These commands receive the arguments after the plug-in path as a count and a pointer, so
    // each one parses its own options.
    if (command == "render")
        return renderWav (plugin, argc - 3, argv + 3);

    if (command == "sounds-like-tape")
        return soundsLikeTape (plugin, argc - 3, argv + 3);

    if (command == "bench")
        return benchmark (plugin, argc - 3, argv + 3);

    if (command == "load-bench")
        return loadBenchmark (plugin, argc - 3, argv + 3);

    // The screenshot path is optional, and an empty string is passed when it is absent.
    if (command == "gui")
        return guiSmokeTest (plugin, argc >= 4 ? argv[3] : "");

    // An unknown command prints the usage and returns 2, the same status as too few arguments.
    printUsage();
    return 2;
}
