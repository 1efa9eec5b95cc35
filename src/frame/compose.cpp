// One frame's arithmetic and its composition: the tick difference, the
// readout, the clears and the steps in order. This file knows the order
// and the timing, not how any subsystem draws, nor where the frame goes.
#include <charconv>
#include <cmath>

#include "frame/frame.h"

namespace {

constexpr int FPS_TEXT_X = 5;
constexpr int FPS_TEXT_Y = 5;
constexpr int FPS_TEXT_COLOR = 255;  // the brightest green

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
    clear_view_surfaces(demo, background_index);
}

void clear_view_surfaces(Demo& demo, int background_index) {
    clear_to_color(demo.cell_view, background_index);
    clear_zbuffer(demo.depth_buffer, DEPTH_CLEAR_VALUE);
}

int sparks_for_frame(Demo& demo, double sparks_per_frame) {
    demo.spark_credit += sparks_per_frame;
    const double whole = std::floor(demo.spark_credit);
    demo.spark_credit -= whole;
    return static_cast<int>(whole);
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

void compose_cells(Demo& demo, float frame_seconds, const FrameLook& look,
                   unsigned char* glyph_codes) {
    compose_steps(demo, frame_seconds, look, glyph_codes, [](const char*, auto&& step) { step(); });
}

float FrameClock::next_frame_seconds() {
    const std::uint32_t elapsed = ticks_between(last_ticks, tick_count.load());
    // Read again: ticks arriving between the two reads belong to no frame.
    last_ticks = tick_count.load();
    return frame_seconds_for_ticks(elapsed);
}
