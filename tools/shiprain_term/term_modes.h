// What the terminal front end can be asked for besides the look: which
// characters show the glyph codes and how colours are sent. No graphics
// library here: the ncurses side includes it (the two libraries' headers
// clash over names such as hline).
#pragma once

#include <array>

// The character each glyph code (0 .. 255) shows as.
using GlyphCharacters = std::array<char32_t, 256>;

// How colours are sent: as the terminal says it can (automatic), or forced.
enum class ColorMode { automatic, truecolor, xterm256, eight };
