// The demo's frame cut into the steps compose_frame runs, for the programs
// that time them one by one, and the demo set up as main sets it up (the
// bundled ship, every surface of one screen size). The screen itself is
// the caller's.
#pragma once

#include <allegro.h>

#include <string>

#include "app/frame.h"
#include "loader/asc_loader.h"
#include "rain/rain.h"

inline const std::string SHIP_PATH = std::string(SHIPRAIN_DATA_DIR) + "/" + MODEL_FILE_NAME;

// Enough frames for the rain to reach its steady density: a trail lasts at
// most 254 frames.
constexpr int RAIN_WARM_UP_FRAMES = 1000;
// The frame length the measuring programs compose frames with: about one
// frame at 1000 frames per second, so the ship keeps turning.
constexpr float MEASURED_FRAME_SECONDS = 0.001f;

// The calls of compose_frame, in its order, each behind a wrapper of the
// same shape so a clock can go around it. `own` marks the steps that are
// the demo's computation rather than the library's drawing.
struct FrameStep {
    const char* name;
    bool own;
    void (*run)(Demo& demo, float frame_seconds);
};

inline const FrameStep FRAME_STEPS[] = {
    {"clears", false, [](Demo& demo, float) { clear_frame_surfaces(demo); }},
    {"view step", true,
     [](Demo& demo, float frame_seconds) {
         update_view(demo.view, frame_seconds, *demo.mesh, demo.rain_field, demo.screen_coords);
     }},
    {"mesh draw", true,
     [](Demo& demo, float) {
         demo.mesh->draw(demo.screen_coords, demo.cell_view, demo.view.rotation_matrix);
     }},
    {"rain update", true, [](Demo& demo, float) { update_rain(demo.rain_field, demo.cell_view); }},
    {"glyphs", false,
     [](Demo& demo, float) {
         draw_glyphs(demo.cell_view, demo.back_buffer,
                     static_cast<std::uint32_t>(tick_count.load()));
     }},
    {"readout", true,
     [](Demo& demo, float frame_seconds) { draw_frame_rate(demo.back_buffer, frame_seconds); }},
};

constexpr int FRAME_STEP_COUNT = sizeof FRAME_STEPS / sizeof FRAME_STEPS[0];

// The demo with the bundled ship at one screen size, warmed up on request.
class BenchDemo {
  public:
    BenchDemo(int width_px, int height_px) {
        create_demo(demo_, width_px, height_px, mesh_, SHIP_PATH.c_str());
    }
    ~BenchDemo() { destroy_demo(demo_); }
    BenchDemo(const BenchDemo&) = delete;
    BenchDemo& operator=(const BenchDemo&) = delete;

    // Runs frames until the rain looks as it does after minutes of running.
    void warm_up() {
        for (int frame = 0; frame < RAIN_WARM_UP_FRAMES; ++frame)
            compose_frame(demo_, MEASURED_FRAME_SECONDS);
    }

    Demo& demo() { return demo_; }

  private:
    Mesh mesh_;
    Demo demo_;
};
