// The demo's frame loop: one composed frame after another, each copied to
// the screen, unthrottled, until Escape or a stop. This file knows the
// loop and the keyboard; the frame's own steps are the frame core's.
#include "app/app.h"
#include "app/endings.h"

namespace {

// True when Escape is down now, or was pressed at any time since the last
// call. The key state alone misses a short tap: the library's input thread
// can see the press and the release between two of our frames, and the
// keyboard buffer is where such a press is still on record. Other keys in
// the buffer mean nothing to the demo and are dropped.
bool escape_pressed() {
    if (keyboard_needs_poll())
        poll_keyboard();
    bool pressed = key[KEY_ESC] != 0;
    while (keypressed()) {
        if (readkey() >> 8 == KEY_ESC)
            pressed = true;
    }
    return pressed;
}

}  // namespace

// set_palette would first wait for a retrace, which in a window the
// library only emulates from its timer: time spent for nothing, since the
// palette is the same without it.
void set_green_palette() {
    PALETTE palette;
    make_green_palette(palette);
    set_palette_range(palette, 0, PAL_SIZE - 1, FALSE);
}

void show_frame(const Demo& demo) {
    blit(demo.back_buffer, screen, 0, 0, 0, 0, demo.mode_width, demo.mode_height);
}

void run_frame(Demo& demo, FrameClock& clock) {
    // The glyph pass reads the clock itself, as it begins.
    FrameTime time;
    time.seconds = clock.next_frame_seconds();
    time.glyph_clock = &tick_count;
    compose_frame(demo, time);
    show_frame(demo);
}

void run_frame_loop(Demo& demo) {
    FrameClock clock;
    clock.start();
    // Escape and the other ways to stop are tested last, so every frame
    // begun is shown.
    do {
        run_frame(demo, clock);
    } while (!escape_pressed() && !stop_requested());
}
