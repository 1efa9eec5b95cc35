// A frame allocates nothing: hundreds of frames of the demo with the
// bundled ship, composed on memory bitmaps, with every heap allocation on
// this thread counted (the library's included).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "frame/frame.h"
#include "loader/asc_loader.h"
#include "support/unit_test_support.h"

namespace {

// Long enough for several trails to fall the height of the field and for
// the readout to show every kind of value.
constexpr int COUNTED_FRAMES = 600;
constexpr int WARM_UP_FRAMES = 300;

TEST(AllocationCounter, SeesOurAllocationsAndTheLibrarys) {
    // Kept where the compiler must assume they are used, so neither
    // allocation can be optimised away.
    static void* volatile block;
    static std::string* volatile text;
    start_counting_allocations();
    block = std::malloc(64);
    text = new std::string(100, 'x');
    BitmapPtr bitmap = make_bitmap(16, 16);  // created by the library
    const long counted = stop_counting_allocations();
    std::free(block);
    delete text;
    // malloc, the new string with its buffer, and at least the bitmap.
    EXPECT_GE(counted, 4);

    start_counting_allocations();
    EXPECT_EQ(stop_counting_allocations(), 0);
}

TEST(FrameAllocation, FramesWithTheBundledShipAllocateNothing) {
    Demo demo;
    Mesh mesh;
    const std::string ship = bundled_ship_path();
    create_demo(demo, 640, 480, mesh, ship.c_str());
    ASSERT_GT(mesh.face_count, 0) << ship;
    // A demo that has been running a while: whatever the library builds on
    // first use is built, and the rain is dense.
    for (int frame = 0; frame < WARM_UP_FRAMES; ++frame)
        compose_frame(demo, FrameTime{frame_seconds_for_ticks(1193), 0});

    // A spread of frame lengths: none elapsed ("-1"), short, long.
    const std::uint32_t frame_ticks[] = {0, 19, 1193, 23863, 1193181};
    std::uint32_t now = 0;
    start_counting_allocations();
    for (int frame = 0; frame < COUNTED_FRAMES; ++frame) {
        const std::uint32_t ticks = frame_ticks[frame % std::size(frame_ticks)];
        now += ticks;
        compose_frame(demo,
                      FrameTime{frame_seconds_for_ticks(ticks), static_cast<std::int32_t>(now)});
    }
    EXPECT_EQ(stop_counting_allocations(), 0);
    destroy_demo(demo);
}

// The front ends' look too: the steady rain, its glyph changes and a glyph
// set's blit, once the set is made (the look is made before the frames).
TEST(FrameAllocation, SteadyRainFramesWithAGlyphSetAllocateNothing) {
    Demo demo;
    Mesh mesh;
    const std::string ship = bundled_ship_path();
    create_demo(demo, 640, 480, mesh, ship.c_str());
    FrameLook look;
    look.rain_style = RainStyle::steady;
    look.glyphs = glyph_set_named("katakana");
    look.glyph_changes_per_second = 1.0;
    look.sparks_per_frame = 3.0;
    for (int frame = 1; frame <= WARM_UP_FRAMES; ++frame)
        compose_frame(demo, FrameTime{0.02f, frame * 23863}, look);
    std::vector<unsigned char> codes(static_cast<std::size_t>(demo.cell_view->w) *
                                     demo.cell_view->h);
    start_counting_allocations();
    for (int frame = WARM_UP_FRAMES + 1; frame <= WARM_UP_FRAMES + COUNTED_FRAMES; ++frame) {
        if (frame % 2 == 0)
            compose_frame(demo, FrameTime{0.02f, frame * 23863}, look);
        else
            compose_cells(demo, FrameTime{0.02f, frame * 23863}, look, codes.data());
    }
    EXPECT_EQ(stop_counting_allocations(), 0);
    destroy_demo(demo);
}

}  // namespace
