// The glyph pass itself: which code every lit cell gets, in the order the
// generator is drawn from. Drawing the glyphs on the frame and keeping
// their codes for an output of character cells (a terminal) both run this
// one loop, so both see the same codes and leave the generator in the same
// state for the frame after.
#pragma once

#include <allegro.h>

#include <algorithm>
#include <cstdint>

#include "util/random.h"

// The glyph code is the low byte of a draw.
constexpr int GLYPH_CODES = 256;
// Cells of a row looked at in one go.
constexpr int LIT_CELLS_PER_PASS = 256;

// Reseeds the generator with `seed`, then, row by row and left to right,
// draws two numbers for every non-zero cell of `cell_view` and hands the
// cell to `glyph(x, y, code, shade)`: its coordinates in cells, its glyph
// code (0 .. 255) and the palette index the cell holds.
template <typename Glyph>
inline void run_glyph_pass(const BITMAP* cell_view, std::uint32_t seed, Glyph&& glyph) {
    seed_random(seed);
    // Read once: what `glyph` does (text calls) could change any memory as
    // far as the compiler knows, and would otherwise have them read again
    // every cell.
    const int width = cell_view->w;
    const int height = cell_view->h;
    // The lit cells of a stretch of a row, listed first without a branch:
    // which cells are lit is as random as the rain, and a branch per cell
    // would be mispredicted about as often as not.
    short lit[LIT_CELLS_PER_PASS];
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = cell_view->line[y];
        for (int start = 0; start < width; start += LIT_CELLS_PER_PASS) {
            const int end = std::min(width, start + LIT_CELLS_PER_PASS);
            int lit_count = 0;
            for (int x = start; x < end; ++x) {
                lit[lit_count] = static_cast<short>(x);
                lit_count += row[x] != 0;
            }
            for (int i = 0; i < lit_count; ++i) {
                const int x = lit[i];
                seed_random(static_cast<std::uint32_t>(next_random()));
                glyph(x, y, next_random() % GLYPH_CODES, row[x]);
            }
        }
    }
}
