// The entry point: start-up in a fixed order, the frame loop, shutdown in a
// fixed order. main owns every object of the program for its whole run.
#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/endings.h"
#include "loader/asc_loader.h"
#include "rain/rain.h"
#include "render/render.h"
#include "util/cell_grid.h"

namespace {

// The handler runs once per timer tick, so tick_count counts ticks.
constexpr int TICK_HANDLER_PERIOD = 1;

constexpr int DIALOG_WINDOW_WIDTH = 320;
constexpr int DIALOG_WINDOW_HEIGHT = 200;
constexpr int PRESET_MODE_WIDTH = 640;
constexpr int PRESET_MODE_HEIGHT = 480;
constexpr int DISPLAY_COLOR_DEPTH = 8;

void start_library() {
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        // Under X the usual cause is a missing display, which the library
        // does not put into words.
        const char* reason = allegro_error[0] != '\0'            ? allegro_error
                             : std::getenv("DISPLAY") == nullptr ? "no display (DISPLAY is not set)"
                                                                 : "no usable display or console";
        fatal_error("cannot start the Allegro library", reason);
    }
    if (install_timer() != 0)
        fatal_error("cannot install the timer", allegro_error);
    install_mouse();  // only shown over the window; the demo runs without one
    if (install_keyboard() != 0)
        fatal_error("cannot install the keyboard", allegro_error);
}

void open_display(int driver, int width, int height, const char* what) {
    if (set_gfx_mode(driver, width, height, 0, 0) != 0) {
        fatal_error(what, allegro_error);
    }
}

void set_green_palette() {
    PALETTE palette;
    make_green_palette(palette);
    set_palette(palette);
}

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
    for (int y = 0; y < field->h; ++y)
        std::memset(field->line[y], 0, field->w);
    return field;
}

Vec3f* allocate_screen_coords(int vertex_count) {
    auto* coords = static_cast<Vec3f*>(std::malloc(sizeof(Vec3f) * vertex_count));
    if (coords == nullptr && vertex_count > 0) {
        fatal_error("cannot allocate the projected vertices");
    }
    return coords;
}

void create_depth_buffer(Demo& demo) {
    demo.cell_view =
        create_surface(cells_for_pixels(demo.mode_width), cells_for_pixels(demo.mode_height),
                       "cannot create the low-resolution view bitmap");
    demo.depth_buffer = create_zbuffer(demo.cell_view);
    if (demo.depth_buffer == nullptr)
        fatal_error("cannot create the z-buffer");
    set_zbuffer(demo.depth_buffer);
}

void shut_down(Demo& demo) {
    destroy_zbuffer(demo.depth_buffer);
    destroy_bitmap(demo.back_buffer);
    destroy_bitmap(demo.cell_view);
    destroy_bitmap(demo.rain_field);
    std::free(demo.screen_coords);
    allegro_exit();
}

}  // namespace

int main() {
    start_library();
    catch_endings();
    install_int_ex(tick_handler, TICK_HANDLER_PERIOD);
    open_display(GFX_AUTODETECT_WINDOWED, DIALOG_WINDOW_WIDTH, DIALOG_WINDOW_HEIGHT,
                 "cannot open the window for the mode dialog");

    int mode_driver = GFX_AUTODETECT_WINDOWED;
    int mode_width = PRESET_MODE_WIDTH;
    int mode_height = PRESET_MODE_HEIGHT;
    if (gfx_mode_select(&mode_driver, &mode_width, &mode_height) == 0) {
        allegro_exit();
        return 0;  // cancelled: nothing else was created, the model is never read
    }

    // Only now: the dialog itself runs in the library's default depth.
    set_color_depth(DISPLAY_COLOR_DEPTH);
    open_display(mode_driver, mode_width, mode_height, "cannot set the chosen display mode");
    show_mouse(screen);
    set_green_palette();

    Demo demo;
    demo.mode_width = mode_width;
    demo.mode_height = mode_height;
    demo.rain_field = create_rain_field(mode_width, mode_height);
    demo.back_buffer = create_surface(mode_width, mode_height, "cannot create the back buffer");
    glyph_text[1] = '\0';

    Mesh mesh;  // released when main returns, after the library is shut down
    if (mesh.materials == nullptr)
        fatal_error("cannot allocate the mesh's materials table");
    mesh.reset();
    load_model(mesh);  // a missing model file ends the process here
    demo.mesh = &mesh;
    demo.screen_coords = allocate_screen_coords(mesh.vertex_count);
    set_up_camera(demo.view);
    create_depth_buffer(demo);

    hand_endings_to_frame_loop();
    run_frame_loop(demo);

    shut_down(demo);
    return 0;
}
END_OF_MAIN()
