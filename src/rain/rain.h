// The rain effect: a field of drop intensities, one byte per glyph cell,
// that falls one cell per frame and masks the rendered view; then one
// pseudo-random glyph per lit cell on the full-size frame.
#pragma once

#include <allegro.h>

#include <cstdint>

// The one-character string handed to the text routine for each glyph:
// byte 0 is the glyph code, byte 1 stays 0 (set once at start-up).
extern char glyph_text[2];

// Text is drawn opaque on this index (black): every glyph, and every
// character of the readout, paints its whole 8 x 8 cell.
constexpr int TEXT_BACKGROUND = 0;

// A spark's intensity is drawn from SPARK_VALUE_MIN to SPARK_VALUE_MAX: never
// 255, so a masked cell stays below 255 too. The head of a drop keeps its
// value as it falls one cell a frame and then fades one step a frame, so a
// drop is gone at most SPARK_VALUE_MAX frames after it reached the bottom.
constexpr int SPARK_VALUE_MIN = 127;
constexpr int SPARK_VALUE_MAX = 254;

// Drops `sparks` sparks into the top row (the demo drops one a frame; a
// front end may ask for a denser rain), lets every column fall and fade one
// step, then multiplies every cell of `cell_view` by the rain intensity of
// the same cell (/ 256). Both bitmaps are 8-bit and of the same size.
// A field of width or height 0 has no cell for a spark: the call then
// does nothing at all, and in particular draws no random number.
void update_rain(BITMAP* rain_field, BITMAP* cell_view, int sparks = 1);

// Only the last part of update_rain: multiplies every cell of `cell_view`
// by the rain intensity of the same cell (/ 256), the rain as it stands.
void mask_view_with_rain(const BITMAP* rain_field, BITMAP* cell_view);

// Reseeds the generator with `seed` (the tick count as the pass begins, so
// the pattern follows the time) and draws, for every non-zero cell of
// `cell_view`, one glyph at 8 x the cell's coordinates on `back_buffer`, in
// the palette index the cell holds. Glyphs are opaque (black behind the
// strokes), so each one paints exactly its 8 x 8 cell.
void draw_glyphs(const BITMAP* cell_view, BITMAP* back_buffer, std::uint32_t seed);

// The same pass without the drawing, for outputs that show cells as
// characters: `codes` (one byte per cell of `cell_view`, row after row)
// gets the glyph code draw_glyphs would draw in every lit cell and 0 in
// every other, and the generator is left as draw_glyphs leaves it.
void choose_glyphs(const BITMAP* cell_view, unsigned char* codes, std::uint32_t seed);
