// A frame composed as cells (compose_cells, for the terminal) against the
// same frame composed as a picture (compose_frame): the same view, a glyph
// code per lit cell that the font draws exactly as the picture shows that
// cell, and the generator left in the same state, so the frames after
// stay the same too. Both demos run side by side through a run of frames
// at fixed tick times.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "support/glyph_blocks.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

struct CellsCase {
    const char* name;
    int columns, rows;
    FrameLook look;
};

FrameLook look_of(int background, double sparks, float aspect) {
    FrameLook look;
    look.background_index = background;
    look.sparks_per_frame = sparks;
    look.cell_aspect = aspect;
    // The readout is the output's own in cells; the picture's would cover
    // cells of the rain.
    look.show_frame_rate = false;
    return look;
}

void PrintTo(const CellsCase& c, std::ostream* out) {
    *out << c.name;
}

class FrameCells : public ::testing::TestWithParam<CellsCase> {};

TEST_P(FrameCells, MatchThePictureCellForCellThroughARunOfFrames) {
    const CellsCase& c = GetParam();
    const std::string model = source_dir() + "/tests/data/ship_4544.asc";
    Mesh picture_mesh, cells_mesh;
    Demo picture, cells;
    create_demo(picture, c.columns * 8, c.rows * 8, picture_mesh, model.c_str());
    create_demo(cells, c.columns * 8, c.rows * 8, cells_mesh, model.c_str());
    std::vector<unsigned char> codes(static_cast<std::size_t>(c.columns) * c.rows, 0xAA);

    constexpr int FRAMES = 150;
    std::uint32_t generator = 1;
    std::int32_t now = 5000;
    int lit_seen = 0;
    for (int frame = 0; frame < FRAMES; ++frame) {
        const std::uint32_t elapsed = 20000 + 977u * static_cast<std::uint32_t>(frame % 7);
        now += static_cast<std::int32_t>(elapsed);
        const FrameTime time{frame_seconds_for_ticks(elapsed), now};

        // The mesh draws through the library's current z-buffer: each
        // demo's own, in turn.
        seed_random(generator);
        set_zbuffer(picture.depth_buffer);
        compose_frame(picture, time, c.look);
        const std::uint32_t after_picture = random_seed;
        seed_random(generator);
        set_zbuffer(cells.depth_buffer);
        compose_cells(cells, time, c.look, codes.data());
        ASSERT_EQ(random_seed, after_picture) << "frame " << frame;
        generator = after_picture;

        for (int y = 0; y < c.rows; ++y) {
            ASSERT_EQ(std::memcmp(picture.cell_view->line[y], cells.cell_view->line[y], c.columns),
                      0)
                << "view row " << y << " of frame " << frame;
            for (int x = 0; x < c.columns; ++x) {
                const int shade = cells.cell_view->line[y][x];
                const unsigned char code = codes[static_cast<std::size_t>(y) * c.columns + x];
                if (shade == 0) {
                    ASSERT_EQ(code, 0) << "unlit cell " << x << "," << y << " of frame " << frame;
                    ASSERT_TRUE(cell_is_black(picture.back_buffer, x, y));
                } else {
                    ++lit_seen;
                    ASSERT_TRUE(cell_shows_text(picture.back_buffer, x, y, code, shade))
                        << "cell " << x << "," << y << " of frame " << frame << " code "
                        << int(code);
                }
            }
        }
    }
    // The run must have lit cells to compare, or it proves nothing.
    EXPECT_GT(lit_seen, FRAMES * c.columns / 2);
    destroy_demo(picture);
    destroy_demo(cells);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameCells,
    ::testing::Values(CellsCase{"terminal_80x24", 80, 24, look_of(128, 1.0, 2.0f)},
                      CellsCase{"terminal_240x67_dense", 240, 67, look_of(48, 6.0, 2.1f)},
                      CellsCase{"window_80x60", 80, 60, look_of(128, 1.0, 1.0f)},
                      CellsCase{"one_column", 1, 30, look_of(255, 0.5, 2.0f)},
                      CellsCase{"one_row", 50, 1, look_of(128, 3.0, 2.0f)}),
    [](const ::testing::TestParamInfo<CellsCase>& info) { return std::string(info.param.name); });

}  // namespace
