// Creating and destroying what the frames draw with, in the start-up and
// shutdown orders. The demo, the tests and the benchmarks all set up
// through here, so what they measure is what the demo runs.
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "loader/asc_loader.h"
#include "util/cell_grid.h"
#include "util/fatal_error.h"

namespace {

// Returns only a bitmap that was made; when create_bitmap gives null, the process ends through
// fatal_error with `what` as the message.
BITMAP* create_surface(int width, int height, const char* what) {
    BITMAP* bitmap = create_bitmap(width, height);
    if (bitmap == nullptr)
        fatal_error(what);
    return bitmap;
}

// The rain field starts dry: every byte 0.
BITMAP* create_rain_field(int mode_width, int mode_height) {
    BITMAP* field = create_surface(cells_for_pixels(mode_width), cells_for_pixels(mode_height),
                                   "cannot create the rain field bitmap");
    // create_bitmap leaves the pixels as they were, so each row is zeroed through its own line
    // pointer, `w` bytes per row at one byte per cell.
    for (int y = 0; y < field->h; ++y)
        std::memset(field->line[y], 0, field->w);
    return field;
}

Vec3f* allocate_screen_coords(int vertex_count) {
    auto* coords = static_cast<Vec3f*>(std::malloc(sizeof(Vec3f) * vertex_count));
    // malloc may give null for zero vertices, so only a failure with vertices to hold is fatal.
    if (coords == nullptr && vertex_count > 0)
        fatal_error("cannot allocate the projected vertices");
    return coords;
}

void create_frame_surfaces(Demo& demo, int width, int height) {
    // The mode size is stored first because create_view_surfaces sizes the view from these fields.
    demo.mode_width = width;
    demo.mode_height = height;
    demo.rain_field = create_rain_field(width, height);
    demo.glyph_field = create_surface(cells_for_pixels(width), cells_for_pixels(height),
                                      "cannot create the glyph field bitmap");
    clear_bitmap(demo.glyph_field);
    demo.back_buffer = create_surface(width, height, "cannot create the back buffer");
}

void create_view_surfaces(Demo& demo) {
    demo.cell_view =
        create_surface(cells_for_pixels(demo.mode_width), cells_for_pixels(demo.mode_height),
                       "cannot create the low-resolution view bitmap");
    // The z-buffer takes its size from cell_view, so the view must exist first; set_zbuffer makes
    // it the library's current one, which the mesh drawing uses.
    demo.depth_buffer = create_zbuffer(demo.cell_view);
    if (demo.depth_buffer == nullptr)
        fatal_error("cannot create the z-buffer");
    set_zbuffer(demo.depth_buffer);
}

void destroy_surfaces(Demo& demo) {
    // The z-buffer goes before cell_view, the bitmap it was made for.
    destroy_zbuffer(demo.depth_buffer);
    destroy_bitmap(demo.back_buffer);
    destroy_bitmap(demo.cell_view);
    destroy_bitmap(demo.rain_field);
    destroy_bitmap(demo.glyph_field);
}

}  // namespace

void create_demo(Demo& demo, int width, int height, Mesh& mesh, const char* model_path) {
    create_frame_surfaces(demo, width, height);
    glyph_text[1] = '\0';

    if (mesh.materials == nullptr)
        fatal_error("cannot allocate the mesh's materials table");
    mesh.reset();
    load_model(mesh, model_path);
    demo.mesh = &mesh;
    // Sized by vertex_count, so this must follow load_model.
    demo.screen_coords = allocate_screen_coords(mesh.vertex_count);
    set_up_camera(demo.view);
    create_view_surfaces(demo);
}

void resize_demo(Demo& demo, int width, int height) {
    destroy_surfaces(demo);
    create_frame_surfaces(demo, width, height);
    create_view_surfaces(demo);
    // The owed fraction of a spark belongs to the old field, so it starts again at zero.
    demo.spark_credit = 0.0;
}

void destroy_demo(Demo& demo) {
    destroy_surfaces(demo);
    std::free(demo.screen_coords);
    // Resets every pointer to null; the mesh itself is not freed and remains the caller's.
    demo = Demo{};
}
