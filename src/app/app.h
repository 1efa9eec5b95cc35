// The program shell: what the main function owns and the calls its
// start-up list is made of. The frame's own steps are in app/frame.h.
#pragma once

#include <allegro.h>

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

// Makes that palette the display's.
void set_green_palette();

// Creates, in start-up order, everything a frame of a `width` x `height`
// screen draws with: the dry rain field and the back buffer, the model read
// from `model_path` into the empty `mesh`, the projected vertices, the
// camera, and the low-resolution view with its z-buffer, which becomes the
// library's current one. A surface that cannot be made ends the process
// through fatal_error; a model file that cannot be opened ends it in the
// loader.
void create_demo(Demo& demo, int width, int height, Mesh& mesh, const char* model_path);

// Re-creates every surface of `demo` for a `width` x `height` screen (the
// rain field starts dry again); the model, its projected vertices and the
// camera with the model's orientation stay. Failures end the process as in
// create_demo.
void resize_demo(Demo& demo, int width, int height);

// Releases what create_demo made, in shutdown order; the mesh stays.
void destroy_demo(Demo& demo);

// Runs frames until one ends with Escape pressed or a stop requested
// (endings.h).
void run_frame_loop(Demo& demo);

// Prints "shiprain: <what>[: <detail>]" on stderr and ends the process with
// status 1. Used for every start-up failure the demo cannot run past.
[[noreturn]] void fatal_error(const char* what, const char* detail = nullptr);
