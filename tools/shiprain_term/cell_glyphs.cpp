// The glyph codes as characters: the window's font's reading of a one-byte
// text, written out as rules (the tests hold them against the font).
#include "cell_glyphs.h"

#include <cstddef>

namespace {

constexpr unsigned char FIRST_PRINTABLE = 32;
constexpr unsigned char LAST_PRINTABLE = 126;
constexpr unsigned char HOUSE = 127;
constexpr unsigned char FIRST_LEAD_BYTE = 0xC0;
constexpr unsigned char LOW_SIX_BITS = 0x3F;
constexpr char SUBSTITUTE = '^';
constexpr char HOUSE_SHOWN_AS = '#';

}  // namespace

char window_character(unsigned char code) {
    // A lone byte 0x80 .. 0xBF decodes to its low six bits; a lone lead
    // byte to nothing the font has.
    if (code >= FIRST_LEAD_BYTE)
        return SUBSTITUTE;
    if (code > HOUSE)
        code &= LOW_SIX_BITS;
    if (code == 0)
        return ' ';
    if (code == HOUSE)
        return HOUSE_SHOWN_AS;
    if (code < FIRST_PRINTABLE || code > LAST_PRINTABLE)
        return SUBSTITUTE;
    return static_cast<char>(code);
}

wchar_t katakana_character(unsigned char code) {
    const char shown = window_character(code);
    if (shown == ' ' || (shown >= '0' && shown <= '9'))
        return static_cast<wchar_t>(shown);
    return FIRST_HALF_WIDTH_KATAKANA + code % HALF_WIDTH_KATAKANA;
}

GlyphCharacters font_characters() {
    GlyphCharacters characters{};
    for (std::size_t code = 0; code < characters.size(); ++code)
        characters[code] =
            static_cast<unsigned char>(window_character(static_cast<unsigned char>(code)));
    return characters;
}
