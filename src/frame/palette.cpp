// The palettes every index of the 8-bit frame maps to: the demo's green
// ramp, and the front ends' colour themes, black through the colour to
// near white. An index is a brightness in every one of them.
#include <algorithm>
#include <cstdio>

#include "frame/frame.h"

namespace {
// The library's colour components run from 0 to 63: two bits fewer.
constexpr int INDEX_TO_COMPONENT_SHIFT = 2;
constexpr int TOP_INDEX = PAL_SIZE - 1;
// At index 255 a theme is this share of the way from its colour to white
// (in 256ths): near white, with a tint of the colour left.
constexpr int WHITE_SHARE_256 = 216;

struct NamedTheme {
    const char* name;
    unsigned char r, g, b;
};
constexpr NamedTheme THEMES[] = {
    {"green", 0x00, 0xFF, 0x00}, {"amber", 0xFF, 0xB0, 0x00},  {"blue", 0x30, 0x90, 0xFF},
    {"red", 0xFF, 0x28, 0x20},   {"white", 0xD8, 0xD8, 0xD8},  {"pink", 0xFF, 0x50, 0xC8},
    {"cyan", 0x00, 0xE8, 0xFF},  {"purple", 0xA8, 0x50, 0xFF},
};

// A component of index `index` on a theme's ramp, 0 .. 255.
int ramp_component(int color, int index) {
    if (index <= THEME_COLOR_INDEX)
        return color * index / THEME_COLOR_INDEX;
    const int toward_white =
        (index - THEME_COLOR_INDEX) * WHITE_SHARE_256 / (TOP_INDEX - THEME_COLOR_INDEX);
    return color + (255 - color) * toward_white / 256;
}

bool hex_digit(char c, int& value) {
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else
        return false;
    return true;
}

// "#RRGGBB", six hexadecimal digits.
bool parse_hex_color(const std::string& text, ColorTheme& theme) {
    constexpr std::size_t HEX_COLOR_LENGTH = 7;
    if (text.size() != HEX_COLOR_LENGTH || text[0] != '#')
        return false;
    unsigned char components[3];
    for (int i = 0; i < 3; ++i) {
        int high = 0, low = 0;
        if (!hex_digit(text[1 + 2 * i], high) || !hex_digit(text[2 + 2 * i], low))
            return false;
        components[i] = static_cast<unsigned char>(high * 16 + low);
    }
    theme.r = components[0];
    theme.g = components[1];
    theme.b = components[2];
    return true;
}

}  // namespace

void make_green_palette(PALETTE palette) {
    make_palette(FrameLook{}, palette);
}

void make_palette(const FrameLook& look, PALETTE palette) {
    const ColorTheme& theme = look.theme;
    for (int index = 0; index < PAL_SIZE; ++index) {
        int rgb[3] = {theme.r, theme.g, theme.b};
        for (int& component : rgb) {
            // The demo's ramp: the colour times index / 255, which for its
            // full green is exactly make_green_palette's index >> 2.
            component = theme.white_heads ? ramp_component(component, index)
                                          : component * index / TOP_INDEX;
        }
        palette[index].r = static_cast<unsigned char>(rgb[0] >> INDEX_TO_COMPONENT_SHIFT);
        palette[index].g = static_cast<unsigned char>(rgb[1] >> INDEX_TO_COMPONENT_SHIFT);
        palette[index].b = static_cast<unsigned char>(rgb[2] >> INDEX_TO_COMPONENT_SHIFT);
        palette[index].filler = 0;
    }
}

const std::vector<std::string>& color_theme_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const NamedTheme& theme : THEMES)
            list.emplace_back(theme.name);
        return list;
    }();
    return names;
}

bool parse_color_theme(const std::string& name, ColorTheme& theme, std::string& error) {
    ColorTheme chosen;
    chosen.white_heads = true;
    const auto* named = std::find_if(std::begin(THEMES), std::end(THEMES),
                                     [&](const NamedTheme& t) { return name == t.name; });
    if (named != std::end(THEMES)) {
        chosen.r = named->r;
        chosen.g = named->g;
        chosen.b = named->b;
    } else if (!parse_hex_color(name, chosen)) {
        error = "a colour (";
        for (const NamedTheme& t : THEMES)
            error += std::string(t.name) + ", ";
        error += "#RRGGBB)";
        return false;
    }
    theme = chosen;
    return true;
}
