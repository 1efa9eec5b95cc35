// The glyph layer: one pseudo-random character per lit cell of the masked
// view, drawn on the full-size frame in the cell's own palette index. This
// file knows the cell grid and the generator, not how the shades came about.
#include "rain/rain.h"

#include <cstdint>

#include "util/cell_grid.h"
#include "util/random.h"

namespace {

// The glyph code is the low byte of a draw.
constexpr int GLYPH_CODES = 256;
// Opaque text: every glyph paints its whole cell, black behind the strokes.
constexpr int TEXT_BACKGROUND = 0;

}  // namespace

char glyph_text[2];

void draw_glyphs(const BITMAP* cell_view, BITMAP* back_buffer, std::uint32_t seed) {
    seed_random(seed);
    for (int y = 0; y < cell_view->h; ++y) {
        const unsigned char* row = cell_view->line[y];
        for (int x = 0; x < cell_view->w; ++x) {
            const int color = row[x];
            // An unlit cell draws no number, so each glyph depends only on
            // the lit cells before it.
            if (color == 0)
                continue;
            seed_random(static_cast<std::uint32_t>(next_random()));
            // Codes 128..255 go out as lone bytes in the library's default
            // UTF-8: its decoder stops at the terminator in byte 1 (0x80
            // reads as an empty string, 0xC0..0xFF as the '^' substitute).
            // Code 0 draws nothing but has still used its two numbers.
            glyph_text[0] = static_cast<char>(next_random() % GLYPH_CODES);
            textout_ex(back_buffer, font, glyph_text, x * CELL_SIZE, y * CELL_SIZE, color,
                       TEXT_BACKGROUND);
        }
    }
}
