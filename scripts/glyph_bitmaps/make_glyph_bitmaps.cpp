// Draws 8 x 8 one-bit bitmaps of characters from a TrueType font through
// FreeType and prints them as a C++ table (src/rain/glyph_bitmaps.inc).
// Run by scripts/make-glyph-bitmaps.sh; not part of the build.
//
//   make_glyph_bitmaps FONT.ttf FIRST-LAST...
//
// Each glyph is rendered monochrome at 8 pixels, placed on the 8 x 8 grid
// by the font's ascender (so every glyph shares one baseline) and its own
// left bearing, and written as eight rows, bit 7 the leftmost pixel.
// A character the font lacks, or one with no stroke, is left out.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int GLYPH_SIDE_PX = 8;

bool render(FT_Face face, unsigned long code_point, unsigned char (&rows)[GLYPH_SIDE_PX]) {
    const FT_UInt index = FT_Get_Char_Index(face, code_point);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return false;
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    bool any = false;
    for (int y = 0; y < GLYPH_SIDE_PX; ++y)
        rows[y] = 0;
    for (unsigned int y = 0; y < bitmap.rows; ++y) {
        const int row = ascender - slot->bitmap_top + static_cast<int>(y);
        if (row < 0 || row >= GLYPH_SIDE_PX)
            continue;
        for (unsigned int x = 0; x < bitmap.width; ++x) {
            const int column = slot->bitmap_left + static_cast<int>(x);
            if (column < 0 || column >= GLYPH_SIDE_PX)
                continue;
            const unsigned char byte = bitmap.buffer[y * bitmap.pitch + x / 8];
            if ((byte >> (7 - x % 8)) & 1) {
                rows[row] |= static_cast<unsigned char>(0x80 >> column);
                any = true;
            }
        }
    }
    return any;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_glyph_bitmaps FONT.ttf FIRST-LAST...\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, GLYPH_SIDE_PX) != 0) {
        std::fprintf(stderr, "make_glyph_bitmaps: cannot read %s at 8 pixels\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string range = argv[i];
        const std::size_t dash = range.find('-');
        const unsigned long first = std::strtoul(range.substr(0, dash).c_str(), nullptr, 16);
        const unsigned long last =
            dash == std::string::npos ? first : std::strtoul(range.c_str() + dash + 1, nullptr, 16);
        for (unsigned long code_point = first; code_point <= last; ++code_point) {
            unsigned char rows[GLYPH_SIDE_PX];
            if (!render(face, code_point, rows))
                continue;
            std::printf("    {0x%04lX, {", code_point);
            for (int y = 0; y < GLYPH_SIDE_PX; ++y)
                std::printf("0x%02X%s", rows[y], y + 1 < GLYPH_SIDE_PX ? ", " : "");
            std::printf("}},\n");
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
