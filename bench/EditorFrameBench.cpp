#include <benchmark/benchmark.h>

#include "bench/AnimatingEditor.h"

namespace
{
// The level display repaints the whole window every 33 ms, so a full frame of the animating
// editor (glow on) is the editor's CPU cost.
void editorFrame (benchmark::State& state)
{
    AnimatingEditor window ((int) state.range (0));
    for (int i = 0; i < 5; ++i)
        window.frame(); // caches made, history filled
    for (auto _ : state)
        window.frame();
}
} // namespace

BENCHMARK (editorFrame)->Arg (900)->Arg (1800)->Unit (benchmark::kMillisecond);
