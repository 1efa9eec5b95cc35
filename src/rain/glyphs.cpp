// The glyph layer: one pseudo-random character per lit cell of the masked
// view, drawn on the full-size frame in the cell's own palette index. This
// file knows the cell grid and the generator, not how the shades came about.
#include "rain/rain.h"

#include <algorithm>
#include <cstdint>

#include "util/cell_grid.h"
#include "util/random.h"

namespace {

// The glyph code is the low byte of a draw.
constexpr int GLYPH_CODES = 256;
// Cells of a row looked at in one go.
constexpr int LIT_CELLS_PER_PASS = 256;

}  // namespace

char glyph_text[2];

void draw_glyphs(const BITMAP* cell_view, BITMAP* back_buffer, std::uint32_t seed) {
    seed_random(seed);
    // Read once: the text calls below could change any memory as far as the
    // compiler knows, and would otherwise have them read again every cell.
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
                // Codes 128..255 go out as lone bytes in the library's
                // default UTF-8: its decoder stops at the terminator in byte
                // 1 (0x80 reads as an empty string, 0xC0..0xFF as the '^'
                // substitute). Code 0 draws nothing but has still used its
                // two numbers.
                glyph_text[0] = static_cast<char>(next_random() % GLYPH_CODES);
                textout_ex(back_buffer, font, glyph_text, x * CELL_SIZE, y * CELL_SIZE, row[x],
                           TEXT_BACKGROUND);
            }
        }
    }
}
