// The generator, the rain field and the glyph layer, on real 8-bit memory
// bitmaps and the library's own font. Expected values are worked out by hand
// from the rules (or, for longer generator chains, with a calculator from
// state * 214013 + 2531011 mod 2^32, bits 16..30), never read off this code.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rain/rain.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

// Taken during static initialisation, before any test has drawn a number.
const std::uint32_t seed_at_start = random_seed;

// ---------------------------------------------------------------------------
// The generator

TEST(Random, StartsFromSeedOne) {
    EXPECT_EQ(seed_at_start, 1u);
}

struct SequenceCase {
    std::uint32_t seed;
    std::vector<int> values;
    std::uint32_t state_after;  // 0 when not checked
};

// 0 -> 0 * a + c = 2531011, >> 16 = 38. 38 -> 38 * 214013 + 2531011 =
// 10663505, >> 16 = 162. 0xFFFFFFFF is -1: -214013 + 2531011 = 2316998,
// >> 16 = 35 (the product wraps). 0x7FFFFFFF: 214013 is odd, so the product
// is 2^31 - 214013 and the state 2^31 + 2316998; bit 31 is masked off, 35.
const SequenceCase sequence_cases[] = {
    {1, {41, 18467, 6334, 26500, 19169}, 0},
    {0, {38}, 2531011u},
    {38, {162}, 10663505u},
    {0xFFFFFFFFu, {35}, 2316998u},
    {0x7FFFFFFFu, {35}, 2149800646u},
};

TEST(Random, KnownSequences) {
    for (const SequenceCase& c : sequence_cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        seed_random(c.seed);
        std::vector<int> values;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            values.push_back(next_random());
        EXPECT_EQ(values, c.values);
        if (c.state_after != 0) {
            EXPECT_EQ(random_seed, c.state_after);
        }
    }
}

// ---------------------------------------------------------------------------
// The rain field

using Column = std::vector<int>;  // top row first

Column column_of(const BITMAP* bitmap, int x) {
    Column column;
    for (int y = 0; y < bitmap->h; ++y)
        column.push_back(pixel_at(bitmap, x, y));
    return column;
}

void set_column(BITMAP* bitmap, int x, const Column& column) {
    for (int y = 0; y < bitmap->h; ++y)
        bitmap->line[y][x] = static_cast<unsigned char>(column[y]);
}

// From seed 1 the first draw is 41 and the second 18467: in a field two
// cells wide the spark lands in column 41 mod 2 = 1 with 18467 mod 128 + 127
// = 35 + 127 = 162, leaving column 0 to the case under test.
constexpr std::uint32_t SPARK_IN_COLUMN_ONE_SEED = 1;
constexpr int FIRST_SPARK = 162;

// The spark column after one update from all 0: the spark (v) moves to row 1
// leaving v - 1, which the top-row fade lowers to v - 2. One row high, the
// spark only fades.
Column fresh_spark_column(int height) {
    Column column(height, 0);
    if (height == 1) {
        column[0] = FIRST_SPARK - 1;
    } else {
        column[0] = FIRST_SPARK - 2;
        column[1] = FIRST_SPARK;
    }
    return column;
}

struct FallCase {
    const char* name;
    Column before, after;
};

// Worked bottom-up by hand. 0,10,0: row 2 takes 10 and row 1 keeps 9, then
// row 1 (9 against 0 above) fades to 8. 10,10,0: row 2 takes 10, row 1 keeps
// 9; row 1 then takes 10 from row 0, which keeps 9 and fades to 8.
// 201,200: row 1 takes 201, row 0 keeps 200 and fades to 199.
const FallCase fall_cases[] = {
    {"bottom cell only fades", {5, 10}, {4, 9}},
    {"dry column stays dry", {0, 0}, {0, 0}},
    {"drop hands itself down", {0, 10, 0}, {0, 8, 10}},
    {"change below is seen above", {10, 10, 0}, {8, 10, 10}},
    {"four cells", {5, 10, 10, 0}, {4, 8, 10, 10}},
    {"two-cell column", {201, 200}, {199, 201}},
    {"one row only fades", {5}, {4}},
    {"one dry row", {0}, {0}},
};

TEST(RainFall, ColumnsStepOnceBottomUp) {
    for (const FallCase& c : fall_cases) {
        SCOPED_TRACE(c.name);
        const int height = static_cast<int>(c.before.size());
        BitmapPtr field = make_bitmap(2, height, 0);
        BitmapPtr view = make_bitmap(2, height, 0);
        set_column(field.get(), 0, c.before);
        seed_random(SPARK_IN_COLUMN_ONE_SEED);
        update_rain(field.get(), view.get());
        EXPECT_EQ(column_of(field.get(), 0), c.after);
        EXPECT_EQ(column_of(field.get(), 1), fresh_spark_column(height));
    }
}

TEST(RainFall, TenCellColumnFromTwoHundred) {
    constexpr int HEIGHT = 10;
    constexpr int V = 200;
    BitmapPtr field = make_bitmap(2, HEIGHT, 0);
    BitmapPtr view = make_bitmap(2, HEIGHT, 0);
    field->line[0][0] = V;
    // After k updates (k = 1 .. 9) the head V sits in row k, the cell it left
    // reads V - 2 and each row further up one less: row j < k holds
    // V - 2 - (k - 1 - j). Below the head the column is dry.
    Column previous;
    for (int k = 1; k <= HEIGHT - 1; ++k) {
        seed_random(SPARK_IN_COLUMN_ONE_SEED);
        update_rain(field.get(), view.get());
        Column expected(HEIGHT, 0);
        expected[k] = V;
        for (int j = 0; j < k; ++j)
            expected[j] = V - 2 - (k - 1 - j);
        previous = column_of(field.get(), 0);
        ASSERT_EQ(previous, expected) << "after " << k << " updates";
    }
    EXPECT_EQ(previous[HEIGHT - 2], 198);
    EXPECT_EQ(previous[0], 190);
    // At the bottom the head stays and, like every cell above it, fades.
    seed_random(SPARK_IN_COLUMN_ONE_SEED);
    update_rain(field.get(), view.get());
    Column expected = previous;
    for (int& value : expected)
        --value;
    EXPECT_EQ(column_of(field.get(), 0), expected);
    EXPECT_EQ(expected[HEIGHT - 1], 199);
}

TEST(RainSpark, OverwritesTheTopCellAndUsesTwoDraws) {
    // 41 mod 7 = 6. Row 0 of column 6 holds 250, brighter than the spark:
    // the spark replaces it all the same.
    BitmapPtr field = make_bitmap(7, 3, 0);
    BitmapPtr view = make_bitmap(7, 3, 0);
    field->line[0][6] = 250;
    seed_random(1);
    update_rain(field.get(), view.get());
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(column_of(field.get(), x), Column(3, 0)) << x;
    EXPECT_EQ(column_of(field.get(), 6), fresh_spark_column(3));
    // Exactly two draws taken: the next is the third of seed 1's sequence.
    EXPECT_EQ(next_random(), 6334);
}

struct MaskCase {
    int rain;  // after the update
    int view;
    int masked;
};

// (rain * view) >> 8 by hand: 254 * 255 = 64770 -> 253; 128 * 128 = 16384
// -> 64; 1 * 128 = 128 -> 0; 2 * 128 = 256 -> 1; 200 * 0 = 0.
const MaskCase mask_cases[] = {
    {254, 255, 253}, {128, 128, 64}, {1, 128, 0}, {2, 128, 1}, {0, 200, 0}, {200, 0, 0},
};

TEST(RainMask, ScalesTheViewByTheRain) {
    for (const MaskCase& c : mask_cases) {
        SCOPED_TRACE(std::to_string(c.rain) + " x " + std::to_string(c.view));
        // One row high, so column 0 only fades: start it one brighter.
        BitmapPtr field = make_bitmap(2, 1, 0);
        BitmapPtr view = make_bitmap(2, 1, 128);
        field->line[0][0] = static_cast<unsigned char>(c.rain == 0 ? 0 : c.rain + 1);
        view->line[0][0] = static_cast<unsigned char>(c.view);
        seed_random(SPARK_IN_COLUMN_ONE_SEED);
        update_rain(field.get(), view.get());
        EXPECT_EQ(pixel_at(field.get(), 0, 0), c.rain);
        EXPECT_EQ(pixel_at(view.get(), 0, 0), c.masked);
        // The spark column: 162 fades to 161, and 161 * 128 = 20608 -> 80.
        EXPECT_EQ(pixel_at(view.get(), 1, 0), 80);
    }
}

TEST(RainField, FirstFrameOfEightyBySixty) {
    BitmapPtr field = make_bitmap(80, 60, 0);
    BitmapPtr view = make_bitmap(80, 60, 128);
    seed_random(1);
    update_rain(field.get(), view.get());
    // Spark 162 in column 41: rain 160 over 162. Over the background 128
    // they show at half: 80 and 81. Every other cell is dry and masked to 0.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            int rain = 0, shade = 0;
            if (x == 41 && y == 0)
                rain = 160, shade = 80;
            if (x == 41 && y == 1)
                rain = 162, shade = 81;
            ASSERT_EQ(pixel_at(field.get(), x, y), rain) << x << "," << y;
            ASSERT_EQ(pixel_at(view.get(), x, y), shade) << x << "," << y;
        }
    }
}

// A denser rain drops its sparks one after another, two draws each. From
// seed 1 (41, 18467, 6334, 26500, 19169, 15724, 11478): column 41 gets
// 18467 mod 128 + 127 = 162, column 6334 mod 80 = 14 gets 4 + 127 = 131,
// column 19169 mod 80 = 49 gets 108 + 127 = 235; each falls one row in the
// same update and leaves two less above it.
TEST(RainField, SeveralSparksAFrame) {
    BitmapPtr field = make_bitmap(80, 60, 0);
    BitmapPtr view = make_bitmap(80, 60, 128);
    seed_random(1);
    update_rain(field.get(), view.get(), 3);
    const int sparks[][2] = {{41, 162}, {14, 131}, {49, 235}};
    int lit = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x)
            lit += pixel_at(field.get(), x, y) != 0;
    }
    EXPECT_EQ(lit, 6);
    for (const auto& spark : sparks) {
        EXPECT_EQ(pixel_at(field.get(), spark[0], 1), spark[1]) << spark[0];
        EXPECT_EQ(pixel_at(field.get(), spark[0], 0), spark[1] - 2) << spark[0];
    }
    EXPECT_EQ(next_random(), 11478) << "six draws taken";
}

TEST(RainField, ZeroSizeFieldDrawsAndWritesNothing) {
    const int sizes[][2] = {{0, 3}, {3, 0}, {0, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        BitmapPtr field = make_bitmap(size[0], size[1], 0);
        BitmapPtr view = make_bitmap(size[0], size[1], 128);
        ASSERT_TRUE(field && view);
        seed_random(12345);
        update_rain(field.get(), view.get());
        EXPECT_EQ(random_seed, 12345u);
    }
}

// ---------------------------------------------------------------------------
// The glyph layer

constexpr int SENTINEL = 7;  // a back-buffer index no glyph in these tests uses
constexpr int CELL = 8;

struct LitCell {
    int x, y, color;
};

struct GlyphCase {
    const char* name;
    int width, height;         // of the view, in cells
    std::uint32_t seed;        // the tick count the pass starts from
    std::vector<LitCell> lit;  // in row-major order
    std::vector<int> codes;    // expected code per lit cell
};

// Tick 0: the pass draws 38, reseeds with it and draws 162 (0xA2); the next
// lit cell reseeds with 22942 and gets 9421 mod 256 = 205. Tick -1 is seed
// 0xFFFFFFFF: 35, then 35 * 214013 + 2531011 = 10021466 -> 152. Tick 393:
// 1321, then 4352 mod 256 = 0, then 119. Tick 261: 890, then 2944 mod 256 =
// 128, then 226.
const GlyphCase glyph_cases[] = {
    {"last cell of 80 x 60 at (632, 472)", 80, 60, 0, {{79, 59, 200}}, {162}},
    {"unlit cells draw no number", 3, 1, 0, {{2, 0, 90}}, {162}},
    {"rows outer, columns inner", 2, 2, 0, {{1, 0, 50}, {0, 1, 60}}, {162, 205}},
    {"negative tick", 2, 1, 0xFFFFFFFFu, {{1, 0, 255}}, {152}},
    {"code 0 still uses its numbers", 2, 1, 393, {{0, 0, 40}, {1, 0, 41}}, {0, 119}},
    {"code 128 is empty too", 2, 1, 261, {{0, 0, 40}, {1, 0, 41}}, {128, 226}},
};

TEST(Glyphs, CodesPlacesAndColours) {
    for (const GlyphCase& c : glyph_cases) {
        SCOPED_TRACE(c.name);
        BitmapPtr view = make_bitmap(c.width, c.height, 0);
        for (const LitCell& cell : c.lit) {
            view->line[cell.y][cell.x] = static_cast<unsigned char>(cell.color);
        }
        BitmapPtr back = make_bitmap(c.width * CELL, c.height * CELL, SENTINEL);
        draw_glyphs(view.get(), back.get(), c.seed);

        // The library draws each expected code opaquely at 8x, 8y.
        BitmapPtr expected = make_bitmap(c.width * CELL, c.height * CELL, SENTINEL);
        for (std::size_t i = 0; i < c.lit.size(); ++i) {
            const char text[2] = {static_cast<char>(c.codes[i]), '\0'};
            textout_ex(expected.get(), font, text, c.lit[i].x * CELL, c.lit[i].y * CELL,
                       c.lit[i].color, 0);
        }
        int differing = 0;
        for (int y = 0; y < back->h; ++y) {
            for (int x = 0; x < back->w; ++x) {
                if (pixel_at(back.get(), x, y) != pixel_at(expected.get(), x, y))
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(static_cast<unsigned char>(glyph_text[0]), c.codes.back());
        EXPECT_EQ(glyph_text[1], '\0');
    }
}

TEST(Glyphs, FirstFrameShowsTwoGlyphsInColumnFortyOne) {
    BitmapPtr field = make_bitmap(80, 60, 0);
    BitmapPtr view = make_bitmap(80, 60, 128);
    BitmapPtr back = make_bitmap(640, 480, 0);
    seed_random(1);
    update_rain(field.get(), view.get());
    draw_glyphs(view.get(), back.get(), 0);
    // Only the cells at (328, 0) and (328, 8) may hold anything but 0, and
    // only their own index (80 and 81); both codes at tick 0 (162 and 205)
    // have strokes, so each index shows.
    int shown_80 = 0, shown_81 = 0, stray = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int p = pixel_at(back.get(), x, y);
            if (p == 0)
                continue;
            const bool in_column = x >= 328 && x < 336;
            if (in_column && y < 8 && p == 80) {
                ++shown_80;
            } else if (in_column && y >= 8 && y < 16 && p == 81) {
                ++shown_81;
            } else {
                ++stray;
            }
        }
    }
    EXPECT_EQ(stray, 0);
    EXPECT_GT(shown_80, 0);
    EXPECT_GT(shown_81, 0);
}

TEST(Glyphs, EveryLitCellPaintsOnlyItsOwnCell) {
    // Six lit cells over a back buffer with 5 spare pixels right and below,
    // like a 29 x 21 screen. At tick 0 the codes are 162, 205, 154, 136, 18,
    // 57: none is 0 or 128, so every cell is painted, opaque, in 0 and its
    // own index; the spare pixels are never touched.
    const int colors[2][3] = {{1, 127, 128}, {200, 254, 255}};
    BitmapPtr view = make_bitmap(3, 2, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            view->line[y][x] = static_cast<unsigned char>(colors[y][x]);
    }
    BitmapPtr back = make_bitmap(3 * CELL + 5, 2 * CELL + 5, SENTINEL);
    draw_glyphs(view.get(), back.get(), 0);
    for (int y = 0; y < back->h; ++y) {
        for (int x = 0; x < back->w; ++x) {
            const int p = pixel_at(back.get(), x, y);
            if (x >= 3 * CELL || y >= 2 * CELL) {
                ASSERT_EQ(p, SENTINEL) << x << "," << y;
            } else {
                const int color = colors[y / CELL][x / CELL];
                ASSERT_TRUE(p == 0 || p == color) << x << "," << y << ": " << p;
            }
        }
    }
}

int pixels_other_than(const BITMAP* bitmap, int value) {
    int other = 0;
    for (int y = 0; y < bitmap->h; ++y) {
        for (int x = 0; x < bitmap->w; ++x)
            other += pixel_at(bitmap, x, y) != value;
    }
    return other;
}

TEST(Glyphs, DarkViewDrawsNothingAndLeavesTheSeed) {
    for (const std::uint32_t seed : {12345u, 0xFFFFFFFBu}) {
        SCOPED_TRACE(seed);
        BitmapPtr view = make_bitmap(5, 4, 0);
        BitmapPtr back = make_bitmap(40, 32, SENTINEL);
        draw_glyphs(view.get(), back.get(), seed);
        EXPECT_EQ(random_seed, seed);
        EXPECT_EQ(pixels_other_than(back.get(), SENTINEL), 0);
    }
}

TEST(Glyphs, ZeroSizeViewDrawsNothing) {
    const int sizes[][2] = {{0, 3}, {3, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        BitmapPtr view = make_bitmap(size[0], size[1], 0);
        BitmapPtr back = make_bitmap(24, 24, SENTINEL);
        ASSERT_TRUE(view);
        draw_glyphs(view.get(), back.get(), 77);
        EXPECT_EQ(random_seed, 77u);
        EXPECT_EQ(pixels_other_than(back.get(), SENTINEL), 0);
    }
}

// A one-glyph string placed in the last two bytes before an inaccessible
// page: a text routine reading past the terminator faults at once. (The
// library is not built with the sanitizer, so ASan alone would not see such
// a read.)
class GuardedText {
  public:
    GuardedText() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* area =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return;
        area_ = static_cast<char*>(area);
        if (mprotect(area_ + page_, page_, PROT_NONE) != 0) {
            munmap(area_, 2 * page_);
            area_ = nullptr;
        }
    }
    ~GuardedText() {
        if (area_ != nullptr)
            munmap(area_, 2 * page_);
    }
    bool ok() const { return area_ != nullptr; }
    const char* set(int code) {
        char* text = area_ + page_ - 2;
        text[0] = static_cast<char>(code);
        text[1] = '\0';
        return text;
    }

  private:
    std::size_t page_ = 0;
    char* area_ = nullptr;
};

// The seed of a pass whose first lit cell gets `code`: the generator run as
// a pass runs it (seed, reseed with the first draw, low byte of the next).
std::uint32_t seed_for_code(int code) {
    for (std::uint32_t seed = 0;; ++seed) {
        seed_random(seed);
        seed_random(static_cast<std::uint32_t>(next_random()));
        if ((next_random() & 0xFF) == code)
            return seed;
    }
}

// Every code a pass can draw, drawn by the pass itself into the middle of a
// 3 x 3 view: it paints exactly what the library paints for that byte as a
// terminated one-character string placed against an inaccessible page (so
// the library reads nothing past the terminator for it), and nothing
// outside its own cell.
TEST(Glyphs, EveryCodeStaysInItsCellAndInItsString) {
    GuardedText guarded;
    ASSERT_TRUE(guarded.ok());
    constexpr int COLOR = 200;
    BitmapPtr view = make_bitmap(3, 3, 0);
    view->line[1][1] = COLOR;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        BitmapPtr back = make_bitmap(3 * CELL, 3 * CELL, SENTINEL);
        draw_glyphs(view.get(), back.get(), seed_for_code(code));
        ASSERT_EQ(static_cast<unsigned char>(glyph_text[0]), code);

        BitmapPtr expected = make_bitmap(3 * CELL, 3 * CELL, SENTINEL);
        textout_ex(expected.get(), font, guarded.set(code), CELL, CELL, COLOR, 0);
        // In UTF-8 the terminator ends the string at code 0, and a lone 0x80
        // decodes to 0: those two leave the cell alone. Every other code is
        // one opaque glyph that covers exactly its 8 x 8 cell.
        const bool empty = code == 0 || code == 0x80;
        int differing = 0, outside = 0, foreign = 0;
        for (int y = 0; y < back->h; ++y) {
            for (int x = 0; x < back->w; ++x) {
                const int p = pixel_at(back.get(), x, y);
                differing += p != pixel_at(expected.get(), x, y);
                const bool in_cell = x >= CELL && x < 2 * CELL && y >= CELL && y < 2 * CELL;
                if (!in_cell || empty) {
                    outside += p != SENTINEL;
                } else {
                    foreign += p != 0 && p != COLOR;
                }
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(outside, 0) << "pixels painted outside the cell";
        EXPECT_EQ(foreign, 0) << "pixels in the cell neither black nor the cell's index";
    }
}

}  // namespace
