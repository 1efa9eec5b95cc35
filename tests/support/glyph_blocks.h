// What a composed frame shows in one cell, read back from its pixels: the
// library's own font decides which glyph a block is, so a test can hold a
// glyph code, or a character on a terminal, against the picture without
// trusting the code that chose it.
#pragma once

#include <allegro.h>

// True when the 8 x 8 block of cell (x, y) of `frame` is exactly what the
// font draws for the one-byte text `byte` (the library's default UTF-8, as
// the glyph pass hands it over) in palette index `shade`, opaque on 0.
bool cell_shows_text(const BITMAP* frame, int x, int y, unsigned char byte, int shade);

// True when the block of cell (x, y) is the 8 x 8 bitmap `rows` (bit 7 of
// each row its leftmost pixel) in `shade`, opaque on 0: a glyph set's
// glyph, drawn here pixel by pixel.
bool cell_shows_bitmap(const BITMAP* frame, int x, int y, const unsigned char (&rows)[8],
                       int shade);

// True when every pixel of the block of cell (x, y) is 0.
bool cell_is_black(const BITMAP* frame, int x, int y);
