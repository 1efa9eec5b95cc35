// The entry point: start-up in a fixed order, the frame loop, shutdown in a
// fixed order, and the end by a signal that stopped the loop. main owns
// every object of the program for its whole run.
#include <allegro.h>

#include <cerrno>
#include <cstdlib>

#include "app/app.h"
#include "app/endings.h"
#include "app/x11_display.h"
#include "loader/asc_loader.h"
#include "util/fatal_error.h"
#include "util/program.h"
#include "util/signal_ending.h"
#include "util/standard_streams.h"

namespace {

constexpr int DISPLAY_COLOR_DEPTH = 8;

void start_library() {
    // Read by the library only as it opens its window, inside install_allegro.
    name_window_for_desktop();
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
    // A stop signal now would end the process between the library making
    // the window's shared image and that image being tied to the process;
    // it waits the few milliseconds until then.
    const StopSignalsHeld held;
    if (set_gfx_mode(driver, width, height, 0, 0) != 0)
        fatal_error(what, allegro_error);
    free_window_image_with_the_process();
    describe_window_for_desktop();
}

}  // namespace

int main() {
    // Before anything is opened, so no file or pipe takes a standard
    // stream's number.
    open_missing_standard_streams();
    set_program_name(DEMO_PROGRAM);
    start_library();
    catch_signals_and_close_button();
    // Real time in ticks from here on. The library's timer service stays
    // installed all the same: the dialog, the keyboard and the mouse use it.
    tick_count.start();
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

    {
        Mesh mesh;  // released at the end of this block, after the library is shut down
        Demo demo;
        create_demo(demo, mode_width, mode_height, mesh, MODEL_FILE_NAME);

        let_signals_stop_the_frame_loop();
        run_frame_loop(demo);

        destroy_demo(demo);
        allegro_exit();
    }
    // Shut down as after Escape; if a signal stopped the loop, the process
    // now ends by that signal (and this does not return).
    end_by_stop_signal();
    return 0;
}
END_OF_MAIN()
