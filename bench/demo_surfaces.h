// What main sets up around the frame loop, for the programs that measure
// frames: the bundled ship loaded, and every surface of one screen size
// created as the demo creates it. The screen itself is the caller's.
#pragma once

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "loader/asc_loader.h"
#include "rain/rain.h"
#include "util/cell_grid.h"

#ifndef SHIPRAIN_DATA_DIR
#error "SHIPRAIN_DATA_DIR must name the folder that holds the bundled model"
#endif

inline const std::string SHIP_PATH = std::string(SHIPRAIN_DATA_DIR) + "/" + MODEL_FILE_NAME;

// Enough frames for the rain to reach its steady density: a trail lasts at
// most 254 frames.
constexpr int RAIN_WARM_UP_FRAMES = 1000;
// The frame length the measuring programs compose frames with: about one
// frame at 1000 frames per second, so the ship keeps turning.
constexpr float MEASURED_FRAME_SECONDS = 0.001f;

class DemoSurfaces {
  public:
    DemoSurfaces(int width_px, int height_px) {
        mesh_.reset();
        if (std::FILE* file = std::fopen(SHIP_PATH.c_str(), "r")) {
            load_model_from_stream(mesh_, file);
            std::fclose(file);
        }
        const int field_width = cells_for_pixels(width_px);
        const int field_height = cells_for_pixels(height_px);
        demo_.mode_width = width_px;
        demo_.mode_height = height_px;
        demo_.rain_field = create_bitmap_ex(8, field_width, field_height);
        demo_.back_buffer = create_bitmap_ex(8, width_px, height_px);
        demo_.cell_view = create_bitmap_ex(8, field_width, field_height);
        if (demo_.rain_field != nullptr)
            clear_bitmap(demo_.rain_field);
        if (demo_.cell_view != nullptr)
            demo_.depth_buffer = create_zbuffer(demo_.cell_view);
        if (demo_.depth_buffer != nullptr)
            set_zbuffer(demo_.depth_buffer);
        demo_.mesh = &mesh_;
        demo_.screen_coords =
            static_cast<Vec3f*>(std::malloc(sizeof(Vec3f) * (mesh_.vertex_count + 1)));
        set_up_camera(demo_.view);
        glyph_text[1] = '\0';
    }
    ~DemoSurfaces() {
        if (demo_.depth_buffer != nullptr)
            destroy_zbuffer(demo_.depth_buffer);
        if (demo_.back_buffer != nullptr)
            destroy_bitmap(demo_.back_buffer);
        if (demo_.cell_view != nullptr)
            destroy_bitmap(demo_.cell_view);
        if (demo_.rain_field != nullptr)
            destroy_bitmap(demo_.rain_field);
        std::free(demo_.screen_coords);
    }
    DemoSurfaces(const DemoSurfaces&) = delete;
    DemoSurfaces& operator=(const DemoSurfaces&) = delete;

    // Why the frames cannot be measured, or nullptr when they can.
    const char* fault() const {
        if (mesh_.face_count == 0)
            return "cannot read the bundled ship";
        if (demo_.rain_field == nullptr || demo_.back_buffer == nullptr ||
            demo_.cell_view == nullptr || demo_.depth_buffer == nullptr ||
            demo_.screen_coords == nullptr) {
            return "cannot create the frame's surfaces";
        }
        return nullptr;
    }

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
