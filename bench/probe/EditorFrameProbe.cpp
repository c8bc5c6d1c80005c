// Paints frames of the animating editor (bench/AnimatingEditor.h) and prints CPU time per
// frame. Under callgrind only paintFrames is counted, which gives instructions per frame, a
// figure that does not depend on machine load:
//   valgrind --tool=callgrind --toggle-collect='*paintFrames*' vellomar_frame_probe --frames 50
// Options: --width (900), --frames (100, after 5 that fill the caches and the history), --seed
// (the level display's thresholds, 1), --drive and --feedback (percent, 60 and 50), --scale (pixels
// a unit, 1), --png (writes the last frame there, to compare pictures between builds), --repainted
// (1: each frame paints only what the level display asked to repaint, as a window does), --sweep
// (1: instead of the recording, a quiet spectrum under one band rising by a quarter of a dB a
// frame from -20 dB, the peak moving slowly; frames counted from the first warm-up frame).
#include "bench/AnimatingEditor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct Options
{
    int width = 900;
    int frames = 100;
    juce::int64 seed = 1;
    float drive = 60.0f;
    float feedback = 50.0f;
    float scale = 1.0f;
    bool repainted = false;
    bool sweep = false;
    const char* png = nullptr;
};

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--width") == 0) o.width = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--frames") == 0) o.frames = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--seed") == 0) o.seed = std::atoll (argv[i + 1]);
        else if (std::strcmp (argv[i], "--drive") == 0) o.drive = (float) std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--feedback") == 0) o.feedback = (float) std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--scale") == 0) o.scale = (float) std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--png") == 0) o.png = argv[i + 1];
        else if (std::strcmp (argv[i], "--repainted") == 0) o.repainted = std::atoi (argv[i + 1]) != 0;
        else if (std::strcmp (argv[i], "--sweep") == 0) o.sweep = std::atoi (argv[i + 1]) != 0;
    }
    return o;
}

__attribute__ ((noinline)) void paintFrames (AnimatingEditor& window, int frames, bool repainted)
{
    for (int i = 0; i < frames; ++i)
        if (repainted)
            window.repaintedFrame();
        else
            window.frame();
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    AnimatingEditor window (options.width, options.seed, options.drive, options.feedback);
    window.editor->getShared().animationClock = [] { return 0.0; };
    window.setScale (options.scale);
    if (options.sweep)
        window.editor->getLevelDisplay()->setBandSource ([frames = std::uint64_t (0)] (VellomarEyeCandy::Bands& bands) mutable
        {
            for (size_t b = 0; b < bands.size(); ++b)
                bands[b] = -40.0f + 3.0f * std::sin ((float) b);
            bands[9] = juce::jmin (0.0f, -20.0f + 0.25f * (float) frames);
            return ++frames;
        });
    for (int i = 0; i < 5; ++i)
        window.frame();

    const auto start = std::chrono::steady_clock::now();
    paintFrames (window, options.frames, options.repainted);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf ("%d x %d: %d frames, %.3f ms a frame\n", options.width, options.width / 3, options.frames,
                 elapsed.count() / juce::jmax (1, options.frames));

    if (options.png != nullptr)
    {
        juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.png));
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (window.image, out))
            return 1;
    }
    return 0;
}
