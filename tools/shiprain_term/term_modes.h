// What the terminal front end can be asked for besides the look: which
// characters show the glyphs and how colours are sent. No graphics
// library here: the ncurses side includes it (the two libraries' headers
// clash over names such as hline).
#pragma once

// Which characters show the glyph codes: the window's own (ASCII, any
// terminal) or half-width katakana (a UTF-8 terminal).
enum class GlyphSet { ascii, katakana };

// How colours are sent: as the terminal says it can (automatic), or forced.
enum class ColorMode { automatic, truecolor, xterm256, eight };
