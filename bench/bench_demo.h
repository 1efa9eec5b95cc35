// The demo set up as main sets it up, for the measuring programs: a model
// (the bundled ship unless told otherwise), every surface of one screen
// size, the rain warmed up to its steady state. The screen itself is the
// caller's.
#pragma once

#include <allegro.h>

#include <string>

#include "frame/frame.h"
#include "support/test_files.h"

// Enough frames for the rain to reach its steady density: a trail lasts at
// most 254 frames.
constexpr int RAIN_WARM_UP_FRAMES = 1000;
// The frame length the measuring programs compose frames with: about one
// frame at 1000 frames per second, so the ship keeps turning.
constexpr float MEASURED_FRAME_SECONDS = 0.001f;

// The demo with a model at one screen size, warmed up on request.
class BenchDemo {
  public:
    BenchDemo(int width_px, int height_px, const std::string& model_path = bundled_ship_path()) {
        create_demo(demo_, width_px, height_px, mesh_, model_path.c_str());
    }
    ~BenchDemo() { destroy_demo(demo_); }
    BenchDemo(const BenchDemo&) = delete;
    BenchDemo& operator=(const BenchDemo&) = delete;

    // Runs frames until the rain looks as it does after minutes of running.
    void warm_up() {
        for (int frame = 0; frame < RAIN_WARM_UP_FRAMES; ++frame)
            compose_frame(demo_, FrameTime{MEASURED_FRAME_SECONDS, 0});
    }

    Demo& demo() { return demo_; }

  private:
    Mesh mesh_;
    Demo demo_;
};
