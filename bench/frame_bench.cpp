// Cost of one whole composed frame with the bundled ship: clears, view
// step, depth-shaded draw, rain, glyphs and the readout, everything but the
// copy to the screen. 1 / this time bounds the demo's frame rate.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "loader/asc_loader.h"
#include "rain/rain.h"
#include "util/cell_grid.h"

namespace {

// Started before main, as benchmark_main owns it; no display is needed.
const bool library_started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;

// About one frame at 1000 frames per second: the ship keeps turning.
constexpr float FRAME_SECONDS = 0.001f;
// Enough frames for the rain to reach its steady density (a trail lasts
// at most 254 frames).
constexpr int WARM_UP_FRAMES = 1000;

const std::string SHIP_PATH = std::string(SHIPRAIN_DATA_DIR) + "/" + MODEL_FILE_NAME;

// The surfaces main creates, at one screen size, around a loaded ship.
struct DemoSurfaces {
    Mesh mesh;
    Demo demo;

    DemoSurfaces(int width_px, int height_px) {
        mesh.reset();
        if (std::FILE* file = std::fopen(SHIP_PATH.c_str(), "r")) {
            load_model_from_stream(mesh, file);
            std::fclose(file);
        }
        demo.mode_width = width_px;
        demo.mode_height = height_px;
        demo.rain_field =
            create_bitmap_ex(8, cells_for_pixels(width_px), cells_for_pixels(height_px));
        clear_bitmap(demo.rain_field);
        demo.back_buffer = create_bitmap_ex(8, width_px, height_px);
        demo.cell_view =
            create_bitmap_ex(8, cells_for_pixels(width_px), cells_for_pixels(height_px));
        demo.depth_buffer = create_zbuffer(demo.cell_view);
        set_zbuffer(demo.depth_buffer);
        demo.mesh = &mesh;
        demo.screen_coords =
            static_cast<Vec3f*>(std::malloc(sizeof(Vec3f) * (mesh.vertex_count + 1)));
        set_up_camera(demo.view);
        glyph_text[1] = '\0';
        for (int frame = 0; frame < WARM_UP_FRAMES; ++frame)
            compose_frame(demo, FRAME_SECONDS);
    }
    ~DemoSurfaces() {
        destroy_zbuffer(demo.depth_buffer);
        destroy_bitmap(demo.back_buffer);
        destroy_bitmap(demo.cell_view);
        destroy_bitmap(demo.rain_field);
        std::free(demo.screen_coords);
    }
    DemoSurfaces(const DemoSurfaces&) = delete;
    DemoSurfaces& operator=(const DemoSurfaces&) = delete;
};

void compose_frame_with_ship(benchmark::State& state) {
    if (!library_started) {
        state.SkipWithError("library did not start");
        return;
    }
    DemoSurfaces surfaces(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (surfaces.mesh.face_count == 0) {
        state.SkipWithError(("cannot read " + SHIP_PATH).c_str());
        return;
    }
    for (auto _ : state) {
        compose_frame(surfaces.demo, FRAME_SECONDS);
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(compose_frame_with_ship)
    ->ArgNames({"width_px", "height_px"})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
