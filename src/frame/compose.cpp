// One frame's arithmetic and its composition: the tick difference, the
// readout, the clears and the steps in order. This file knows the order
// and the timing, not how any subsystem draws, nor where the frame goes.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "frame/frame.h"
#include "rain/glyph_pass.h"

namespace {

constexpr int FPS_TEXT_X = 5;
constexpr int FPS_TEXT_Y = 5;
constexpr int FPS_TEXT_COLOR = 255;  // the brightest green

// The steady rain with no glyph set draws the font's printable ASCII.
constexpr const char* STEADY_RAIN_FONT_SET = "ascii";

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

void compose_frame(Demo& demo, const FrameTime& time, const FrameLook& look) {
    compose_frame_steps(demo, time, look, [](const char*, auto&& step) { step(); });
}

void compose_cells(Demo& demo, const FrameTime& time, const FrameLook& look,
                   unsigned char* glyph_codes) {
    compose_steps(demo, time, look, glyph_codes, [](const char*, auto&& step) { step(); });
}

void fall_rain_alone(Demo& demo, const FrameLook& look, std::int32_t ticks) {
    if (look.rain_style == RainStyle::steady) {
        clear_view_surfaces(demo, look.background_index);
        FrameTime time;
        time.ticks = ticks;
        step_steady_rain(demo, time, look);
    } else {
        update_rain(demo.rain_field, demo.cell_view, sparks_for_frame(demo, look.sparks_per_frame));
    }
}

void step_steady_rain(Demo& demo, const FrameTime& time, const FrameLook& look) {
    SteadyRainLook rain_look;
    rain_look.background_index = look.background_index;
    rain_look.glyph_changes_per_second = look.glyph_changes_per_second;
    const auto ticks = static_cast<std::uint32_t>(time.ticks);
    if (look.rain_falls) {
        std::uint32_t falls = 1;
        if (look.rain_cells_per_second > 0) {
            falls = rain_steps_between(demo.rain_ticks, ticks, look.rain_cells_per_second);
            // A frame long after the one before (the first, or one after a
            // stop) need not fall more than renews the whole field.
            falls = std::min(falls, rain_steps_to_renew(demo.rain_field->h));
        }
        for (std::uint32_t fall = 0; fall < falls; ++fall) {
            fall_steady_rain(demo.rain_field, demo.glyph_field,
                             sparks_for_frame(demo, look.sparks_per_frame), ++demo.rain_steps);
        }
        change_steady_glyphs(demo.rain_field, demo.glyph_field, ticks, demo.rain_ticks,
                             look.glyph_changes_per_second);
    }
    demo.rain_ticks = ticks;
    mask_steady_rain(demo.rain_field, demo.cell_view, demo.depth_buffer, rain_look);
}

void hold_rain(Demo& demo, std::int32_t ticks) {
    demo.rain_ticks = static_cast<std::uint32_t>(ticks);
}

void draw_steady_glyphs(Demo& demo, const FrameLook& look, unsigned char* glyph_codes) {
    const GlyphTable& set =
        look.glyphs != nullptr ? *look.glyphs : *glyph_set_named(STEADY_RAIN_FONT_SET);
    const BITMAP* view = demo.cell_view;
    for (int y = 0; y < view->h; ++y) {
        const unsigned char* shades = view->line[y];
        const unsigned char* glyphs = demo.glyph_field->line[y];
        unsigned char* codes =
            glyph_codes != nullptr ? glyph_codes + static_cast<std::size_t>(y) * view->w : nullptr;
        for (int x = 0; x < view->w; ++x) {
            const int code = shades[x] != 0 ? glyph_code_for(glyphs[x], set.size()) : 0;
            if (codes != nullptr)
                codes[x] = static_cast<unsigned char>(code);
            else if (shades[x] != 0)
                draw_set_glyph(demo.back_buffer, set, code, x, y, shades[x]);
        }
    }
}

void draw_glyph_set(const BITMAP* cell_view, BITMAP* back_buffer, const GlyphTable& set,
                    std::uint32_t seed) {
    run_glyph_pass(cell_view, seed, [&](int x, int y, int code, int shade) {
        draw_set_glyph(back_buffer, set,
                       glyph_code_for(static_cast<unsigned char>(code), set.size()), x, y, shade);
    });
}

void codes_to_set(const BITMAP* cell_view, unsigned char* glyph_codes, const GlyphTable& set) {
    const std::size_t cells = static_cast<std::size_t>(cell_view->w) * cell_view->h;
    for (std::size_t i = 0; i < cells; ++i)
        glyph_codes[i] = static_cast<unsigned char>(glyph_code_for(glyph_codes[i], set.size()));
}

FrameTime FrameClock::next_frame_time() {
    FrameTime time;
    time.seconds = next_frame_seconds();
    time.ticks = last_ticks;
    return time;
}

float FrameClock::next_frame_seconds() {
    const std::uint32_t elapsed = ticks_between(last_ticks, tick_count.load());
    // Read again: ticks arriving between the two reads belong to no frame.
    last_ticks = tick_count.load();
    return frame_seconds_for_ticks(elapsed);
}
