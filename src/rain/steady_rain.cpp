// The steady rain's field and its masking of the view. A cell's byte is 0
// when dry, HEAD_MARK + the drop's length for a head, and the life left in
// steps (1 .. MAX_TRAIL_CELLS) for a trail cell, which also sets its
// brightness: a trail fades as it ages. This file knows the cells, the
// hash and the shades, not which glyphs a code draws.
#include "rain/steady_rain.h"

#include <algorithm>

namespace {

// Drops leave trails of MIN_TRAIL_CELLS to MAX_TRAIL_CELLS cells.
constexpr int MIN_TRAIL_CELLS = 24;
constexpr int MAX_TRAIL_CELLS = 72;
constexpr unsigned HEAD_MARK = 128;
static_assert(HEAD_MARK + MAX_TRAIL_CELLS <= 255, "a head's byte holds its length");

// A trail's shade over its age, in 256ths of its brightest: where no model
// lies it fades to TRAIL_DIMMEST_256, over the model only to
// MODEL_TRAIL_DIMMEST_256, so the model keeps its depth shade.
constexpr unsigned TRAIL_DIMMEST_256 = 96;
constexpr unsigned MODEL_TRAIL_DIMMEST_256 = 200;
// A trail fades through FADE_LEVELS shades, not a shade a step: a cell
// keeps its shade for MAX_TRAIL_CELLS / FADE_LEVELS steps, so between two
// steps only the cells crossing a level change, and an output that sends
// what changed (the X server's copies, the terminal's bytes) is left most
// of the picture.
constexpr unsigned FADE_LEVELS = 4;
static_assert(MAX_TRAIL_CELLS % FADE_LEVELS == 0, "every level lasts as long as the others");
// A head where no model lies: twice its trail's brightest, yet never as
// bright as the model's dimmest glyph.
constexpr unsigned RAIN_HEAD_GAIN = 2;
constexpr unsigned RAIN_HEAD_MAX = MODEL_FLOOR_INDEX * MODEL_TRAIL_DIMMEST_256 / 256 - 1;

// The z-buffer's "nothing drawn here" (render.h's DEPTH_CLEAR_VALUE): a
// cell where it stands shows no model.
constexpr float NOTHING_DRAWN_DEPTH = 0.0f;

// What each hash is for, so no two choices share a stream.
enum Purpose : std::uint32_t { SPARK_COLUMN = 1, SPARK_LENGTH, HEAD_GLYPH, GLYPH_PHASE, NEW_GLYPH };

// Epochs of glyph change per tick, in 2^-32ths: a cell's glyph changes
// when (ticks * rate + its phase) >> 32 changes.
std::uint64_t change_rate_per_tick(double changes_per_second) {
    return static_cast<std::uint64_t>(changes_per_second * 4294967296.0 / TIMERS_PER_SECOND);
}

bool is_head(unsigned cell) {
    return cell > HEAD_MARK;
}

unsigned char head_glyph(int x, int y, std::uint32_t step) {
    return static_cast<unsigned char>(cell_hash(x, y, step, HEAD_GLYPH));
}

// Bottom up, like the demo's rain: a cell is compared with the one above
// before that one takes its step, so a head moves exactly one cell a
// step. A head on the bottom row falls out; its trail stays to fade.
void fall_and_fade(BITMAP* rain_field, BITMAP* glyph_field, std::uint32_t step) {
    const int width = rain_field->w;
    for (int y = rain_field->h - 1; y >= 0; --y) {
        unsigned char* row = rain_field->line[y];
        const unsigned char* row_above = y > 0 ? rain_field->line[y - 1] : nullptr;
        unsigned char* glyphs = glyph_field->line[y];
        for (int x = 0; x < width; ++x) {
            const unsigned cell = row[x];
            const unsigned above = row_above != nullptr ? row_above[x] : 0;
            if (is_head(above)) {
                row[x] = static_cast<unsigned char>(above);
                glyphs[x] = head_glyph(x, y, step);
            } else if (is_head(cell)) {
                row[x] = static_cast<unsigned char>(cell - HEAD_MARK);
            } else {
                row[x] = static_cast<unsigned char>(cell - (cell > 0));
            }
        }
    }
}

void drop_sparks(BITMAP* rain_field, BITMAP* glyph_field, int sparks, std::uint32_t step) {
    for (int spark = 0; spark < sparks; ++spark) {
        const int column = static_cast<int>(cell_hash(spark, 0, step, SPARK_COLUMN) %
                                            static_cast<std::uint32_t>(rain_field->w));
        const int length =
            MIN_TRAIL_CELLS + static_cast<int>(cell_hash(spark, 0, step, SPARK_LENGTH) %
                                               (MAX_TRAIL_CELLS - MIN_TRAIL_CELLS + 1));
        rain_field->line[0][column] = static_cast<unsigned char>(HEAD_MARK + length);
        glyph_field->line[0][column] = head_glyph(column, 0, step);
    }
}

}  // namespace

void mask_steady_rain(const BITMAP* rain_field, BITMAP* cell_view, const BITMAP* depth,
                      const SteadyRainLook& look) {
    const unsigned background = static_cast<unsigned>(look.background_index);
    const unsigned rain_head = std::min(background * RAIN_HEAD_GAIN, RAIN_HEAD_MAX);
    for (int y = 0; y < rain_field->h; ++y) {
        const unsigned char* rain = rain_field->line[y];
        unsigned char* view = cell_view->line[y];
        const auto* model_depth = reinterpret_cast<const float*>(depth->line[y]);
        for (int x = 0; x < rain_field->w; ++x) {
            const unsigned cell = rain[x];
            const bool model = model_depth[x] != NOTHING_DRAWN_DEPTH;
            unsigned shade = 0;
            if (is_head(cell)) {
                shade = model ? HEAD_OVER_MODEL_INDEX : rain_head;
            } else if (cell > 0) {
                // The model's depth shade lifted into MODEL_FLOOR_INDEX ..
                // one short of a head: the far side too stays brighter
                // than the rain, and a head brighter than any trail.
                const unsigned base =
                    model ? MODEL_FLOOR_INDEX +
                                view[x] * (HEAD_OVER_MODEL_INDEX - 1u - MODEL_FLOOR_INDEX) / 255u
                          : background;
                const unsigned dimmest = model ? MODEL_TRAIL_DIMMEST_256 : TRAIL_DIMMEST_256;
                const unsigned life = std::min(cell, static_cast<unsigned>(MAX_TRAIL_CELLS));
                // Each level the shade of its middle: what a smooth fade
                // would show there on average.
                const unsigned level = (life * FADE_LEVELS + MAX_TRAIL_CELLS - 1) / MAX_TRAIL_CELLS;
                const unsigned scale =
                    dimmest + (256u - dimmest) * (2 * level - 1) / (2 * FADE_LEVELS);
                shade = base * scale >> 8;
            }
            view[x] = static_cast<unsigned char>(shade);
        }
    }
}

// Each cell has its own phase, so the changes are spread over the second
// rather than all at once.
void change_steady_glyphs(const BITMAP* rain_field, BITMAP* glyph_field, std::uint32_t ticks,
                          std::uint32_t previous_ticks, double changes_per_second) {
    const std::uint64_t rate = change_rate_per_tick(changes_per_second);
    if (rate == 0)
        return;
    const std::uint64_t now = ticks * rate;
    const std::uint64_t before = previous_ticks * rate;
    for (int y = 0; y < rain_field->h; ++y) {
        const unsigned char* row = rain_field->line[y];
        unsigned char* glyphs = glyph_field->line[y];
        for (int x = 0; x < rain_field->w; ++x) {
            if (row[x] == 0 || is_head(row[x]))
                continue;
            const std::uint64_t phase = cell_hash(x, y, 0, GLYPH_PHASE);
            if ((now + phase) >> 32 != (before + phase) >> 32)
                glyphs[x] = static_cast<unsigned char>(cell_hash(x, y, ticks, NEW_GLYPH));
        }
    }
}

void fall_steady_rain(BITMAP* rain_field, BITMAP* glyph_field, int sparks, std::uint32_t step) {
    if (rain_field->w <= 0 || rain_field->h <= 0)
        return;
    fall_and_fade(rain_field, glyph_field, step);
    drop_sparks(rain_field, glyph_field, sparks, step);
}

std::uint32_t rain_steps_between(std::uint32_t previous_ticks, std::uint32_t ticks,
                                 int steps_per_second) {
    // The later moment taken as after the earlier one, by their difference
    // round the clock, so a wrap is one more frame like the others.
    const std::uint64_t before = previous_ticks;
    const std::uint64_t now = before + static_cast<std::uint32_t>(ticks - previous_ticks);
    // Steps fall at the moments nearest a whole number of steps: frames
    // at exactly k / steps_per_second seconds, whose ticks are rounded
    // down, each fall one, never none and then two.
    const auto rate = static_cast<std::uint64_t>(steps_per_second);
    const std::uint64_t done = (before * rate + TIMERS_PER_SECOND / 2) / TIMERS_PER_SECOND;
    const std::uint64_t due = (now * rate + TIMERS_PER_SECOND / 2) / TIMERS_PER_SECOND;
    return static_cast<std::uint32_t>(due - done);
}

std::uint32_t rain_steps_to_renew(int rows) {
    // A drop's head leaves the field `rows` steps after it starts, and its
    // last trail cell goes dark MAX_TRAIL_CELLS steps later.
    return static_cast<std::uint32_t>(std::max(rows, 0)) + MAX_TRAIL_CELLS + 1;
}
