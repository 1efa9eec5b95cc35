// One frame of the demo, for the frame loop and for the programs that test
// and measure it: the tick arithmetic, the readout, the composed frame.
// main needs none of this directly (see app/app.h).
#pragma once

#include <allegro.h>

#include <cstdint>

#include "app/app.h"
#include "app/tick_clock.h"
#include "rain/rain.h"

// Seconds in `elapsed_ticks` timer ticks, rounded once to single precision.
float frame_seconds_for_ticks(std::uint32_t elapsed_ticks);

// The readout's value: 1 / frame_seconds truncated toward zero, or -1 for a
// frame in which no tick elapsed.
int frame_rate_for(float frame_seconds);

// Room for an optional minus sign, ten digits and the terminator.
constexpr int FPS_TEXT_SIZE = 12;

// Writes `rate` in decimal ("-1", "62798"): no padding, no leading zeros.
void format_frame_rate(int rate, char (&fps_text)[FPS_TEXT_SIZE]);

// What a front end may choose about a frame besides its time: the view's
// background index (the shade the rain shows where no model lies) and
// whether the readout is drawn. The defaults are the demo's own frame.
struct FrameLook {
    int background_index = VIEW_BACKGROUND_INDEX;
    bool show_frame_rate = true;
};

// Clears the back buffer to 0, the view to `background_index` and the
// z-buffer: the start of every frame.
void clear_frame_surfaces(Demo& demo, int background_index = VIEW_BACKGROUND_INDEX);

// The readout for a frame of `frame_seconds`, opaque, at the top left.
void draw_frame_rate(BITMAP* back_buffer, float frame_seconds);

// The steps of one frame, in order, each handed to `around(name, step)`,
// which runs `step()` and may do what it likes around it: this is the one
// place the frame's steps are written down. The demo composes with an
// `around` that only runs the step; measuring programs put a clock there.
template <typename Around>
void compose_frame_steps(Demo& demo, float frame_seconds, const FrameLook& look, Around&& around) {
    around("clears", [&] { clear_frame_surfaces(demo, look.background_index); });
    around("view step", [&] {
        update_view(demo.view, frame_seconds, *demo.mesh, demo.rain_field, demo.screen_coords);
    });
    around("mesh draw",
           [&] { demo.mesh->draw(demo.screen_coords, demo.cell_view, demo.view.rotation_matrix); });
    around("rain update", [&] { update_rain(demo.rain_field, demo.cell_view); });
    // The tick count is read as the glyph pass begins, not at the start of
    // the frame: the glyph pattern follows the moment the pass starts.
    around("glyphs", [&] {
        draw_glyphs(demo.cell_view, demo.back_buffer,
                    static_cast<std::uint32_t>(tick_count.load()));
    });
    // Last, so the readout covers the glyphs beneath it.
    if (look.show_frame_rate)
        around("readout", [&] { draw_frame_rate(demo.back_buffer, frame_seconds); });
}

// Composes one frame into demo.back_buffer: the steps above, nothing
// around them.
void compose_frame(Demo& demo, float frame_seconds, const FrameLook& look = FrameLook{});

// Copies the composed frame to the screen.
void show_frame(const Demo& demo);

// The tick count at the end of the previous frame's measurement.
struct FrameClock {
    std::int32_t last_ticks = 0;

    void start() { last_ticks = tick_count.load(); }

    // The time since the previous call (or start), in seconds.
    float next_frame_seconds();
};

// One frame as the demo runs it: measures the time since the previous
// frame, composes the frame and shows it.
void run_frame(Demo& demo, FrameClock& clock);
