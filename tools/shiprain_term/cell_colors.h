// The colour of each brightness on the green ramp, as a terminal of some
// colour depth can show it. A brightness is a palette index of the frame
// (0 .. 255); the window shows index i as the green i / 4 of 63 (the
// palette's six bits), so there are 64 greens, the first of them black.
#pragma once

#include <array>
#include <vector>

// A colour in 8 bits a component.
struct ScreenColor {
    unsigned char r, g, b;
};

constexpr int SHADES = 256;  // the palette's size

// What the terminal is sent: 24-bit colours, the xterm 256-colour
// palette, the 8 ANSI colours with bold and dim, or no colour at all.
enum class ColorDepth { truecolor, xterm256, eight, none };

enum class Emphasis { normal, dim, bold };

// How cells of one brightness show: blank (where the window shows them
// black), or their glyph in colour pair `pair` (1 ..; 0 where the terminal
// has no colours) with `emphasis`.
struct ShadeLook {
    bool shown = false;
    int pair = 0;
    Emphasis emphasis = Emphasis::normal;
};

struct CellColors {
    std::array<ShadeLook, SHADES> shades{};
    // The foreground of pair p is pair_colors[p - 1]: an RGB value
    // 0xRRGGBB (truecolor), a palette index 16 .. 255 (xterm256), the ANSI
    // green (eight); no pairs for none. One pair per colour shown.
    std::vector<int> pair_colors;
};

// Each palette index's colour as the window shows it: the green palette
// converted as the library converts it for a true-colour screen.
std::array<ScreenColor, SHADES> window_shade_colors();

// `screen_colors` is each palette index's colour as the window shows it
// (window_shade_colors()).
CellColors cell_colors_for(ColorDepth depth, const std::array<ScreenColor, SHADES>& screen_colors);

// The colour of the xterm 256-colour palette nearest to `color` (by
// squared distance in RGB) among its 6 x 6 x 6 cube and its 24 grays,
// 16 .. 255 (the first 16 are the user's to change).
int nearest_xterm_color(ScreenColor color);

// Index 16 .. 255 of the xterm palette as RGB.
ScreenColor xterm_color(int index);

constexpr int ANSI_GREEN = 2;
