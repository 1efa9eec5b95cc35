// One cell's block against the font's drawing, on a scratch bitmap.
#include "support/glyph_blocks.h"

#include <cstring>

#include "util/cell_grid.h"

namespace {

// Cell (x, y) begins at pixel row y × CELL_SIZE and byte x × CELL_SIZE, one byte a pixel, so both
// bitmaps must be 8-bit; it stops at the first row that differs.
bool block_equals(const BITMAP* frame, int x, int y, const BITMAP* block) {
    for (int row = 0; row < CELL_SIZE; ++row) {
        if (std::memcmp(frame->line[y * CELL_SIZE + row] + x * CELL_SIZE, block->line[row],
                        CELL_SIZE) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool cell_shows_text(const BITMAP* frame, int x, int y, unsigned char byte, int shade) {
    // A fresh block cleared to 0 each call, so text drawn on background 0 matches a cell whose
    // unlit pixels are 0.
    BITMAP* block = create_bitmap_ex(8, CELL_SIZE, CELL_SIZE);
    clear_bitmap(block);
    // The byte, then the terminating NUL.
    const char text[2] = {static_cast<char>(byte), '\0'};
    textout_ex(block, font, text, 0, 0, shade, 0);
    const bool same = block_equals(frame, x, y, block);
    destroy_bitmap(block);
    return same;
}

bool cell_shows_bitmap(const BITMAP* frame, int x, int y, const unsigned char (&rows)[8],
                       int shade) {
    BITMAP* block = create_bitmap_ex(8, CELL_SIZE, CELL_SIZE);
    clear_bitmap(block);
    for (int row = 0; row < CELL_SIZE; ++row) {
        for (int column = 0; column < CELL_SIZE; ++column) {
            // Column 0 reads bit 7: a row of 0x80 lights only its leftmost pixel.
            if ((rows[row] >> (7 - column)) & 1)
                putpixel(block, column, row, shade);
        }
    }
    const bool same = block_equals(frame, x, y, block);
    destroy_bitmap(block);
    return same;
}

bool cell_is_black(const BITMAP* frame, int x, int y) {
    // A block cleared and never drawn on, all zeros, to compare against.
    BITMAP* block = create_bitmap_ex(8, CELL_SIZE, CELL_SIZE);
    clear_bitmap(block);
    const bool same = block_equals(frame, x, y, block);
    destroy_bitmap(block);
    return same;
}
