// The colour of each brightness of a theme's palette as a terminal of some
// colour depth can show it. A brightness is a palette index of the frame
// (0 .. 255) and the palette gives each its colour as the window shows it
// (the green one by default: index i is the green i / 4 of 63). Each
// depth has a ramp of its own along the theme's hue:
//   truecolor  the palette's own colours, each one the eye cannot tell from
//              the last darker one kept (an Oklab difference under 0.02)
//              shown as that one;
//   xterm256   the 6 x 6 x 6 cube's colours nearest in lightness and hue to
//              the palette's (never the grey ramp 232 .. 255 for a
//              coloured theme), the darkest of them also dim, below the
//              cube's darkest level;
//   eight      the ANSI colour nearest the theme's hue, dim and bold (the
//              bright colour), and bold white;
//   none       dim, bold and bold white without colour.
// The rain's brightnesses take the ramp's darkest step and the model's the
// brighter ones, so the model stands out of the rain as in the window
// although the terminal has few steps. Cells of brightnesses the window
// shows black, or that are nearest black, stay blank.
#pragma once

#include <array>
#include <vector>

// A colour in 8 bits a component.
struct ScreenColor {
    unsigned char r, g, b;
};

inline bool operator==(ScreenColor a, ScreenColor b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

constexpr int SHADES = 256;  // the palette's size

using ShadePalette = std::array<ScreenColor, SHADES>;

// What the terminal is sent: 24-bit colours, the xterm 256-colour
// palette, the 8 ANSI colours with bold and dim, or no colour at all.
enum class ColorDepth { truecolor, xterm256, eight, none };

enum class Emphasis { normal, dim, bold };

// One way a cell is drawn: its foreground (an RGB value 0xRRGGBB for
// truecolor, a palette index 16 .. 231 or 232 .. 255 for xterm256, an ANSI
// colour 0 .. 7 for eight, unused for none) and its emphasis.
struct CellLook {
    int color = 0;
    Emphasis emphasis = Emphasis::normal;
};

inline bool operator==(const CellLook& a, const CellLook& b) {
    return a.color == b.color && a.emphasis == b.emphasis;
}

struct CellColors {
    ColorDepth depth = ColorDepth::none;
    // Each brightness's look: 0 for a blank cell, else 1 + its place in
    // `looks`. One look per distinct way of drawing, numbered as first met
    // going up the palette.
    std::array<int, SHADES> look_of_shade{};
    std::vector<CellLook> looks;

    const CellLook& look(int number) const { return looks[static_cast<std::size_t>(number - 1)]; }
};

// The default theme's palette as the window shows it: the green palette
// converted as the library converts it for a true-colour screen.
ShadePalette window_shade_colors();

// The graphics library's colour entry, declared here alone: its headers
// and the terminal library's clash.
struct RGB;

// Any palette of the frame's (256 entries, a theme's) as the window shows it.
ShadePalette shade_palette_of(const RGB* palette);

// `rain_shade` is the brightest the rain alone takes (the look's
// background index): every brightness up to it takes the ramp's darkest
// step, so the rain stays dim; the brighter ones (the model) share the
// other steps (xterm256) or show bold, the lightest white (eight, none).
CellColors cell_colors_for(ColorDepth depth, const ShadePalette& palette, int rain_shade);

// The colour a terminal shows for `look` at `depth` on a black background:
// xterm's palette and ANSI colours (bold as the bright colour), dim as
// half the colour (as terminals blend a faint colour into the
// background). For the measure of what the terminal shows.
ScreenColor shown_color(ColorDepth depth, const CellLook& look);

// The lightness of a colour as a screen shows it: luma, the Rec. 709
// weights of the encoded components, 0 .. 255 (the green component's
// measure for the green palette, scaled alike for any hue).
double luma(ScreenColor color);

// Index 16 .. 255 of the xterm palette as RGB.
ScreenColor xterm_color(int index);

// The 8 ANSI colours as xterm shows them (0 .. 7), and bright (8 .. 15).
ScreenColor ansi_color(int index);

constexpr int XTERM_BLACK = 16;
constexpr int XTERM_GRAY_FIRST = 232;
constexpr int ANSI_GREEN = 2;
constexpr int ANSI_WHITE = 7;
