// The cost of a frame with the bundled ship, whole and step by step, at
// a 640 x 480 screen (an 80 x 60 field) and a 1920 x 1080 one (240 x 135):
// clears, view step, mesh draw, rain update, glyphs and readout, as the
// demo runs them, everything but the copy to the screen. 1 / the whole
// frame's time bounds the demo's frame rate. The copy to the screen needs
// a display; bench/frame_rate measures it in a real window.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_demo.h"

namespace {

// Started before main, as benchmark_main owns it; no display is needed.
const bool library_started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;

using Clock = std::chrono::steady_clock;
constexpr double MICROSECONDS_PER_SECOND = 1e6;

bool library_ready(benchmark::State& state) {
    if (!library_started)
        state.SkipWithError("the library did not start");
    return library_started;
}

void whole_frame(benchmark::State& state) {
    if (!library_ready(state))
        return;
    BenchDemo bench(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bench.warm_up();
    for (auto _ : state) {
        compose_frame(bench.demo(), FrameTime{MEASURED_FRAME_SECONDS, 0});
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same frames with a clock around each of the frame's steps, so every
// step sees what it sees in the demo: the glyphs draw the rain as masked
// by this frame's ship, the mesh draws into freshly cleared surfaces. Each
// step's mean time is a counter, in microseconds.
void frame_by_step(benchmark::State& state) {
    if (!library_ready(state))
        return;
    BenchDemo bench(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bench.warm_up();
    struct StepTime {
        const char* name;
        double seconds;
    };
    std::vector<StepTime> steps;
    for (auto _ : state) {
        std::size_t step = 0;
        compose_frame_steps(bench.demo(), FrameTime{MEASURED_FRAME_SECONDS, 0}, FrameLook{},
                            [&](const char* name, auto&& run) {
                                const Clock::time_point start = Clock::now();
                                run();
                                const double seconds =
                                    std::chrono::duration<double>(Clock::now() - start).count();
                                if (step == steps.size())
                                    steps.push_back({name, 0.0});
                                steps[step++].seconds += seconds;
                            });
        benchmark::ClobberMemory();
    }
    for (const StepTime& step : steps) {
        state.counters[std::string(step.name) + " us"] = benchmark::Counter(
            step.seconds * MICROSECONDS_PER_SECOND, benchmark::Counter::kAvgIterations);
    }
}

void screen_sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"width_px", "height_px"})->Args({640, 480})->Args({1920, 1080});
}

// A terminal's frame, 80 x 24 and 240 x 67 cells of aspect 2: drawn as the
// picture (compose_frame, what a window shows) against composed as cells
// (compose_cells: the view and the glyph codes, no back buffer), which is
// what shiprain-term composes.
FrameLook terminal_look() {
    FrameLook look;
    look.cell_aspect = 2.0f;
    look.show_frame_rate = false;
    return look;
}

void terminal_frame_drawn(benchmark::State& state) {
    if (!library_ready(state))
        return;
    BenchDemo bench(static_cast<int>(state.range(0)) * 8, static_cast<int>(state.range(1)) * 8);
    bench.warm_up();
    for (auto _ : state) {
        compose_frame(bench.demo(), FrameTime{MEASURED_FRAME_SECONDS, 0}, terminal_look());
        benchmark::ClobberMemory();
    }
}

void terminal_frame_as_cells(benchmark::State& state) {
    if (!library_ready(state))
        return;
    BenchDemo bench(static_cast<int>(state.range(0)) * 8, static_cast<int>(state.range(1)) * 8);
    bench.warm_up();
    std::vector<unsigned char> codes(static_cast<std::size_t>(state.range(0) * state.range(1)));
    for (auto _ : state) {
        compose_cells(bench.demo(), FrameTime{MEASURED_FRAME_SECONDS, 0}, terminal_look(),
                      codes.data());
        benchmark::ClobberMemory();
    }
}

// The front ends' steady rain with a glyph set at the density of their
// defaults (three sparks a frame for every 80 columns), against the demo's
// rain and glyph pass in whole_frame: the hash per head and per changing
// glyph and the one-bit blit against the reseeded generator and the font.
void steady_frame(benchmark::State& state) {
    if (!library_ready(state))
        return;
    BenchDemo bench(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    FrameLook look;
    look.rain_style = RainStyle::steady;
    look.glyphs = glyph_set_named("katakana");
    look.glyph_changes_per_second = 0.1;
    look.sparks_per_frame = 3.0 * bench.demo().cell_view->w / 80;
    std::int32_t ticks = 0;
    for (int frame = 0; frame < 300; ++frame)
        compose_frame(bench.demo(), FrameTime{MEASURED_FRAME_SECONDS, ticks += 23863}, look);
    for (auto _ : state) {
        compose_frame(bench.demo(), FrameTime{MEASURED_FRAME_SECONDS, ticks += 23863}, look);
        benchmark::ClobberMemory();
    }
}

void terminal_sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"columns", "rows"})->Args({80, 24})->Args({240, 67});
}

}  // namespace

BENCHMARK(whole_frame)->Apply(screen_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(frame_by_step)->Apply(screen_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(steady_frame)->Apply(screen_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(terminal_frame_drawn)->Apply(terminal_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(terminal_frame_as_cells)->Apply(terminal_sizes)->Unit(benchmark::kMicrosecond);
