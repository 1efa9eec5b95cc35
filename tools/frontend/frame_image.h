// The composed frame as a picture file a person keeps: its colours as the
// screen shows them, and a PNG of it (through libpng), each pixel of the
// frame as a scale x scale block, as a front end shows it.
#pragma once

#include <allegro.h>

#include <array>
#include <cstdio>
#include <string>

struct Rgb8 {
    unsigned char r, g, b;
};

// Each palette index's colour in 8 bits a component, converted from the
// palette's 6 bits as the library converts them for a true-colour screen.
std::array<Rgb8, PAL_SIZE> palette_colors(const PALETTE palette);

// Writes `frame` (8-bit) as an indexed PNG with `palette`'s colours, every
// pixel a `scale` x `scale` block, to `file` (left open). False with
// `error` set when libpng or the file fails; what was written is then no
// picture.
bool write_frame_png(std::FILE* file, const BITMAP* frame, const PALETTE palette, int scale,
                     std::string& error);
