// The program shell: what the main function owns, the frame loop that
// drives every subsystem in a fixed order, the frame-rate readout, and the
// one fatal-error path.
#pragma once

#include <allegro.h>

#include <cstdint>

#include "app/tick_clock.h"
#include "mesh/mesh.h"
#include "render/render.h"

// Everything one frame reads and draws; all of it is owned by main.
struct Demo {
    int mode_width = 0;
    int mode_height = 0;
    BITMAP* rain_field = nullptr;   // rain intensities, one byte per cell
    BITMAP* back_buffer = nullptr;  // the full-size frame
    BITMAP* cell_view = nullptr;    // low-resolution render target, one pixel per cell
    ZBUFFER* depth_buffer = nullptr;
    Mesh* mesh = nullptr;
    Vec3f* screen_coords = nullptr;  // mesh->vertex_count projected vertices
    ViewState view{};
};

// Index i is red 0, green i >> 2, blue 0: black at 0, brightest green at 255.
void make_green_palette(PALETTE palette);

// Seconds in `elapsed_ticks` timer ticks, rounded once to single precision.
float frame_seconds_for_ticks(std::uint32_t elapsed_ticks);

// The readout's value: 1 / frame_seconds truncated toward zero, or -1 for a
// frame in which no tick elapsed.
int frame_rate_for(float frame_seconds);

// Room for an optional minus sign, ten digits and the terminator.
constexpr int FPS_TEXT_SIZE = 12;

// Writes `rate` in decimal ("-1", "62798"): no padding, no leading zeros.
void format_frame_rate(int rate, char (&fps_text)[FPS_TEXT_SIZE]);

// One step of a composed frame. compose_frame runs FRAME_STAGES in order;
// the frame-rate tool runs the same entries one at a time to time each.
struct FrameStage {
    const char* name;
    void (*run)(Demo& demo, float frame_seconds);
};

constexpr int FRAME_STAGE_COUNT = 6;

// Clears, view step, mesh draw, rain update, glyphs, frame-rate readout.
extern const FrameStage FRAME_STAGES[FRAME_STAGE_COUNT];

// Composes one frame into demo.back_buffer: clears, view step, mesh, rain,
// glyphs and the frame-rate readout on top.
void compose_frame(Demo& demo, float frame_seconds);

// Copies the composed frame to the screen.
void show_frame(const Demo& demo);

// The tick count at the end of the previous frame's measurement.
struct FrameClock {
    std::int32_t last_ticks = 0;

    // Starts measuring from now.
    void start() { last_ticks = tick_count.load(); }

    // The time since the previous call (or start), in seconds.
    float next_frame_seconds();
};

// One frame as the demo runs it: measures the time since the previous
// frame, composes the frame and shows it.
void run_frame(Demo& demo, FrameClock& clock);

// The main loop: runs frames until one ends with Escape pressed or a stop
// requested (endings.h).
void run_frame_loop(Demo& demo);

// Prints "shiprain: <what>[: <detail>]" on stderr and ends the process with
// status 1. Used for every start-up failure the demo cannot run past.
[[noreturn]] void fatal_error(const char* what, const char* detail = nullptr);
