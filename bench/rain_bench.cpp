// Cost of the rain step and the glyph pass on a 640 x 480 screen (80 x 60
// cells) and a 1920 x 1080 one (240 x 135), in the demo's steady state and
// with every cell lit.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "rain/rain.h"
#include "render/render.h"
#include "util/cell_grid.h"
#include "util/random.h"

namespace {

// The library runs without a display here: memory bitmaps and the font are
// all the benchmarks need. Started before main, as benchmark_main owns it.
const bool library_started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;

// Long enough for every trail of a spark (at most 254 frames) to have come
// and gone, so the field looks as it does after minutes of running.
constexpr int WARM_UP_FRAMES = 2000;
// A bright field stays lit for this many updates before it is refilled.
constexpr int ALL_LIT_REFILL_FRAMES = 64;
constexpr int BRIGHTEST_RAIN = 254;

struct Surfaces {
    BITMAP* rain_field;
    BITMAP* cell_view;
    BITMAP* back_buffer;

    Surfaces(int width_px, int height_px)
        : rain_field(create_bitmap_ex(8, cells_for_pixels(width_px), cells_for_pixels(height_px))),
          cell_view(create_bitmap_ex(8, cells_for_pixels(width_px), cells_for_pixels(height_px))),
          back_buffer(create_bitmap_ex(8, width_px, height_px)) {
        clear_bitmap(rain_field);
        clear_bitmap(back_buffer);
        seed_random(1);
        for (int frame = 0; frame < WARM_UP_FRAMES; ++frame) {
            clear_to_color(cell_view, VIEW_BACKGROUND_INDEX);
            update_rain(rain_field, cell_view);
        }
    }
    ~Surfaces() {
        destroy_bitmap(back_buffer);
        destroy_bitmap(cell_view);
        destroy_bitmap(rain_field);
    }
    Surfaces(const Surfaces&) = delete;
    Surfaces& operator=(const Surfaces&) = delete;
};

int lit_cells(const BITMAP* cell_view) {
    int lit = 0;
    for (int y = 0; y < cell_view->h; ++y) {
        for (int x = 0; x < cell_view->w; ++x)
            lit += cell_view->line[y][x] != 0;
    }
    return lit;
}

// Without the library there are no bitmaps to measure on.
bool library_ready(benchmark::State& state) {
    if (!library_started)
        state.SkipWithError("library did not start");
    return library_started;
}

void report_cells(benchmark::State& state, const BITMAP* bitmap) {
    state.SetItemsProcessed(state.iterations() * bitmap->w * bitmap->h);
}

// The view's contents do not change the cost of the mask, so it is not
// cleared between frames; the field evolves as in the running demo.
void update_rain_steady(benchmark::State& state) {
    if (!library_ready(state))
        return;
    Surfaces s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        update_rain(s.rain_field, s.cell_view);
        benchmark::ClobberMemory();
    }
    report_cells(state, s.rain_field);
}

// Every cell wet with a different value, so the fall takes its branches
// unpredictably; refilled now and then before the trails run dry.
void update_rain_all_lit(benchmark::State& state) {
    if (!library_ready(state))
        return;
    Surfaces s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int frames_left = 0;
    for (auto _ : state) {
        if (frames_left == 0) {
            state.PauseTiming();
            for (int y = 0; y < s.rain_field->h; ++y) {
                for (int x = 0; x < s.rain_field->w; ++x) {
                    s.rain_field->line[y][x] =
                        static_cast<unsigned char>(BRIGHTEST_RAIN - (next_random() & 0x3F));
                }
            }
            frames_left = ALL_LIT_REFILL_FRAMES;
            state.ResumeTiming();
        }
        --frames_left;
        update_rain(s.rain_field, s.cell_view);
        benchmark::ClobberMemory();
    }
    report_cells(state, s.rain_field);
}

// The glyphs of a warmed-up frame: the background shows the rain at half.
void draw_glyphs_steady(benchmark::State& state) {
    if (!library_ready(state))
        return;
    Surfaces s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    clear_to_color(s.cell_view, VIEW_BACKGROUND_INDEX);
    update_rain(s.rain_field, s.cell_view);
    for (auto _ : state) {
        draw_glyphs(s.cell_view, s.back_buffer, 0);
        benchmark::ClobberMemory();
    }
    state.counters["lit_cells"] = lit_cells(s.cell_view);
    report_cells(state, s.cell_view);
}

// The upper bound: one text call for every cell.
void draw_glyphs_all_lit(benchmark::State& state) {
    if (!library_ready(state))
        return;
    Surfaces s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    clear_to_color(s.cell_view, BRIGHTEST_RAIN);
    for (auto _ : state) {
        draw_glyphs(s.cell_view, s.back_buffer, 0);
        benchmark::ClobberMemory();
    }
    state.counters["lit_cells"] = lit_cells(s.cell_view);
    report_cells(state, s.cell_view);
}

void screen_sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"width_px", "height_px"})->Args({640, 480})->Args({1920, 1080});
}

}  // namespace

BENCHMARK(update_rain_steady)->Apply(screen_sizes);
BENCHMARK(update_rain_all_lit)->Apply(screen_sizes);
BENCHMARK(draw_glyphs_steady)->Apply(screen_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(draw_glyphs_all_lit)->Apply(screen_sizes)->Unit(benchmark::kMicrosecond);
