// Brightness to colour for each depth a terminal may have.
#include "cell_colors.h"

#include "frame/frame.h"
#include "frame_image.h"

#include <map>

namespace {

constexpr int CUBE_FIRST = 16;
constexpr int CUBE_SIDE = 6;
constexpr int GRAY_FIRST = 232;
constexpr int GRAY_COUNT = 24;
constexpr int XTERM_BLACK = CUBE_FIRST;
// The cube's levels, as xterm (and every terminal after it) defines them.
constexpr int CUBE_LEVELS[CUBE_SIDE] = {0, 95, 135, 175, 215, 255};
constexpr int GRAY_START = 8;
constexpr int GRAY_STEP = 10;

// The 8-colour terminal's three greens: dim, plain and bold, by thirds of
// the window's green.
constexpr int DIM_BELOW = 86;
constexpr int BOLD_FROM = 171;

int squared_distance(ScreenColor a, ScreenColor b) {
    const int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return r * r + g * g + bl * bl;
}

bool is_black(ScreenColor color) {
    return color.r == 0 && color.g == 0 && color.b == 0;
}

}  // namespace

ScreenColor xterm_color(int index) {
    if (index >= GRAY_FIRST) {
        const auto level =
            static_cast<unsigned char>(GRAY_START + GRAY_STEP * (index - GRAY_FIRST));
        return {level, level, level};
    }
    const int cube = index - CUBE_FIRST;
    return {static_cast<unsigned char>(CUBE_LEVELS[cube / (CUBE_SIDE * CUBE_SIDE)]),
            static_cast<unsigned char>(CUBE_LEVELS[cube / CUBE_SIDE % CUBE_SIDE]),
            static_cast<unsigned char>(CUBE_LEVELS[cube % CUBE_SIDE])};
}

int nearest_xterm_color(ScreenColor color) {
    int best = CUBE_FIRST;
    int best_distance = squared_distance(color, xterm_color(best));
    for (int index = CUBE_FIRST + 1; index < GRAY_FIRST + GRAY_COUNT; ++index) {
        const int distance = squared_distance(color, xterm_color(index));
        if (distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    return best;
}

CellColors cell_colors_for(ColorDepth depth, const std::array<ScreenColor, SHADES>& screen_colors) {
    CellColors colors;
    // One pair per distinct colour, numbered as first met going up the
    // ramp; cells the window shows black stay blank.
    std::map<int, int> pair_of_color;
    auto pair_for = [&](int color) {
        auto [place, added] =
            pair_of_color.emplace(color, static_cast<int>(colors.pair_colors.size()) + 1);
        if (added)
            colors.pair_colors.push_back(color);
        return place->second;
    };
    for (int shade = 0; shade < SHADES; ++shade) {
        const ScreenColor color = screen_colors[shade];
        ShadeLook& look = colors.shades[shade];
        if (shade == 0 || is_black(color))
            continue;
        switch (depth) {
            case ColorDepth::truecolor:
                look.shown = true;
                look.pair = pair_for((color.r << 16) | (color.g << 8) | color.b);
                break;
            case ColorDepth::xterm256: {
                const int index = nearest_xterm_color(color);
                look.shown = index != XTERM_BLACK;
                if (look.shown)
                    look.pair = pair_for(index);
                break;
            }
            case ColorDepth::eight:
            case ColorDepth::none:
                look.shown = true;
                if (depth == ColorDepth::eight)
                    look.pair = pair_for(ANSI_GREEN);
                look.emphasis = color.g < DIM_BELOW   ? Emphasis::dim
                                : color.g < BOLD_FROM ? Emphasis::normal
                                                      : Emphasis::bold;
                break;
        }
    }
    return colors;
}

std::array<ScreenColor, SHADES> window_shade_colors() {
    PALETTE palette;
    make_green_palette(palette);
    const std::array<Rgb8, PAL_SIZE> colors = palette_colors(palette);
    std::array<ScreenColor, SHADES> shades{};
    for (int i = 0; i < SHADES; ++i)
        shades[i] = {colors[i].r, colors[i].g, colors[i].b};
    return shades;
}
