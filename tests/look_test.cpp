// The front ends' look read back from what they compose: the glyphs of a
// set matched against bitmaps the test draws or reads itself (the
// library's font, the font table the set is made from), the colours of a
// theme from the palette entries of lit pixels, the steady rain's glyphs
// and heads from frame after frame, and the options that choose them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame_image.h"
#include "frontend_options.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"
#include "util/cell_grid.h"
#include "util/random.h"

namespace {

// The font table the sets' non-ASCII glyphs come from, read as it stands.
struct TableEntry {
    char32_t code_point;
    unsigned char rows[8];
};
constexpr TableEntry FONT_TABLE[] = {
#include "rain/glyph_bitmaps.inc"
};

// Half-width katakana as a terminal shows them, and the full-width forms
// they stand for (Unicode's compatibility mapping), in the same order.
const std::u32string HALF_WIDTH_KATAKANA =
    U"ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ";
const std::u32string FULL_WIDTH_KATAKANA =
    U"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモ"
    U"ヤユヨラリルレロワン";

using Pattern = std::uint64_t;  // a block's pixels, 1 where not black

Pattern rows_pattern(const unsigned char (&rows)[8], bool mirrored) {
    Pattern pattern = 0;
    for (unsigned char row : rows) {
        unsigned char bits = row;
        if (mirrored) {
            unsigned char flipped = 0;
            for (int x = 0; x < 8; ++x)
                flipped |= static_cast<unsigned char>(((bits >> x) & 1) << (7 - x));
            bits = flipped;
        }
        pattern = pattern << 8 | bits;
    }
    return pattern;
}

// What the library's font draws for an ASCII character.
Pattern font_pattern(char32_t c) {
    BitmapPtr block = make_bitmap(CELL_SIZE, CELL_SIZE);
    const char text[2] = {static_cast<char>(c), '\0'};
    textout_ex(block.get(), font, text, 0, 0, 1, 0);
    Pattern pattern = 0;
    for (int y = 0; y < CELL_SIZE; ++y) {
        for (int x = 0; x < CELL_SIZE; ++x)
            pattern = pattern << 1 | (block->line[y][x] != 0);
    }
    return pattern;
}

Pattern expected_pattern(char32_t drawn, bool mirrored) {
    if (drawn >= U'!' && drawn <= U'~')
        return font_pattern(drawn);
    for (const TableEntry& entry : FONT_TABLE) {
        if (entry.code_point == drawn)
            return rows_pattern(entry.rows, mirrored);
    }
    ADD_FAILURE() << "no table glyph for U+" << std::hex << static_cast<unsigned>(drawn);
    return 0;
}

// The block of cell (x, y): its pattern, and whether every stroke pixel is
// in `shade` (the rest being black).
Pattern block_pattern(const BITMAP* frame, int x, int y, int shade, bool& one_shade) {
    Pattern pattern = 0;
    one_shade = true;
    for (int row = 0; row < CELL_SIZE; ++row) {
        for (int column = 0; column < CELL_SIZE; ++column) {
            const int pixel = frame->line[y * CELL_SIZE + row][x * CELL_SIZE + column];
            one_shade = one_shade && (pixel == 0 || pixel == shade);
            pattern = pattern << 1 | (pixel != 0);
        }
    }
    return pattern;
}

std::u32string printable_ascii() {
    std::u32string text;
    for (char32_t c = U'!'; c <= U'~'; ++c)
        text.push_back(c);
    return text;
}

// A frame's look at the front ends' defaults but for `set`.
FrameLook look_with(const std::string& set, int columns) {
    LookOptions options;
    options.glyphs = set;
    FrameLook look = frame_look_for(options, columns);
    look.show_frame_rate = false;
    return look;
}

constexpr int FRAME_TICKS = 23863;  // 50 frames a second

// Two demos of one size composing the same frames, one as a picture and
// one as cells, in step.
class SideBySide {
  public:
    SideBySide(int width, int height) {
        const std::string ship = bundled_ship_path();
        create_demo(picture_, width, height, picture_mesh_, ship.c_str());
        create_demo(cells_, width, height, cells_mesh_, ship.c_str());
        codes_.resize(static_cast<std::size_t>(picture_.cell_view->w) * picture_.cell_view->h);
    }
    ~SideBySide() {
        destroy_demo(picture_);
        destroy_demo(cells_);
    }

    void compose(int frame, const FrameLook& look) {
        const FrameTime time{frame_seconds_for_ticks(FRAME_TICKS), frame * FRAME_TICKS};
        set_zbuffer(picture_.depth_buffer);
        compose_frame(picture_, time, look);
        set_zbuffer(cells_.depth_buffer);
        compose_cells(cells_, time, look, codes_.data());
    }

    const Demo& picture() const { return picture_; }
    const Demo& cells() const { return cells_; }
    int code(int x, int y) const {
        return codes_[static_cast<std::size_t>(y) * cells_.cell_view->w + x];
    }

  private:
    Mesh picture_mesh_, cells_mesh_;
    Demo picture_, cells_;
    std::vector<unsigned char> codes_;
};

struct SetCase {
    const char* set;
    std::u32string shown;  // what a terminal shows, in the set's order of drawing below
    std::u32string drawn;  // the character whose bitmap the picture draws for each
    bool mirrored;
    std::size_t fewest_seen;  // different glyphs a frame shows at least
};

void PrintTo(const SetCase& c, std::ostream* out) {
    *out << c.set;
}

class GlyphSetFrames : public ::testing::TestWithParam<SetCase> {};

// Every lit cell of the picture shows a glyph of the set, stroked in the
// cell's shade on black; the cells' code for it names the character that
// glyph is drawn from; and a frame shows many of the set's glyphs.
TEST_P(GlyphSetFrames, HoldOnlyTheSetsGlyphsInPictureAndCells) {
    const SetCase& c = GetParam();
    std::map<Pattern, std::vector<std::size_t>> allowed;
    for (std::size_t i = 0; i < c.drawn.size(); ++i)
        allowed[expected_pattern(c.drawn[i], c.mirrored)].push_back(i);
    ASSERT_EQ(allowed.count(0), 0U) << "a glyph of the set draws no stroke";

    SideBySide demos(320, 240);
    const FrameLook look = look_with(c.set, demos.picture().cell_view->w);
    ASSERT_NE(look.glyphs, nullptr);
    for (int frame = 1; frame <= 120; ++frame)
        demos.compose(frame, look);

    std::set<Pattern> seen;
    int lit = 0;
    const BITMAP* view = demos.picture().cell_view;
    for (int y = 0; y < view->h; ++y) {
        for (int x = 0; x < view->w; ++x) {
            const int shade = view->line[y][x];
            ASSERT_EQ(demos.cells().cell_view->line[y][x], shade) << x << "," << y;
            if (shade == 0)
                continue;
            ++lit;
            bool one_shade = false;
            const Pattern shown =
                block_pattern(demos.picture().back_buffer, x, y, shade, one_shade);
            EXPECT_TRUE(one_shade) << x << "," << y;
            const auto found = allowed.find(shown);
            ASSERT_NE(found, allowed.end())
                << "cell " << x << "," << y << " shows no glyph of the set";
            seen.insert(shown);
            // The terminal's character for the cell's code is one whose
            // bitmap is the one the picture shows.
            const char32_t character = glyph_code_point(*look.glyphs, demos.code(x, y));
            const std::size_t at = c.shown.find(character);
            ASSERT_NE(at, std::u32string::npos) << "code " << demos.code(x, y);
            EXPECT_EQ(expected_pattern(c.drawn[at], c.mirrored), shown) << x << "," << y;
        }
    }
    EXPECT_GT(lit, view->w * view->h / 3);
    EXPECT_GE(seen.size(), c.fewest_seen);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, GlyphSetFrames,
    ::testing::Values(SetCase{"katakana", HALF_WIDTH_KATAKANA + U"0123456789",
                              FULL_WIDTH_KATAKANA + U"０１２３４５６７８９", false, 60},
                      SetCase{"katakana-mirrored", HALF_WIDTH_KATAKANA + U"0123456789",
                              FULL_WIDTH_KATAKANA + U"０１２３４５６７８９", true, 60},
                      SetCase{"ascii", printable_ascii(), printable_ascii(), false, 85},
                      SetCase{"digits", U"0123456789", U"0123456789", false, 10},
                      SetCase{"binary", U"01", U"01", false, 2},
                      SetCase{"text:アBζ7", U"アBζ7", U"アBζ7", false, 4}),
    [](const ::testing::TestParamInfo<SetCase>& info) {
        std::string name = info.param.set;
        std::replace_if(
            name.begin(), name.end(),
            [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// ---- colour themes ---------------------------------------------------------

double hue_degrees(const Rgb8& c) {
    const double r = c.r, g = c.g, b = c.b;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    if (high == low)
        return -1;
    double hue = high == r   ? 60 * (g - b) / (high - low)
                 : high == g ? 60 * (2 + (b - r) / (high - low))
                             : 60 * (4 + (r - g) / (high - low));
    return hue < 0 ? hue + 360 : hue;
}

double hue_distance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

struct ThemeCase {
    const char* name;
    double hue;  // what the name means, in degrees; -1: grey
};

void PrintTo(const ThemeCase& c, std::ostream* out) {
    *out << c.name;
}

class ThemeFrames : public ::testing::TestWithParam<ThemeCase> {};

// The strokes of a composed frame, in the colours the palette gives their
// indices: up to the theme's full colour every lit pixel has the theme's
// hue; the heads over the model are near white.
TEST_P(ThemeFrames, StrokesHaveTheThemesHue) {
    const ThemeCase& c = GetParam();
    constexpr double HUE_TOLERANCE = 15;
    LookOptions options;
    options.color = c.name;
    Mesh mesh;
    Demo demo;
    const std::string ship = bundled_ship_path();
    create_demo(demo, 320, 240, mesh, ship.c_str());
    const FrameLook look = frame_look_for(options, demo.cell_view->w);
    PALETTE palette;
    make_palette(look, palette);
    const auto colors = palette_colors(palette);
    // At 25 frames a second, a fall of the rain a frame.
    for (int frame = 1; frame <= 120; ++frame)
        compose_frame(demo, FrameTime{0.04f, 2 * frame * FRAME_TICKS}, look);

    int judged = 0, brightest = 0;
    for (int y = 0; y < demo.back_buffer->h; ++y) {
        for (int x = 0; x < demo.back_buffer->w; ++x) {
            const int index = demo.back_buffer->line[y][x];
            brightest = std::max(brightest, index);
            const Rgb8 color = colors[index];
            if (index == 0 || index > THEME_COLOR_INDEX ||
                std::max({color.r, color.g, color.b}) < 48)
                continue;
            ++judged;
            if (c.hue < 0) {
                ASSERT_LE(
                    std::max({color.r, color.g, color.b}) - std::min({color.r, color.g, color.b}),
                    8)
                    << "index " << index;
            } else {
                ASSERT_LE(hue_distance(hue_degrees(color), c.hue), HUE_TOLERANCE)
                    << "index " << index;
            }
        }
    }
    EXPECT_GT(judged, 1000);
    ASSERT_EQ(brightest, HEAD_OVER_MODEL_INDEX) << "no head over the model";
    const Rgb8 head = colors[brightest];
    EXPECT_GE(std::min({head.r, head.g, head.b}), 190) << "heads are not near white";
    destroy_demo(demo);
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeFrames,
                         ::testing::Values(ThemeCase{"green", 120}, ThemeCase{"amber", 40},
                                           ThemeCase{"blue", 215}, ThemeCase{"red", 0},
                                           ThemeCase{"white", -1}, ThemeCase{"pink", 318},
                                           ThemeCase{"cyan", 187}, ThemeCase{"purple", 270},
                                           ThemeCase{"#FF8000", 30}, ThemeCase{"#0000ff", 240}),
                         [](const ::testing::TestParamInfo<ThemeCase>& info) {
                             std::string name = info.param.name;
                             if (name[0] == '#')
                                 name = "hex_" + name.substr(1);
                             return name;
                         });

// The demo's look keeps the demo's palette, index for index.
TEST(Themes, TheDemosLookHasTheGreenRamp) {
    PALETTE demo_palette, green;
    make_palette(FrameLook{}, demo_palette);
    make_green_palette(green);
    for (int index = 0; index < PAL_SIZE; ++index) {
        EXPECT_EQ(demo_palette[index].r, 0) << index;
        EXPECT_EQ(demo_palette[index].g, index >> 2) << index;
        EXPECT_EQ(demo_palette[index].b, 0) << index;
        EXPECT_EQ(green[index].g, index >> 2) << index;
    }
}

// ---- the steady rain, frame after frame ------------------------------------

std::vector<Pattern> frame_glyphs(const Demo& demo) {
    std::vector<Pattern> glyphs;
    for (int y = 0; y < demo.cell_view->h; ++y) {
        for (int x = 0; x < demo.cell_view->w; ++x) {
            bool one_shade = false;
            glyphs.push_back(
                demo.cell_view->line[y][x] == 0
                    ? 0
                    : block_pattern(demo.back_buffer, x, y, demo.cell_view->line[y][x], one_shade));
        }
    }
    return glyphs;
}

std::vector<int> frame_shades(const Demo& demo) {
    std::vector<int> shades;
    for (int y = 0; y < demo.cell_view->h; ++y)
        shades.insert(shades.end(), demo.cell_view->line[y],
                      demo.cell_view->line[y] + demo.cell_view->w);
    return shades;
}

class SteadyRain : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string ship = bundled_ship_path();
        create_demo(demo, 320, 240, mesh, ship.c_str());
        LookOptions options;
        options.glyph_changes = 0;  // a glyph changes only with a head
        look = frame_look_for(options, demo.cell_view->w);
        look.show_frame_rate = false;
        look.rain_cells_per_second = 0;  // a fall a frame
    }
    void TearDown() override { destroy_demo(demo); }

    // The model stands (no time passes for it), so a cell's shade moves
    // with its drop alone.
    void compose(int frame) { compose_frame(demo, FrameTime{0.0f, frame * FRAME_TICKS}, look); }

    Mesh mesh;
    Demo demo;
    FrameLook look;
};

// A lit cell that stays lit and fades holds its glyph: only a head's
// arrival (the cell brightening, or staying as bright as a head when two
// follow each other) brings a new one, and those are a small share of the
// lit cells.
TEST_F(SteadyRain, GlyphsHoldStillWhileTheirDropPasses) {
    for (int frame = 1; frame <= 100; ++frame)
        compose(frame);
    long both_lit = 0, changed = 0;
    for (int frame = 101; frame <= 160; ++frame) {
        const std::vector<Pattern> before = frame_glyphs(demo);
        const std::vector<int> shades_before = frame_shades(demo);
        compose(frame);
        const std::vector<Pattern> after = frame_glyphs(demo);
        const std::vector<int> shades_after = frame_shades(demo);
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (before[i] == 0 || after[i] == 0)
                continue;
            ++both_lit;
            changed += after[i] != before[i];
            if (shades_after[i] >= shades_before[i])
                continue;
            ASSERT_EQ(after[i], before[i]) << "frame " << frame << " cell " << i;
        }
    }
    EXPECT_GT(both_lit, 30000);
    EXPECT_LT(changed, both_lit / 20);
}

// A trail fades in steps a few frames long, not a shade a frame: from one
// frame to the next most lit cells keep their shade as well as their glyph,
// so an output that sends only what changed has little to send.
TEST_F(SteadyRain, MostLitCellsKeepTheirShadeFromFrameToFrame) {
    for (int frame = 1; frame <= 100; ++frame)
        compose(frame);
    long both_lit = 0, shade_changed = 0;
    std::vector<int> before = frame_shades(demo);
    for (int frame = 101; frame <= 160; ++frame) {
        compose(frame);
        const std::vector<int> after = frame_shades(demo);
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (before[i] == 0 || after[i] == 0)
                continue;
            ++both_lit;
            shade_changed += after[i] != before[i];
        }
        before = after;
    }
    EXPECT_GT(both_lit, 30000);
    EXPECT_LT(shade_changed, both_lit / 5);
}

// Down every column, a drop's lowest cell is brighter than the rest of its
// drop on the same side of the model's outline, and over the model the
// brightest there is: from a dry field, drops start in the first frame
// only, so one falls alone in its column.
TEST_F(SteadyRain, HeadsAreTheBrightestOfTheirDrop) {
    FrameLook one_drop = look;
    one_drop.sparks_per_frame = demo.cell_view->w / 2;
    compose_frame(demo, FrameTime{0.0f, FRAME_TICKS}, one_drop);
    one_drop.sparks_per_frame = 0.0;
    const int rows = demo.cell_view->h;
    int model_heads = 0;
    for (int frame = 2; frame < rows; ++frame) {
        compose_frame(demo, FrameTime{0.0f, frame * FRAME_TICKS}, one_drop);
        int lit = 0;
        for (int x = 0; x < demo.cell_view->w; ++x) {
            int head = -1;
            bool head_on_model = false;
            for (int y = rows - 1; y >= 0; --y) {
                const int shade = demo.cell_view->line[y][x];
                if (shade == 0)
                    continue;
                ++lit;
                const auto* depth = reinterpret_cast<const float*>(demo.depth_buffer->line[y]);
                const bool on_model = depth[x] != DEPTH_CLEAR_VALUE;
                if (head < 0) {
                    head = shade;
                    head_on_model = on_model;
                    if (on_model) {
                        EXPECT_EQ(shade, HEAD_OVER_MODEL_INDEX) << "frame " << frame;
                        ++model_heads;
                    }
                } else if (on_model == head_on_model) {
                    ASSERT_LT(shade, head) << "frame " << frame << " cell " << x << "," << y;
                }
            }
        }
        ASSERT_GT(lit, 0) << "frame " << frame;
    }
    EXPECT_GT(model_heads, 0) << "the drop never crossed the model";
}

// The same moments give the same frames, whatever the generator or the
// demo did before: the steady rain draws from no shared state.
TEST(SteadyRainTime, FramesFollowFromTheirMomentsAlone) {
    const std::string ship = bundled_ship_path();
    Mesh first_mesh, second_mesh;
    Demo first, second;
    create_demo(first, 320, 240, first_mesh, ship.c_str());
    create_demo(second, 320, 240, second_mesh, ship.c_str());
    const FrameLook look = frame_look_for(LookOptions{}, first.cell_view->w);
    for (int frame = 1; frame <= 200; ++frame) {
        const FrameTime time{0.02f, frame * FRAME_TICKS + 7};
        seed_random(1);
        set_zbuffer(first.depth_buffer);
        compose_frame(first, time, look);
        seed_random(static_cast<std::uint32_t>(frame) * 2654435761u);
        set_zbuffer(second.depth_buffer);
        compose_frame(second, time, look);
    }
    for (int y = 0; y < first.back_buffer->h; ++y) {
        ASSERT_EQ(std::memcmp(first.back_buffer->line[y], second.back_buffer->line[y],
                              first.back_buffer->w),
                  0)
            << "row " << y;
    }
    destroy_demo(first);
    destroy_demo(second);
}

// The glyphs a drop leaves down a tall column, one a frame, repeat with no
// short period: for every lag, as few cells match as chance allows.
TEST(SteadyRainTime, GlyphsDownATrailHaveNoShortCycles) {
    constexpr int ROWS = 2048;
    constexpr int LONGEST_LAG = 256;
    const std::string ship = bundled_ship_path();
    Mesh mesh;
    Demo demo;
    create_demo(demo, CELL_SIZE, ROWS * CELL_SIZE, mesh, ship.c_str());
    LookOptions options;
    options.glyphs = "ascii";
    options.glyph_changes = 0;
    FrameLook look = frame_look_for(options, 1);
    look.rain_cells_per_second = 0;  // a fall a frame
    look.sparks_per_frame = 1.0;
    compose_frame(demo, FrameTime{0.0f, FRAME_TICKS}, look);
    look.sparks_per_frame = 0.0;
    std::vector<unsigned char> codes(ROWS);
    for (int frame = 2; frame <= ROWS; ++frame)
        compose_cells(demo, FrameTime{0.0f, frame * FRAME_TICKS}, look, codes.data());
    // The glyph field keeps each cell's glyph after its drop has gone.
    std::vector<int> column;
    for (int y = 0; y < ROWS; ++y)
        column.push_back(glyph_code_for(demo.glyph_field->line[y][0], look.glyphs->size()));
    const double chance = 1.0 / look.glyphs->size();
    for (int lag = 1; lag <= LONGEST_LAG; ++lag) {
        int same = 0;
        for (int y = 0; y + lag < ROWS; ++y)
            same += column[y] == column[y + lag];
        ASSERT_LT(same, 3 * chance * (ROWS - lag) + 10) << "lag " << lag;
    }
    std::set<int> different(column.begin(), column.end());
    EXPECT_EQ(static_cast<int>(different.size()), look.glyphs->size());
    destroy_demo(demo);
}

// ---- the steady rain's pace ------------------------------------------------

// The tick of frame k at `fps` frames a second: k / fps seconds, rounded
// down, as a recording holds its clock.
std::int32_t tick_of_frame(long k, long fps) {
    return static_cast<std::int32_t>(k * static_cast<std::int64_t>(TIMERS_PER_SECOND) / fps);
}

class SteadyRainPace : public ::testing::TestWithParam<int> {};

// At the front ends' defaults the rain falls 25 cells a second, whatever
// the frame rate: in two seconds, 50 falls, spread evenly over the frames
// (at 25 frames a second exactly one a frame, never none and then two).
TEST_P(SteadyRainPace, FallsTwentyFiveCellsASecondAtAnyFrameRate) {
    const int fps = GetParam();
    const std::string ship = bundled_ship_path();
    Mesh mesh;
    Demo demo;
    create_demo(demo, 160, 120, mesh, ship.c_str());
    const FrameLook look = frame_look_for(LookOptions{}, demo.cell_view->w);
    const std::uint32_t fewest = 25 / fps, most = (25 + fps - 1) / fps;
    for (long k = 1; k <= 2L * fps; ++k) {
        const std::uint32_t before = demo.rain_steps;
        compose_frame(demo, FrameTime{1.0f / fps, tick_of_frame(k, fps)}, look);
        const std::uint32_t falls = demo.rain_steps - before;
        ASSERT_GE(falls, fewest) << "frame " << k;
        ASSERT_LE(falls, most) << "frame " << k;
    }
    EXPECT_EQ(demo.rain_steps, 50u);
    destroy_demo(demo);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SteadyRainPace, ::testing::Values(10, 24, 25, 30, 50, 60, 144),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_fps";
                         });

// A rain held still (a paused front end) goes on from where it stood, not
// as far as the time it stood would have taken it; and the clock's wrap
// round is one more frame like the others.
TEST(SteadyRainPace, GoesOnFromAPauseAndOverTheClocksWrap) {
    const std::string ship = bundled_ship_path();
    Mesh mesh;
    Demo demo;
    create_demo(demo, 160, 120, mesh, ship.c_str());
    const FrameLook look = frame_look_for(LookOptions{}, demo.cell_view->w);
    const std::int32_t frame = tick_of_frame(1, 25);
    std::int32_t now = frame;
    compose_frame(demo, FrameTime{0.04f, now}, look);
    now += 10 * static_cast<std::int32_t>(TIMERS_PER_SECOND);
    hold_rain(demo, now);
    std::uint32_t before = demo.rain_steps;
    compose_frame(demo, FrameTime{0.04f, now + frame}, look);
    EXPECT_LE(demo.rain_steps - before, 1u) << "the paused ten seconds fell too";

    // Frames a tick apart across the wrap, then a second's worth past it.
    const auto wrap_frame = [&](std::uint32_t ticks) {
        compose_frame(demo, FrameTime{0.04f, static_cast<std::int32_t>(ticks)}, look);
    };
    wrap_frame(0xFFFFFFFFu - TIMERS_PER_SECOND / 2);
    before = demo.rain_steps;
    wrap_frame(0xFFFFFFFFu);
    wrap_frame(0u);
    wrap_frame(TIMERS_PER_SECOND / 2);
    const std::uint32_t falls = demo.rain_steps - before;
    EXPECT_GE(falls, 24u);
    EXPECT_LE(falls, 26u);
    destroy_demo(demo);
}

// ---- the options ------------------------------------------------------------

struct OptionCase {
    std::vector<const char*> words;
    bool good;
    std::string glyphs, color;  // what a good line chooses
};

TEST(LookOptionsTable, GlyphsAndColorTakeTheirValuesOrSayWhyNotInOneLine) {
    const std::vector<OptionCase> cases = {
        {{"--glyphs", "digits"}, true, "digits", DEFAULT_COLOR_THEME},
        {{"--glyphs=katakana-mirrored", "--color", "amber"}, true, "katakana-mirrored", "amber"},
        {{"--glyphs", "text:アB7", "--color", "#ff8000"}, true, "text:アB7", "#ff8000"},
        {{"--glyphs", "font"}, true, "font", DEFAULT_COLOR_THEME},
        {{"--glyphs", "runes"}, false, "", ""},
        {{"--glyphs", "text:"}, false, "", ""},
        {{"--glyphs", "text:\xff\xfe"}, false, "", ""},
        {{"--glyphs", "text:\xe2\x82"}, false, "", ""},
        {{"--glyphs", "text:A\U0001F600"}, false, "", ""},
        {{"--glyphs", "text:A B"}, false, "", ""},
        {{"--color", "mauve"}, false, "", ""},
        {{"--color", "#12345"}, false, "", ""},
        {{"--color", "#GG0000"}, false, "", ""},
        {{"--color", "00ff00"}, false, "", ""},
        {{"--rain", "fast"}, false, "", ""},
        {{"--changes", "11"}, false, "", ""},
    };
    for (const OptionCase& c : cases) {
        std::string line;
        for (const char* word : c.words)
            line += std::string(word) + " ";
        SCOPED_TRACE(line);
        LookOptions look;
        OptionTable table;
        add_look_options(table, look);
        std::vector<const char*> argv = {"program"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        std::string error;
        const ParseOutcome outcome =
            parse_options(static_cast<int>(argv.size()), argv.data(), table, nullptr, error);
        if (c.good) {
            ASSERT_EQ(outcome, ParseOutcome::run) << error;
            EXPECT_EQ(look.glyphs, c.glyphs);
            EXPECT_EQ(look.color, c.color);
        } else {
            ASSERT_EQ(outcome, ParseOutcome::usage_error);
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            EXPECT_NE(error.find(c.words[0]), std::string::npos) << error;
            // Printable: no control byte (UTF-8 text passes as it is).
            for (char ch : error)
                ASSERT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) << error;
        }
    }
}

// A key that cycles goes through every named theme and set and comes back.
TEST(LookOptionsTable, CyclingVisitsEveryThemeAndSetInTurn) {
    LookOptions look;
    look.color = "#123456";
    look.glyphs = "text:AB";
    std::set<std::string> colors, sets;
    for (std::size_t i = 0; i < color_theme_names().size(); ++i) {
        next_color_theme(look);
        colors.insert(look.color);
    }
    for (std::size_t i = 0; i < glyph_set_names().size(); ++i) {
        next_glyph_set(look);
        sets.insert(look.glyphs);
    }
    EXPECT_EQ(colors.size(), color_theme_names().size());
    EXPECT_EQ(sets.size(), glyph_set_names().size());
    EXPECT_EQ(look.color, color_theme_names().back());
    next_color_theme(look);
    EXPECT_EQ(look.color, color_theme_names().front());
    EXPECT_EQ(look.glyphs, glyph_set_names().back());
    next_glyph_set(look);
    EXPECT_EQ(look.glyphs, glyph_set_names().front());
}

}  // namespace
