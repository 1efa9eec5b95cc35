// Brightness to colour for each depth a terminal may have: the ramps of
// each depth along the theme's hue and the nearest step for each colour,
// judged in Oklab (a space where distance follows what the eye sees).
#include "cell_colors.h"

#include "frame/frame.h"
#include "frame_image.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int CUBE_FIRST = 16;
constexpr int CUBE_LAST = 231;
// The cube ends where the grey ramp begins.
static_assert(CUBE_LAST + 1 == XTERM_GRAY_FIRST);
constexpr int CUBE_SIDE = 6;
constexpr int GRAY_COUNT = 24;
// The cube's levels, as xterm (and every terminal after it) defines them.
constexpr int CUBE_LEVELS[CUBE_SIDE] = {0, 95, 135, 175, 215, 255};
constexpr int GRAY_START = 8;
constexpr int GRAY_STEP = 10;
// xterm's ANSI colours: 205 a component (blue 238, white 229), the bright
// ones 255 (blue 92, 92, 255).
constexpr ScreenColor ANSI[16] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                  {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                  {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
constexpr int ANSI_BRIGHT = 8;
// A colour whose components differ by less than this share of the
// largest is grey to the eye: such a palette is a grey theme, and such a
// colour of a coloured theme (a white head) may take the cube's greys.
constexpr double GREY_CHROMA_SHARE = 0.12;
// The 8-colour terminal shows the model's lighter part white (bold: the
// bright white), from this many times the rain's lightest.
constexpr double WHITE_FROM = 1.5;

// Two colours nearer than this in Oklab look the same side by side (about
// the least difference the eye sees).
constexpr double UNSEEN_DIFFERENCE = 0.02;
// Steps further than this from a colour's hue are not its steps.
constexpr double SAME_HUE_RADIANS = 0.5;

struct Oklab {
    double l, a, b;
};

double linear(unsigned char component) {
    const double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Oklab oklab(ScreenColor color) {
    const double r = linear(color.r), g = linear(color.g), b = linear(color.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double distance(const Oklab& x, const Oklab& y) {
    const double dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

bool is_grey(ScreenColor color) {
    const int high = std::max({color.r, color.g, color.b});
    const int low = std::min({color.r, color.g, color.b});
    return high - low <= GREY_CHROMA_SHARE * high;
}

bool is_black(ScreenColor color) {
    return color.r == 0 && color.g == 0 && color.b == 0;
}

ScreenColor halved(ScreenColor color) {
    return {static_cast<unsigned char>(color.r / 2), static_cast<unsigned char>(color.g / 2),
            static_cast<unsigned char>(color.b / 2)};
}

// A step a depth can show, and what it looks like.
struct Step {
    CellLook look;
    Oklab seen;
};

// The 256-colour terminal's steps for a palette: black (blank), the
// cube's colours, the darkest of them also dim; the cube's greys only for grey colours
// (`grey`), the grey ramp only for a grey theme.
std::vector<Step> xterm_steps(bool grey_theme, bool grey) {
    std::vector<Step> steps;
    for (int index = CUBE_FIRST; index < XTERM_GRAY_FIRST + GRAY_COUNT; ++index) {
        const ScreenColor color = xterm_color(index);
        const bool on_grey_ramp = index >= XTERM_GRAY_FIRST;
        const bool cube_grey = !on_grey_ramp && color.r == color.g && color.g == color.b;
        if (index != XTERM_BLACK && ((on_grey_ramp && !grey_theme) || (cube_grey && !grey)))
            continue;
        steps.push_back({{index, Emphasis::normal}, oklab(color)});
        // Dim only below the cube's darkest level: a dim bright colour
        // would stand between two plain ones and break the ramp's order.
        if (std::max({color.r, color.g, color.b}) == CUBE_LEVELS[1])
            steps.push_back({{index, Emphasis::dim}, oklab(halved(color))});
    }
    return steps;
}

double hue_gap(const Oklab& x, const Oklab& y) {
    const double gap = std::fabs(std::atan2(x.b, x.a) - std::atan2(y.b, y.a));
    return std::min(gap, 2 * M_PI - gap);
}

double chroma(const Oklab& x) {
    return std::hypot(x.a, x.b);
}

// The step nearest `color`, among black and the steps of its hue (a dark
// green must not turn a dark red because the red is as dark).
const CellLook& nearest(const std::vector<Step>& steps, ScreenColor color) {
    const Oklab seen = oklab(color);
    const bool coloured = !is_grey(color);
    const Step* best = &steps.front();
    for (const Step& step : steps) {
        const bool other_hue =
            coloured && chroma(step.seen) > 0.0 && hue_gap(seen, step.seen) > SAME_HUE_RADIANS;
        if (!other_hue && distance(seen, step.seen) < distance(seen, best->seen))
            best = &step;
    }
    return best->look;
}

// The ANSI colour 1 .. 6 nearest the theme's most colourful colour in
// hue, white for a grey theme.
int ansi_hue(const ShadePalette& palette) {
    const ScreenColor* vivid = nullptr;
    auto chroma = [](ScreenColor c) {
        return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
    };
    for (const ScreenColor& color : palette) {
        if (!is_grey(color) && (vivid == nullptr || chroma(color) > chroma(*vivid)))
            vivid = &color;
    }
    if (vivid == nullptr)
        return ANSI_WHITE;
    const Oklab seen = oklab(*vivid);
    int best = 1;
    double best_gap = 10.0;
    for (int index = 1; index < ANSI_WHITE; ++index) {
        const double gap = hue_gap(seen, oklab(ANSI[index]));
        if (gap < best_gap) {
            best = index;
            best_gap = gap;
        }
    }
    return best;
}

}  // namespace

double luma(ScreenColor color) {
    return 0.2126 * color.r + 0.7152 * color.g + 0.0722 * color.b;
}

ScreenColor xterm_color(int index) {
    if (index < CUBE_FIRST)
        return ANSI[index];
    if (index >= XTERM_GRAY_FIRST) {
        const auto level =
            static_cast<unsigned char>(GRAY_START + GRAY_STEP * (index - XTERM_GRAY_FIRST));
        return {level, level, level};
    }
    const int cube = index - CUBE_FIRST;
    return {static_cast<unsigned char>(CUBE_LEVELS[cube / (CUBE_SIDE * CUBE_SIDE)]),
            static_cast<unsigned char>(CUBE_LEVELS[cube / CUBE_SIDE % CUBE_SIDE]),
            static_cast<unsigned char>(CUBE_LEVELS[cube % CUBE_SIDE])};
}

ScreenColor ansi_color(int index) {
    return ANSI[index];
}

ScreenColor shown_color(ColorDepth depth, const CellLook& look) {
    ScreenColor color{};
    switch (depth) {
        case ColorDepth::truecolor:
            color = {static_cast<unsigned char>(look.color >> 16),
                     static_cast<unsigned char>(look.color >> 8),
                     static_cast<unsigned char>(look.color)};
            break;
        case ColorDepth::xterm256:
            color = xterm_color(look.color);
            break;
        case ColorDepth::eight:
        case ColorDepth::none: {
            const int base = depth == ColorDepth::eight ? look.color : ANSI_WHITE;
            color = ANSI[look.emphasis == Emphasis::bold ? base + ANSI_BRIGHT : base];
            break;
        }
    }
    return look.emphasis == Emphasis::dim ? halved(color) : color;
}

CellColors cell_colors_for(ColorDepth depth, const ShadePalette& palette, int rain_shade) {
    CellColors colors;
    colors.depth = depth;
    const bool grey_theme = std::all_of(palette.begin(), palette.end(), is_grey);
    const std::vector<Step> coloured_steps = xterm_steps(grey_theme, false);
    const std::vector<Step> grey_steps = xterm_steps(grey_theme, true);
    const int hue = ansi_hue(palette);
    double lightest = 0.0;
    for (const ScreenColor& color : palette)
        lightest = std::max(lightest, luma(color));
    // Never 0: with a black background (no rain where no model lies) the
    // ratios below would divide by it.
    constexpr double DARKEST_RAIN_TOP = 1.0;
    const double rain_top =
        std::max(luma(palette[std::clamp(rain_shade, 1, SHADES - 1)]), DARKEST_RAIN_TOP);

    // Each lit brightness's nearest colour, and the ramp those make.
    std::array<CellLook, SHADES> nearest_look{};
    std::array<bool, SHADES> lit{};
    std::vector<CellLook> ramp;
    for (int shade = 1; shade < SHADES; ++shade) {
        const ScreenColor color = palette[shade];
        if (is_black(color))
            continue;
        CellLook& look = nearest_look[shade];
        switch (depth) {
            case ColorDepth::truecolor: {
                // A colour the eye cannot tell from the last one kept takes
                // its place: fewer changes of colour to send as a trail
                // fades.
                if (!ramp.empty() &&
                    distance(oklab(color), oklab(shown_color(depth, ramp.back()))) <
                        UNSEEN_DIFFERENCE * UNSEEN_DIFFERENCE) {
                    look = ramp.back();
                } else {
                    look.color = (color.r << 16) | (color.g << 8) | color.b;
                }
                break;
            }
            case ColorDepth::xterm256:
                look = nearest(is_grey(color) ? grey_steps : coloured_steps, color);
                if (look.color == XTERM_BLACK)
                    continue;
                break;
            case ColorDepth::eight:
            case ColorDepth::none:
                break;
        }
        lit[shade] = true;
        if (std::find(ramp.begin(), ramp.end(), look) == ramp.end())
            ramp.push_back(look);
    }
    if (depth == ColorDepth::eight || depth == ColorDepth::none) {
        const int color = depth == ColorDepth::eight ? hue : 0;
        ramp = {{color, Emphasis::dim}, {color, Emphasis::bold}, {ANSI_WHITE, Emphasis::bold}};
    }
    std::sort(ramp.begin(), ramp.end(), [&](const CellLook& a, const CellLook& b) {
        return luma(shown_color(depth, a)) < luma(shown_color(depth, b));
    });

    auto number_of = [&](const CellLook& look) {
        const auto found = std::find(colors.looks.begin(), colors.looks.end(), look);
        if (found != colors.looks.end())
            return static_cast<int>(found - colors.looks.begin()) + 1;
        colors.looks.push_back(look);
        return static_cast<int>(colors.looks.size());
    };
    for (int shade = 1; shade < SHADES; ++shade) {
        if (!lit[shade])
            continue;
        const double lightness = luma(palette[shade]);
        CellLook look = nearest_look[shade];
        if (depth == ColorDepth::eight || depth == ColorDepth::none) {
            // The rain dim, the model bold, its lighter part white.
            look = ramp[lightness <= rain_top ? 0 : lightness <= WHITE_FROM * rain_top ? 1 : 2];
        } else if (depth == ColorDepth::xterm256 && lightness <= rain_top) {
            look = ramp.front();
        } else if (depth == ColorDepth::xterm256 && ramp.size() > 1) {
            // Above the rain, the ramp's other steps share the rest of the
            // lightness evenly by ratio.
            const double share = std::log(lightness / rain_top) / std::log(lightest / rain_top);
            const auto steps = static_cast<double>(ramp.size() - 1);
            look = ramp[1 + std::min(ramp.size() - 2, static_cast<std::size_t>(share * steps))];
        }
        colors.look_of_shade[shade] = number_of(look);
    }
    return colors;
}

ShadePalette window_shade_colors() {
    PALETTE palette;
    make_green_palette(palette);
    return shade_palette_of(palette);
}

ShadePalette shade_palette_of(const RGB* palette) {
    const std::array<Rgb8, PAL_SIZE> colors = palette_colors(palette);
    ShadePalette shades{};
    for (int i = 0; i < SHADES; ++i)
        shades[i] = {colors[i].r, colors[i].g, colors[i].b};
    return shades;
}
