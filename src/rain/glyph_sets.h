// The front ends' glyph sets: which characters their rain is made of, the
// 8 x 8 bitmap the picture draws for each, and the character a terminal
// shows for it. A glyph is known by its code, its place in the set; the
// rain keeps codes, the outputs look them up here.
#pragma once

#include <allegro.h>

#include <string>
#include <vector>

// A glyph's bitmap: eight rows, bit 7 the leftmost pixel.
constexpr int GLYPH_ROWS = 8;
struct GlyphBitmap {
    unsigned char rows[GLYPH_ROWS];
};

// The most glyphs a set holds: a cell keeps its glyph in one byte.
constexpr int MAX_SET_GLYPHS = 256;

struct GlyphTable {
    std::string name;  // as --glyphs takes it
    // Parallel lists, one entry per code.
    std::vector<char32_t> code_points;  // the character a terminal shows
    std::vector<GlyphBitmap> bitmaps;   // what the picture draws
    int size() const { return static_cast<int>(code_points.size()); }
};

// The named sets, in the order a key cycles through them; the first is
// the default.
const std::vector<std::string>& glyph_set_names();

// The user's own characters are named "text:" and the text (UTF-8).
constexpr const char* TEXT_SET_PREFIX = "text:";

// Whether `name` names a set (a named one, or "text:" with characters that
// have a glyph); otherwise `error` says what would do ("a glyph set
// (katakana, ...)", "characters with a glyph (... U+1F600 has none)").
// Needs no graphics library.
bool check_glyph_set_name(const std::string& name, std::string& error);

// The set `name` names (checked before), made once and kept for the
// process's life. The ASCII glyphs are drawn with the library's font, so
// the library must have started.
const GlyphTable* glyph_set_named(const std::string& name);

// The character a terminal shows for glyph `code` of `set` (a half-width
// katakana, one cell wide, for the katakana sets).
char32_t glyph_code_point(const GlyphTable& set, int code);

// Draws glyph `code` of `set` opaque at cell (`cell_x`, `cell_y`) of the
// 8-bit `frame`: strokes in `shade`, the rest of the 8 x 8 cell black.
void draw_set_glyph(BITMAP* frame, const GlyphTable& set, int code, int cell_x, int cell_y,
                    int shade);
