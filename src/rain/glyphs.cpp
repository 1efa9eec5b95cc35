// The glyph layer: one pseudo-random character per lit cell of the masked
// view, drawn on the full-size frame in the cell's own palette index, or
// only chosen, for outputs that show the cells as characters. This file
// knows the cell grid and the font, not how the shades came about.
#include <cstring>

#include "rain/glyph_pass.h"
#include "rain/rain.h"
#include "util/cell_grid.h"

char glyph_text[2];

void draw_glyphs(const BITMAP* cell_view, BITMAP* back_buffer, std::uint32_t seed) {
    run_glyph_pass(cell_view, seed, [back_buffer](int x, int y, int code, int shade) {
        // Codes 128..255 go out as lone bytes in the library's default
        // UTF-8: its decoder stops at the terminator in byte 1, so 0x80..
        // 0xBF read as their low six bits (0x80 as an empty string, 0xB1
        // as '1') and 0xC0..0xFF as the '^' substitute, like the codes
        // 1..31 the font lacks. Code 0 draws nothing but has still used
        // its two numbers.
        glyph_text[0] = static_cast<char>(code);
        textout_ex(back_buffer, font, glyph_text, x * CELL_SIZE, y * CELL_SIZE, shade,
                   TEXT_BACKGROUND);
    });
}

void choose_glyphs(const BITMAP* cell_view, unsigned char* codes, std::uint32_t seed) {
    const int width = cell_view->w;
    std::memset(codes, 0, static_cast<std::size_t>(width) * cell_view->h);
    run_glyph_pass(cell_view, seed, [codes, width](int x, int y, int code, int) {
        codes[static_cast<std::size_t>(y) * width + x] = static_cast<unsigned char>(code);
    });
}
