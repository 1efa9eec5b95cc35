// The rain field: one byte of drop intensity per glyph cell, persisting from
// frame to frame. This file owns the spark, the fall and the masking of the
// low-resolution view; it knows nothing of glyphs, the model or the screen.
#include "rain/rain.h"

#include "util/random.h"

namespace {

constexpr int SPARK_VALUE_RANGE = SPARK_VALUE_MAX - SPARK_VALUE_MIN + 1;
// The mask is the product of two bytes scaled back to a byte.
constexpr int MASK_SHIFT = 8;

void drop_spark(BITMAP* rain_field) {
    // Two draws in this order: the column first, then the intensity.
    const int column = next_random() % rain_field->w;
    const int value = next_random() % SPARK_VALUE_RANGE + SPARK_VALUE_MIN;
    rain_field->line[0][column] = static_cast<unsigned char>(value);
}

// Row by row, along the bitmaps' lines: no cell's step reaches into
// another column, so this is each column's own fall, cell for cell.
void fall_and_fade(BITMAP* rain_field) {
    const int width = rain_field->w;
    // Bottom up: each cell is compared with its upper neighbour before that
    // neighbour takes its own step, so a drop moves exactly one cell per
    // frame. Top down, a drop would slide to the bottom in one frame.
    //
    // Without branches: the rain is random, so a branch per cell would be
    // mispredicted about as often as not. A cell under a brighter one takes
    // its value and leaves it one less; any other lit cell fades by one.
    for (int y = rain_field->h - 1; y >= 1; --y) {
        unsigned char* __restrict row = rain_field->line[y];
        unsigned char* __restrict row_above = rain_field->line[y - 1];
        for (int x = 0; x < width; ++x) {
            const unsigned cur = row[x];
            const unsigned above = row_above[x];
            const unsigned falls = above > cur;
            row[x] = static_cast<unsigned char>(falls ? above : cur - (cur > 0));
            row_above[x] = static_cast<unsigned char>(above - falls);
        }
    }
    unsigned char* top_row = rain_field->line[0];
    for (int x = 0; x < width; ++x)
        top_row[x] = static_cast<unsigned char>(top_row[x] - (top_row[x] > 0));
}

}  // namespace

void mask_view_with_rain(const BITMAP* rain_field, BITMAP* cell_view) {
    const int width = rain_field->w;
    for (int y = 0; y < rain_field->h; ++y) {
        const unsigned char* rain_row = rain_field->line[y];
        unsigned char* view_row = cell_view->line[y];
        for (int x = 0; x < width; ++x) {
            // Both bytes unsigned: a view index of 255 must not read as -1.
            const unsigned rain = rain_row[x];
            const unsigned view = view_row[x];
            view_row[x] = static_cast<unsigned char>((rain * view) >> MASK_SHIFT);
        }
    }
}

void update_rain(BITMAP* rain_field, BITMAP* cell_view, int sparks) {
    // A screen narrower or lower than one cell leaves no cell for the spark;
    // returning before the first draw keeps the generator's sequence as if
    // the step had not been called.
    if (rain_field->w <= 0 || rain_field->h <= 0)
        return;
    for (int spark = 0; spark < sparks; ++spark)
        drop_spark(rain_field);
    fall_and_fade(rain_field);
    mask_view_with_rain(rain_field, cell_view);
}
