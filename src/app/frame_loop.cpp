// The frame loop and the frame-rate readout. One frame calls every
// subsystem once, in a fixed order; this file knows the order and the
// timing, not how any subsystem draws.
#include <charconv>

#include "app/endings.h"
#include "app/frame.h"

namespace {

// One timer tick in seconds: the single-precision value nearest to
// 1 / TIMERS_PER_SECOND.
constexpr float SECONDS_PER_TICK = 8.380958e-7f;

constexpr int FPS_TEXT_X = 5;
constexpr int FPS_TEXT_Y = 5;
constexpr int FPS_TEXT_COLOR = 255;  // the brightest green
constexpr int TEXT_BACKGROUND = 0;   // opaque black behind every character cell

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

float frame_seconds_for_ticks(std::uint32_t elapsed_ticks) {
    // Formed in double and rounded once: a float product would lose ticks.
    return static_cast<float>(elapsed_ticks * static_cast<double>(SECONDS_PER_TICK));
}

int frame_rate_for(float frame_seconds) {
    if (frame_seconds == 0.0f)
        return -1;
    // Divided in double: 19 ticks give 62798.99..., which single precision
    // would round up to 62799 before the truncation.
    return static_cast<int>(1.0 / static_cast<double>(frame_seconds));
}

void format_frame_rate(int rate, char (&fps_text)[FPS_TEXT_SIZE]) {
    std::to_chars_result end = std::to_chars(fps_text, fps_text + FPS_TEXT_SIZE - 1, rate);
    *end.ptr = '\0';
}

void clear_frame_surfaces(Demo& demo, int background_index) {
    clear_bitmap(demo.back_buffer);
    clear_to_color(demo.cell_view, background_index);
    clear_zbuffer(demo.depth_buffer, DEPTH_CLEAR_VALUE);
}

void draw_frame_rate(BITMAP* back_buffer, float frame_seconds) {
    char fps_text[FPS_TEXT_SIZE];
    format_frame_rate(frame_rate_for(frame_seconds), fps_text);
    textout_ex(back_buffer, font, fps_text, FPS_TEXT_X, FPS_TEXT_Y, FPS_TEXT_COLOR,
               TEXT_BACKGROUND);
}

void compose_frame(Demo& demo, float frame_seconds, const FrameLook& look) {
    compose_frame_steps(demo, frame_seconds, look, [](const char*, auto&& step) { step(); });
}

void show_frame(const Demo& demo) {
    blit(demo.back_buffer, screen, 0, 0, 0, 0, demo.mode_width, demo.mode_height);
}

float FrameClock::next_frame_seconds() {
    const std::uint32_t elapsed = ticks_between(last_ticks, tick_count.load());
    // Read again: ticks arriving between the two reads belong to no frame.
    last_ticks = tick_count.load();
    return frame_seconds_for_ticks(elapsed);
}

void run_frame(Demo& demo, FrameClock& clock) {
    compose_frame(demo, clock.next_frame_seconds());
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
