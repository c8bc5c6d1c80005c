#include <benchmark/benchmark.h>

#include "bench/AnimatingEditor.h"

namespace
{
// A full frame of the animating editor (glow on): the whole window painted, the bound the
// editor's drawing cost is held to.
void editorFrame (benchmark::State& state)
{
    AnimatingEditor window ((int) state.range (0));
    for (int i = 0; i < 5; ++i)
        window.frame(); // caches made, history filled
    for (auto _ : state)
        window.frame();
}

// What a host's message thread pays a frame: the repainted area only, as the window paints it.
void editorRepaintedFrame (benchmark::State& state)
{
    AnimatingEditor window ((int) state.range (0));
    for (int i = 0; i < 5; ++i)
        window.frame();
    for (auto _ : state)
        window.repaintedFrame();
}
} // namespace

BENCHMARK (editorFrame)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
BENCHMARK (editorRepaintedFrame)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
