// The character a terminal cell shows for a glyph code. The window draws
// a code with the library's 8 x 8 font, handing it over as a one-byte text
// in the library's default UTF-8; what the font then draws is:
//   0, 128                  nothing (an empty text): the cell stays black
//   32 .. 126               the ASCII character itself
//   1 .. 31, 129 .. 159,
//   192 .. 255              '^', the font's substitute for what it lacks
//   160 .. 191              a lone byte read as its low six bits: the ASCII
//                           character 32 .. 63 (' ', '!' .. '?')
//   127                     the font's house, which no ASCII character is
// The ascii set shows each code as that character (the house as '#');
// the katakana set keeps the blank cells and the digits and shows every
// other code the window draws visibly as one of the 56 half-width katakana
// U+FF66 .. U+FF9D, chosen by the code.
#pragma once

#include "term_modes.h"

// The ASCII character the window draws for `code`, '#' for the house, ' '
// for a cell it leaves black.
char window_character(unsigned char code);

// The katakana set's character for `code` (a Unicode code point): ' ' for
// a cell the window leaves black or draws as a space, the digit for a digit,
// a half-width katakana for any other.
wchar_t katakana_character(unsigned char code);

constexpr wchar_t FIRST_HALF_WIDTH_KATAKANA = 0xFF66;
constexpr int HALF_WIDTH_KATAKANA = 56;  // U+FF66 .. U+FF9D

// Every code as window_character shows it: the characters of the demo's
// glyph pass drawn with the library's font.
GlyphCharacters font_characters();
