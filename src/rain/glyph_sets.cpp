// The glyph sets: their characters, their bitmaps and the one-bit blit
// that draws them. Katakana and the other scripts come from the Misaki
// table (glyph_bitmaps.inc, made by scripts/make-glyph-bitmaps.sh); ASCII
// from the library's own font, drawn once into a bitmap and read back.
#include "rain/glyph_sets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "util/cell_grid.h"
#include <cstdio>

namespace {

struct TableGlyph {
    char32_t code_point;
    GlyphBitmap bitmap;
};

constexpr TableGlyph GLYPH_TABLE[] = {
#include "rain/glyph_bitmaps.inc"
};

// Half-width katakana U+FF66..U+FF9D, each a terminal cell wide, and the
// full-width form the table draws for each (their compatibility mapping).
constexpr char32_t FIRST_HALF_WIDTH_KATAKANA = 0xFF66;
constexpr char32_t FULL_WIDTH_KATAKANA[] = {
    0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2,
    0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9,
    0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6,
    0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3};
constexpr int HALF_WIDTH_KATAKANA = sizeof FULL_WIDTH_KATAKANA / sizeof FULL_WIDTH_KATAKANA[0];
// The digits' full-width forms: ASCII '0' + n is U+FF10 + n.
constexpr char32_t FULL_WIDTH_OFFSET = 0xFF10 - U'0';

// The font's printable ASCII: '!' to '~'. The space draws no stroke, and
// every other code the font draws as its substitute glyph.
constexpr char32_t FIRST_PRINTABLE = U'!';
constexpr char32_t LAST_PRINTABLE = U'~';

constexpr const char* KATAKANA = "katakana";
constexpr const char* MIRRORED_KATAKANA = "katakana-mirrored";
constexpr const char* ASCII = "ascii";
constexpr const char* DIGITS = "digits";
constexpr const char* BINARY = "binary";

const TableGlyph* table_glyph(char32_t code_point) {
    const auto* end = std::end(GLYPH_TABLE);
    const auto* found = std::lower_bound(
        std::begin(GLYPH_TABLE), end, code_point,
        [](const TableGlyph& glyph, char32_t wanted) { return glyph.code_point < wanted; });
    return found != end && found->code_point == code_point ? found : nullptr;
}

bool is_half_width_katakana(char32_t c) {
    return c >= FIRST_HALF_WIDTH_KATAKANA && c < FIRST_HALF_WIDTH_KATAKANA + HALF_WIDTH_KATAKANA;
}

bool is_printable_ascii(char32_t c) {
    return c >= FIRST_PRINTABLE && c <= LAST_PRINTABLE;
}

// Whether a glyph can be drawn for `c`: printable ASCII, a half-width
// katakana or a character of the table.
bool has_glyph(char32_t c) {
    return is_printable_ascii(c) || is_half_width_katakana(c) || table_glyph(c) != nullptr;
}

// The library's font glyph of `c`, drawn into an 8 x 8 bitmap and read back.
GlyphBitmap font_bitmap(char32_t c) {
    BITMAP* cell = create_bitmap_ex(8, CELL_SIZE, CELL_SIZE);
    clear_bitmap(cell);
    const char text[2] = {static_cast<char>(c), '\0'};
    textout_ex(cell, font, text, 0, 0, 1, 0);
    GlyphBitmap bitmap{};
    for (int y = 0; y < GLYPH_ROWS; ++y) {
        for (int x = 0; x < CELL_SIZE; ++x) {
            if (cell->line[y][x] != 0)
                bitmap.rows[y] |= static_cast<unsigned char>(0x80 >> x);
        }
    }
    destroy_bitmap(cell);
    return bitmap;
}

GlyphBitmap bitmap_for(char32_t c) {
    if (is_printable_ascii(c))
        return font_bitmap(c);
    if (is_half_width_katakana(c))
        c = FULL_WIDTH_KATAKANA[c - FIRST_HALF_WIDTH_KATAKANA];
    const TableGlyph* glyph = table_glyph(c);
    return glyph != nullptr ? glyph->bitmap : GlyphBitmap{};
}

GlyphBitmap mirrored(const GlyphBitmap& bitmap) {
    GlyphBitmap out{};
    for (int y = 0; y < GLYPH_ROWS; ++y) {
        for (int x = 0; x < CELL_SIZE; ++x) {
            if ((bitmap.rows[y] >> x) & 1)
                out.rows[y] |= static_cast<unsigned char>(0x80 >> x);
        }
    }
    return out;
}

// Decodes strict UTF-8 (no overlong forms, no surrogates); false on any
// byte sequence that is not.
bool decode_utf8(const std::string& text, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80                   ? 1
                     : lead >= 0xC2 && lead < 0xE0 ? 2
                     : lead >= 0xE0 && lead < 0xF0 ? 3
                     : lead >= 0xF0 && lead < 0xF5 ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size())
            return false;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < SMALLEST[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += length;
    }
    return true;
}

std::string code_point_text(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The characters of the user's text, each once, in the order first given.
bool text_characters(const std::string& text, std::u32string& characters, std::string& error) {
    std::u32string decoded;
    if (!decode_utf8(text, decoded)) {
        error = "characters in UTF-8";
        return false;
    }
    characters.clear();
    for (char32_t c : decoded) {
        if (!has_glyph(c)) {
            error = "characters with a glyph (printable ASCII, kana, Greek, Cyrillic; " +
                    code_point_text(c) + " has none)";
            return false;
        }
        if (characters.find(c) == std::u32string::npos)
            characters.push_back(c);
    }
    if (characters.empty()) {
        error = "at least one character after '" + std::string(TEXT_SET_PREFIX) + "'";
        return false;
    }
    if (characters.size() > static_cast<std::size_t>(MAX_SET_GLYPHS)) {
        error = "at most " + std::to_string(MAX_SET_GLYPHS) + " different characters";
        return false;
    }
    return true;
}

std::u32string named_set_characters(const std::string& name) {
    std::u32string characters;
    if (name == KATAKANA || name == MIRRORED_KATAKANA) {
        for (int i = 0; i < HALF_WIDTH_KATAKANA; ++i)
            characters.push_back(FIRST_HALF_WIDTH_KATAKANA + i);
        characters += U"0123456789";
    } else if (name == ASCII) {
        for (char32_t c = FIRST_PRINTABLE; c <= LAST_PRINTABLE; ++c)
            characters.push_back(c);
    } else if (name == DIGITS) {
        characters = U"0123456789";
    } else if (name == BINARY) {
        characters = U"01";
    }
    return characters;
}

std::unique_ptr<GlyphTable> make_set(const std::string& name) {
    auto set = std::make_unique<GlyphTable>();
    set->name = name;
    std::u32string characters;
    const bool katakana = name == KATAKANA || name == MIRRORED_KATAKANA;
    if (name.rfind(TEXT_SET_PREFIX, 0) == 0) {
        std::string error;
        text_characters(name.substr(std::strlen(TEXT_SET_PREFIX)), characters, error);
    } else {
        characters = named_set_characters(name);
    }
    for (char32_t c : characters) {
        set->code_points.push_back(c);
        // The katakana sets' digits are Misaki's, like their katakana:
        // the library's font draws its digits smaller and thinner.
        GlyphBitmap bitmap =
            katakana && c >= U'0' && c <= U'9' ? bitmap_for(c + FULL_WIDTH_OFFSET) : bitmap_for(c);
        set->bitmaps.push_back(name == MIRRORED_KATAKANA ? mirrored(bitmap) : bitmap);
    }
    return set;
}

// Each byte of a glyph row spread to eight bytes, 0xFF where the bit is set.
struct RowMasks {
    std::uint64_t masks[256];
    RowMasks() {
        for (int bits = 0; bits < 256; ++bits) {
            std::uint64_t mask = 0;
            unsigned char bytes[8];
            for (int x = 0; x < 8; ++x)
                bytes[x] = (bits & (0x80 >> x)) != 0 ? 0xFF : 0x00;
            std::memcpy(&mask, bytes, sizeof mask);
            masks[bits] = mask;
        }
    }
};
const RowMasks ROW_MASKS;

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;

}  // namespace

const std::vector<std::string>& glyph_set_names() {
    static const std::vector<std::string> names = {KATAKANA, MIRRORED_KATAKANA, ASCII, DIGITS,
                                                   BINARY};
    return names;
}

bool check_glyph_set_name(const std::string& name, std::string& error) {
    if (name.rfind(TEXT_SET_PREFIX, 0) == 0) {
        std::u32string characters;
        return text_characters(name.substr(std::strlen(TEXT_SET_PREFIX)), characters, error);
    }
    const auto& names = glyph_set_names();
    if (std::find(names.begin(), names.end(), name) != names.end())
        return true;
    error = "a glyph set (";
    for (const std::string& known : names)
        error += known + ", ";
    error += std::string(TEXT_SET_PREFIX) + "CHARACTERS)";
    return false;
}

const GlyphTable* glyph_set_named(const std::string& name) {
    static std::map<std::string, std::unique_ptr<GlyphTable>> made;
    std::unique_ptr<GlyphTable>& set = made[name];
    if (set == nullptr)
        set = make_set(name);
    return set.get();
}

char32_t glyph_code_point(const GlyphTable& set, int code) {
    return set.code_points[static_cast<std::size_t>(code)];
}

void draw_set_glyph(BITMAP* frame, const GlyphTable& set, int code, int cell_x, int cell_y,
                    int shade) {
    const GlyphBitmap& bitmap = set.bitmaps[static_cast<std::size_t>(code)];
    const std::uint64_t ink = EVERY_BYTE * static_cast<unsigned char>(shade);
    const int x = cell_x * CELL_SIZE;
    const int y = cell_y * CELL_SIZE;
    for (int row = 0; row < GLYPH_ROWS; ++row) {
        const std::uint64_t pixels = ROW_MASKS.masks[bitmap.rows[row]] & ink;
        std::memcpy(frame->line[y + row] + x, &pixels, sizeof pixels);
    }
}
