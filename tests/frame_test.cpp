// The frame core's own arithmetic (tick differences, frame time, the
// readout, the tick clock), its palette, and whole frames composed on
// memory bitmaps.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

std::string readout_for(float frame_seconds) {
    char fps_text[FPS_TEXT_SIZE];
    format_frame_rate(frame_rate_for(frame_seconds), fps_text);
    return fps_text;
}

// Expected readouts are 1193181 / ticks truncated, worked out by hand:
// 1193181 / 23863 = 50.0009, / 23864 = 49.9991, / 11932 = 99.998,
// / 20933 = 56.999, / 19 = 62798.99 (a float quotient would round it to
// 62799 first).
struct ReadoutCase {
    std::uint32_t ticks;
    const char* readout;
};

class FrameReadout : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(FrameReadout, ShowsTheTruncatedRate) {
    EXPECT_EQ(readout_for(frame_seconds_for_ticks(GetParam().ticks)), GetParam().readout);
}

void PrintTo(const ReadoutCase& c, std::ostream* out) {
    *out << c.ticks << " ticks";
}

INSTANTIATE_TEST_SUITE_P(Ticks, FrameReadout,
                         ::testing::Values(ReadoutCase{0, "-1"}, ReadoutCase{1, "1193181"},
                                           ReadoutCase{19, "62798"}, ReadoutCase{11932, "99"},
                                           ReadoutCase{20933, "56"}, ReadoutCase{23863, "50"},
                                           ReadoutCase{23864, "49"},
                                           // More than an hour of ticks in one frame:
                                           // a rate below 1.
                                           ReadoutCase{UINT32_MAX, "0"}),
                         [](const ::testing::TestParamInfo<ReadoutCase>& info) {
                             return std::to_string(info.param.ticks) + "_ticks";
                         });

TEST(FrameTime, TenSecondsOfTicksAreExactlyTen) {
    // 11931810 ticks = 10 * 1193181: the product rounds to 10.0f exactly.
    EXPECT_EQ(frame_seconds_for_ticks(11931810u), 10.0f);
    EXPECT_EQ(frame_seconds_for_ticks(0u), 0.0f);
}

TEST(FrameTime, TickDifferenceWrapsAround) {
    struct Case {
        std::int32_t earlier, later;
        std::uint32_t elapsed;
    };
    const Case cases[] = {
        {0, 0, 0},
        {100, 23963, 23863},
        {INT32_MAX, INT32_MIN, 1},  // past 2^31: the counter turns negative
        {INT32_MAX - 5, INT32_MIN + 10, 16},
        {-1, 0, 1},  // past 2^32: back to zero
        {-20, 3, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.earlier) + " -> " + std::to_string(c.later));
        EXPECT_EQ(ticks_between(c.earlier, c.later), c.elapsed);
    }
}

TEST(FrameTime, FrameClockMeasuresFromTheLastFrameAcrossTheWrap) {
    tick_count.hold(INT32_MAX - 5);
    FrameClock clock;
    clock.start();
    tick_count.hold(INT32_MIN + 23857);  // 23863 ticks later
    EXPECT_EQ(clock.next_frame_seconds(), frame_seconds_for_ticks(23863));
    EXPECT_EQ(clock.next_frame_seconds(), 0.0f);  // no tick since
    tick_count.hold(INT32_MIN + 23857 + 11931810);
    EXPECT_EQ(clock.next_frame_seconds(), 10.0f);
    tick_count.hold(0);
}

// Expected counts are seconds x 1193181 worked out by hand, then taken
// modulo 2^32 where they pass it: 3600 s = 4295451600 ticks, which is
// 2^32 + 484304; 10800 s = 12886354800 = 3 x 2^32 + 1452912.
TEST(TickClock, CountsWholeTicksOfRealTimeAndWraps) {
    const struct {
        std::int64_t nanoseconds;
        std::int32_t ticks;
    } cases[] = {
        {0, 0},
        {837, 0},  // just short of one tick (838.1 ns)
        {839, 1},
        {1000000, 1193},  // 1 ms = 1193.181 ticks
        {1000000000, 1193181},
        {1800000000000, 2147725800 - 4294967296LL},  // past 2^31: negative
        {3600000000000, 484304},                     // past 2^32: round again
        {10800000000000, 1452912},                   // three hours: no overflow on the way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nanoseconds) + " ns");
        EXPECT_EQ(ticks_for_nanoseconds(c.nanoseconds), c.ticks);
    }
}

// Intervals measured with CLOCK_MONOTONIC, read around the clock's own
// reads: the clock's ticks must come out within 0.1 % of the interval,
// however long the sleep actually lasted.
TEST(TickClock, AgreesWithTheMonotonicClock) {
    tick_count.start();
    for (int milliseconds : {1, 10, 100}) {
        SCOPED_TRACE(std::to_string(milliseconds) + " ms");
        timespec before{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        const std::int32_t first = tick_count.load();
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        const std::int32_t second = tick_count.load();
        clock_gettime(CLOCK_MONOTONIC, &after);
        // The clock's reads lie inside [before, after]: its interval is at
        // most that long; 0.1 % + 2 ticks of rounding either way.
        const double outer_ticks =
            ((after.tv_sec - before.tv_sec) * 1e9 + (after.tv_nsec - before.tv_nsec)) * 1193181e-9;
        const double measured = ticks_between(first, second);
        EXPECT_LE(measured, outer_ticks * 1.001 + 2);
        EXPECT_GE(measured, milliseconds * 1193.181 * 0.999 - 2);
    }
    tick_count.hold(0);
}

// Reads 10 us apart (about 12 ticks) must differ by that much every time:
// a count kept by another thread or a coarse clock would often give 0.
TEST(TickClock, IsCurrentAtEveryRead) {
    tick_count.start();
    int stale = 0;
    for (int pair = 0; pair < 100; ++pair) {
        const std::int32_t first = tick_count.load();
        timespec pause{0, 10000};
        nanosleep(&pause, nullptr);
        stale += ticks_between(first, tick_count.load()) < 11;
    }
    EXPECT_EQ(stale, 0) << "pairs of reads 10 us apart that differ by fewer than 11 ticks";
    tick_count.hold(0);
}

TEST(TickClock, HeldReadsStandStill) {
    tick_count.hold(INT32_MAX);
    EXPECT_EQ(tick_count.load(), INT32_MAX);
    usleep(1000);
    EXPECT_EQ(tick_count.load(), INT32_MAX);
    tick_count.hold(0);
}

TEST(FrameReadoutText, AnyIntFits) {
    const struct {
        int rate;
        const char* text;
    } cases[] = {{0, "0"}, {-1, "-1"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char fps_text[FPS_TEXT_SIZE];
        std::memset(fps_text, 'x', sizeof fps_text);
        format_frame_rate(c.rate, fps_text);
        EXPECT_STREQ(fps_text, c.text);
    }
}

TEST(Palette, IsAGreenRamp) {
    PALETTE palette;
    make_green_palette(palette);
    for (int i = 0; i < PAL_SIZE; ++i) {
        EXPECT_EQ(palette[i].r, 0) << i;
        EXPECT_EQ(palette[i].b, 0) << i;
        EXPECT_EQ(palette[i].g, i / 4) << i;  // components run 0..63
    }
    EXPECT_EQ(palette[0].g, 0);
    EXPECT_EQ(palette[255].g, 63);
}

// A whole frame on memory bitmaps, set up as the demo sets up: a model
// without geometry, a fresh rain field.
class ComposedFrame : public ::testing::Test {
  protected:
    void set_up_demo(int mode_width, int mode_height) {
        create_demo(demo, mode_width, mode_height, mesh,
                    write_temp_file("no_geometry.asc", "Named object: \"empty\"\n").c_str());
        // Stale contents, so the frame's own clears have something to do.
        clear_to_color(demo.back_buffer, 77);
        clear_to_color(demo.cell_view, 5);
    }
    void TearDown() override { destroy_demo(demo); }

    Demo demo;
    Mesh mesh;
};

TEST_F(ComposedFrame, FirstFrameShowsTwoDropsAndTheReadout) {
    set_up_demo(640, 480);
    seed_random(1);  // the generator's state at start-up
    compose_frame(demo, FrameTime{0.0f, 0});

    // The readout "-1" drawn alone, as the reference for the corner.
    BitmapPtr reference = make_bitmap(640, 480, 0);
    textout_ex(reference.get(), font, "-1", 5, 5, 255, 0);

    // From seed 1 the spark lands in column 41 (41 mod 80) with value
    // 18467 mod 128 + 127 = 162, falls to row 1 and leaves 160 in row 0;
    // over the background 128 the cells come out 80 and 81. Nothing else is
    // lit, so every other pixel is the cleared 0 or the readout.
    int ink_pixels[2] = {0, 0};
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            int got = pixel_at(demo.back_buffer, x, y);
            bool in_drop = x >= 328 && x < 336 && y < 16;
            if (in_drop) {
                int ink = y < 8 ? 80 : 81;
                EXPECT_TRUE(got == 0 || got == ink) << x << "," << y << " = " << got;
                ink_pixels[y / 8] += got == ink;
            } else {
                ASSERT_EQ(got, pixel_at(reference.get(), x, y)) << x << "," << y;
            }
        }
    }
    // Tick 0 reseeds to 0: 38, then seed 38 gives code 162 for the first
    // cell and, one reseed later, 205 for the second (worked out from the
    // generator's formula). Neither is 0, so both cells show ink.
    EXPECT_GT(ink_pixels[0], 0);
    EXPECT_GT(ink_pixels[1], 0);
}

TEST_F(ComposedFrame, ReadoutCoversTheGlyphsBeneathIt) {
    set_up_demo(640, 480);
    // Rain everywhere: every cell lit, so glyphs would show under the text.
    for (int y = 0; y < demo.rain_field->h; ++y)
        std::memset(demo.rain_field->line[y], 200, demo.rain_field->w);
    compose_frame(demo, FrameTime{frame_seconds_for_ticks(23863), 12345});  // readout "50"

    BitmapPtr reference = make_bitmap(640, 480, 0);
    textout_ex(reference.get(), font, "50", 5, 5, 255, 0);
    // The text's two character cells are opaque: exactly the reference.
    for (int y = 5; y < 13; ++y) {
        for (int x = 5; x < 21; ++x) {
            ASSERT_EQ(pixel_at(demo.back_buffer, x, y), pixel_at(reference.get(), x, y))
                << x << "," << y;
        }
    }
}

TEST_F(ComposedFrame, RemainderPixelsStayBlack) {
    // 645 x 485: an 80 x 60 field, the last 5 columns and rows get no cell.
    set_up_demo(645, 485);
    ASSERT_EQ(demo.rain_field->w, 80);
    ASSERT_EQ(demo.rain_field->h, 60);
    for (int y = 0; y < demo.rain_field->h; ++y)
        std::memset(demo.rain_field->line[y], 254, demo.rain_field->w);
    compose_frame(demo, FrameTime{0.0f, 99});

    int lit_in_grid = 0;
    for (int y = 0; y < 485; ++y) {
        for (int x = 0; x < 645; ++x) {
            int got = pixel_at(demo.back_buffer, x, y);
            if (x >= 640 || y >= 480) {
                ASSERT_EQ(got, 0) << x << "," << y;
            } else if (got != 0 && (x >= 96 || y >= 16)) {  // beside the readout
                ++lit_in_grid;
            }
        }
    }
    EXPECT_GT(lit_in_grid, 0);  // the glyphs did draw inside the grid
}

// The depth picture of one composed frame: where the z-buffer holds a face.
std::vector<float> depth_picture(const Demo& demo) {
    std::vector<float> depths;
    for (int y = 0; y < demo.depth_buffer->h; ++y) {
        const float* row = reinterpret_cast<const float*>(demo.depth_buffer->line[y]);
        depths.insert(depths.end(), row, row + demo.depth_buffer->w);
    }
    return depths;
}

int differing_cells(const std::vector<float>& a, const std::vector<float>& b) {
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i];
    return differing;
}

// The model turns with measured time, and only with it: frames in which no
// tick elapsed draw the same depth picture, a quarter of a second later the
// ship has moved. (The rain changes every frame whatever the time, so the
// full frame proves nothing about the turning.)
TEST(ComposedShip, TurnsWithMeasuredTimeOnly) {
    Demo demo;
    Mesh mesh;
    const std::string ship = bundled_ship_path();
    create_demo(demo, 640, 480, mesh, ship.c_str());
    ASSERT_GT(mesh.face_count, 0);

    compose_frame(demo, FrameTime{0.0f, 0});
    const std::vector<float> start = depth_picture(demo);
    int covered = 0;
    for (float depth : start)
        covered += depth != DEPTH_CLEAR_VALUE;
    ASSERT_GT(covered, 100) << "the ship does not show";

    compose_frame(demo, FrameTime{0.0f, 0});
    EXPECT_EQ(differing_cells(start, depth_picture(demo)), 0);

    compose_frame(demo, FrameTime{0.25f, 0});
    EXPECT_GT(differing_cells(start, depth_picture(demo)), covered / 4);
    destroy_demo(demo);
}

// A bitmap's bytes, row by row.
std::vector<unsigned char> bytes_of(const BITMAP* bitmap) {
    std::vector<unsigned char> bytes;
    for (int y = 0; y < bitmap->h; ++y)
        bytes.insert(bytes.end(), bitmap->line[y], bitmap->line[y] + bitmap->w);
    return bytes;
}

int differing_bytes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int differing = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        differing += a[i] != b[i];
    return differing +
           static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

// A look whose rain stands still: the rain field keeps every byte and the
// glyphs their pattern, though the clock moved on and the generator was
// drawn from; the model still turns by the time it is given. The frame
// that follows with falling rain goes on from the field as it stood.
TEST(ComposedShip, RainThatStandsStillKeepsTheFieldAndTheGlyphs) {
    Demo demo;
    Mesh mesh;
    const std::string ship = bundled_ship_path();
    create_demo(demo, 640, 480, mesh, ship.c_str());
    FrameLook falling;
    falling.show_frame_rate = false;  // the readout would follow the frame time
    for (int frame = 1; frame <= 300; ++frame) {
        compose_frame(demo, FrameTime{0.02f, frame * 23863}, falling);
    }
    const std::vector<unsigned char> field = bytes_of(demo.rain_field);
    const std::vector<unsigned char> picture = bytes_of(demo.back_buffer);
    const std::vector<float> depths = depth_picture(demo);

    FrameLook standing = falling;
    standing.rain_falls = false;
    tick_count.hold(301 * 23863);
    seed_random(12345);
    compose_frame(demo, FrameTime{0.0f, 301 * 23863}, standing);
    EXPECT_EQ(differing_bytes(bytes_of(demo.rain_field), field), 0);
    EXPECT_EQ(differing_bytes(bytes_of(demo.back_buffer), picture), 0) << "the same frame again";

    compose_frame(demo, FrameTime{0.25f, 301 * 23863}, standing);  // turned by hand
    EXPECT_EQ(differing_bytes(bytes_of(demo.rain_field), field), 0);
    EXPECT_GT(differing_cells(depths, depth_picture(demo)), 50) << "the ship did not turn";
    // Cells of the ship's old and new place change shade; elsewhere most
    // glyphs stay (the glyph codes follow the lit cells in order, so a cell
    // that goes dark or lights up changes the codes after it).
    const int changed = differing_bytes(bytes_of(demo.back_buffer), picture);
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, static_cast<int>(picture.size()) / 2);

    compose_frame(demo, FrameTime{0.02f, 302 * 23863}, falling);
    EXPECT_GT(differing_bytes(bytes_of(demo.rain_field), field), 0) << "the rain falls again";
    destroy_demo(demo);
    tick_count.hold(0);
}

// The tick in seconds is the float nearest 1 / 1193181, written out.
TEST(FrameTime, OneTickIsTheFloatNearestItsLength) {
    EXPECT_EQ(SECONDS_PER_TICK, 8.380958e-7f);
    EXPECT_EQ(frame_seconds_for_ticks(1), 8.380958e-7f);
}

// ---- the look a front end chooses ---------------------------------------------

struct SparkCase {
    const char* name;
    double sparks_per_frame;
    std::vector<int> sparks;  // what the first frames drop, worked out by hand
};

void PrintTo(const SparkCase& row, std::ostream* out) {
    *out << row.name;
}

class SparksForFrame : public ::testing::TestWithParam<SparkCase> {};

TEST_P(SparksForFrame, CarriesTheFractionToTheFramesAfter) {
    Demo demo;
    std::vector<int> dropped;
    for (std::size_t frame = 0; frame < GetParam().sparks.size(); ++frame)
        dropped.push_back(sparks_for_frame(demo, GetParam().sparks_per_frame));
    EXPECT_EQ(dropped, GetParam().sparks);
}

INSTANTIATE_TEST_SUITE_P(Densities, SparksForFrame,
                         ::testing::Values(SparkCase{"one", 1.0, {1, 1, 1, 1, 1}},
                                           SparkCase{"three", 3.0, {3, 3, 3}},
                                           SparkCase{"one_and_a_half", 1.5, {1, 2, 1, 2, 1, 2}},
                                           SparkCase{"a_quarter", 0.25, {0, 0, 0, 1, 0, 0, 0, 1}},
                                           SparkCase{"none", 0.0, {0, 0, 0}}),
                         [](const ::testing::TestParamInfo<SparkCase>& info) {
                             return std::string(info.param.name);
                         });

// The columns the ship covers in one frame's view, and the rows.
struct Extent {
    int columns = 0;
    int rows = 0;
};

Extent drawn_extent(const Demo& demo) {
    int left = demo.cell_view->w, right = -1, top = demo.cell_view->h, bottom = -1;
    for (int y = 0; y < demo.depth_buffer->h; ++y) {
        const float* row = reinterpret_cast<const float*>(demo.depth_buffer->line[y]);
        for (int x = 0; x < demo.depth_buffer->w; ++x) {
            if (row[x] == DEPTH_CLEAR_VALUE)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return {right - left + 1, bottom - top + 1};
}

// Cells twice as tall as wide (a terminal's) take the model twice as many
// columns for as many rows, so it shows in its proportions. The view is
// wide enough for the widened ship: nothing of it is cut at the sides.
TEST(ComposedShip, TallCellsWidenTheViewByTheirAspect) {
    Mesh mesh;
    Demo demo;
    const std::string ship = bundled_ship_path();
    create_demo(demo, 2400, 960, mesh, ship.c_str());
    compose_frame(demo, FrameTime{0.0f, 0});
    const Extent square = drawn_extent(demo);
    ASSERT_GT(square.columns, 10);
    ASSERT_LT(square.columns, demo.cell_view->w / 2);

    FrameLook tall;
    tall.cell_aspect = 2.0f;
    compose_frame(demo, FrameTime{0.0f, 0}, tall);
    const Extent widened = drawn_extent(demo);
    EXPECT_EQ(widened.rows, square.rows);
    EXPECT_NEAR(static_cast<double>(widened.columns) / square.columns, 2.0, 0.1);
    destroy_demo(demo);
}

}  // namespace
