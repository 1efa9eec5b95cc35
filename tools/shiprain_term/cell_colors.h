// The colour of each brightness of a theme's palette as a terminal of some
// colour depth can show it. A brightness is a palette index of the frame
// (0 .. 255) and the palette gives each its colour as the window shows it
// (the green one by default: index i is the green i / 4 of 63). Each
// depth has a ramp of its own along the theme's hue, and every brightness
// is quantised to the step of that ramp nearest in lightness and hue:
//   truecolor  the palette's own colours;
//   xterm256   the 6 x 6 x 6 cube's colours of the theme's hue (never the
//              grey ramp 232 .. 255 for a coloured theme), each also dim
//              for the steps darker than the cube's darkest;
//   eight      the ANSI colour nearest the theme's hue, dim, normal and
//              bold (bright) by thirds of the palette's lightness, so the
//              brighter model stands out of the dim rain;
//   none       the same three emphases without colour.
// Cells of brightnesses that quantise to black stay blank.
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

CellColors cell_colors_for(ColorDepth depth, const ShadePalette& palette);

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
