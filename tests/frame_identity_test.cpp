// Every pixel of 1000 composed frames, at two screen sizes, against
// hashes recorded from an earlier build: a change that is meant to leave
// the picture alone (a faster draw loop, a restructured frame) must leave
// the low-resolution view, the z-buffer and the full frame byte for byte as
// they were.
//
// The frames run at fixed tick times: each frame's length and the tick
// count its glyph pass starts from come from a fixed sequence, and the
// model is a fixture (tests/data/ship_4544.asc) that stays put when the
// bundled ship changes. tests/data/frame_hashes.txt says how it was made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "saver_options.h"
#include "util/cell_grid.h"
#include "support/picture_hash.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

constexpr int FRAMES = 1000;

// The frames' tick lengths: a fixed mix of frames with no tick (readout
// "-1", no turn), ordinary ones and a few of several seconds, so every
// orientation and every readout width comes up.
class TickSequence {
  public:
    std::uint32_t next_elapsed() {
        state_ = state_ * 1664525u + 1013904223u;
        const std::uint32_t pick = state_ >> 8;
        if (pick % 10 == 0)
            return 0;
        if (pick % 97 == 0)
            return 1193181u * (1 + pick % 4);
        return 1 + pick % 40000;
    }

  private:
    std::uint32_t state_ = 12345;
};

struct FrameHashes {
    std::uint64_t cell_view, depth_buffer, back_buffer;
};

// The fixture and every surface for one screen size, set up as the demo
// sets up.
class FixedFrames {
  public:
    FixedFrames(int width_px, int height_px) {
        const std::string path = source_dir() + "/tests/data/ship_4544.asc";
        create_demo(demo_, width_px, height_px, mesh_, path.c_str());
    }
    ~FixedFrames() { destroy_demo(demo_); }

    int face_count() const { return mesh_.face_count; }

    // One frame of `elapsed` ticks whose glyph pass starts at `glyph_ticks`.
    FrameHashes compose(std::uint32_t elapsed, std::int32_t glyph_ticks,
                        const FrameLook& look = FrameLook{}) {
        compose_frame(demo_, FrameTime{frame_seconds_for_ticks(elapsed), glyph_ticks}, look);
        return {picture_hash(demo_.cell_view),
                picture_hash(demo_.depth_buffer, static_cast<int>(sizeof(float))),
                picture_hash(demo_.back_buffer)};
    }

  private:
    Mesh mesh_;
    Demo demo_;
};

std::string hash_line(int width, int height, int frame, const FrameHashes& hashes) {
    char line[128];
    std::snprintf(line, sizeof line, "%dx%d %d %016llx %016llx %016llx", width, height, frame,
                  static_cast<unsigned long long>(hashes.cell_view),
                  static_cast<unsigned long long>(hashes.depth_buffer),
                  static_cast<unsigned long long>(hashes.back_buffer));
    return line;
}

std::vector<std::string> frame_lines(int width, int height, const FrameLook& look = FrameLook{}) {
    std::vector<std::string> lines;
    FixedFrames frames(width, height);
    if (frames.face_count() == 0) {
        ADD_FAILURE() << "no faces in tests/data/ship_4544.asc";
        return lines;
    }
    seed_random(1);  // the generator as the demo starts it
    TickSequence ticks;
    // Starts short of 2^31 so the count turns negative along the way.
    std::int32_t now = INT32_MAX - 5000000;
    for (int frame = 0; frame < FRAMES; ++frame) {
        const std::uint32_t elapsed = ticks.next_elapsed();
        now = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + elapsed);
        lines.push_back(hash_line(width, height, frame, frames.compose(elapsed, now, look)));
    }
    return lines;
}

std::vector<std::string> reference_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

// The recorded lines of one screen size.
std::vector<std::string> reference_lines_for(int width, int height) {
    const std::string prefix = std::to_string(width) + "x" + std::to_string(height) + " ";
    std::vector<std::string> expected;
    for (const std::string& line : reference_lines(source_dir() + "/tests/data/frame_hashes.txt")) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            expected.push_back(line);
    }
    return expected;
}

// How many of the lines differ; the first that does is reported unless
// differences are what the caller expects.
int frames_differing(const std::vector<std::string>& lines,
                     const std::vector<std::string>& expected, bool report = true) {
    if (lines.size() != expected.size()) {
        ADD_FAILURE() << lines.size() << " frames, not " << expected.size();
        return -1;
    }
    int differing = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != expected[i] && differing++ == 0 && report)
            ADD_FAILURE() << "first differing frame:\n  got      " << lines[i] << "\n  expected "
                          << expected[i];
    }
    return differing;
}

// Each line cut after the size, the frame number and the first `hashes`
// hashes.
std::vector<std::string> leading_fields(const std::vector<std::string>& lines, int hashes) {
    std::vector<std::string> cut;
    for (const std::string& line : lines) {
        std::size_t end = 0;
        for (int field = 0; field < 2 + hashes && end != std::string::npos; ++field)
            end = line.find(' ', end + 1);
        cut.push_back(line.substr(0, end));
    }
    return cut;
}

struct ScreenSize {
    int width, height;
};

void PrintTo(const ScreenSize& size, std::ostream* out) {
    *out << size.width << "x" << size.height;
}

class FrameIdentity : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(FrameIdentity, EveryFrameMatchesTheRecordedHashes) {
    const ScreenSize size = GetParam();
    const std::vector<std::string> lines = frame_lines(size.width, size.height);
    ASSERT_EQ(lines.size(), static_cast<size_t>(FRAMES));

    // SHIPRAIN_WRITE_FRAME_HASHES=<file> appends this size's lines instead
    // of comparing: how the reference file is made.
    if (const char* out = std::getenv("SHIPRAIN_WRITE_FRAME_HASHES")) {
        std::ofstream file(out, std::ios::app);
        for (const std::string& line : lines)
            file << line << '\n';
        GTEST_SKIP() << "wrote the hashes to " << out;
    }

    const std::vector<std::string> expected = reference_lines_for(size.width, size.height);
    ASSERT_EQ(expected.size(), lines.size())
        << "no reference for " << size.width << "x" << size.height;
    // The first differing frame says most; the count says how far it spread.
    EXPECT_EQ(frames_differing(lines, expected), 0) << "frames that differ from the reference";
}

INSTANTIATE_TEST_SUITE_P(Screens, FrameIdentity,
                         ::testing::Values(ScreenSize{640, 480}, ScreenSize{1920, 1080}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The front ends compose with the look their options ask for. The demo's
// own look (the background 128, one spark a frame for the 80 columns of a
// 640 x 480 frame, glyphs at their size, the tumble) with the readout
// (--fps) gives the demo's frames to the byte; without the readout, the
// view and the z-buffer still are (the readout is drawn on the full frame
// only). The front ends' depth shade, which keeps the model's nearest point
// lit and its far side above the background, is no option: the demo's is
// put in its place here.
TEST(SaverFrameIdentity, TheDemosLookComposesTheDemosFrames) {
    constexpr int WIDTH = 640, HEIGHT = 480;
    const std::vector<std::string> expected = reference_lines_for(WIDTH, HEIGHT);
    ASSERT_EQ(expected.size(), static_cast<size_t>(FRAMES));

    const char* with_readout[] = {
        SAVER_PROGRAM, "--background", "128",    "--density", "1",        "--scale", "1",
        "--turn",      "tumble",       "--rain", "demo",      "--glyphs", "font",    "--fps"};
    const char* without_readout[] = {
        SAVER_PROGRAM, "--background", "128",    "--density", "1",        "--scale", "1",
        "--turn",      "tumble",       "--rain", "demo",      "--glyphs", "font"};
    SaverOptions shown, quiet;
    std::string error;
    ASSERT_EQ(parse_saver_options(14, with_readout, nullptr, shown, error), ParseOutcome::run);
    ASSERT_EQ(parse_saver_options(13, without_readout, nullptr, quiet, error), ParseOutcome::run);
    const auto demo_shaded = [](FrameLook look) {
        look.depth_shade = DepthShade{};
        return look;
    };
    // The frame at the screen's own size: glyphs at their size.
    ASSERT_EQ(cell_scale_for(shown.look, WIDTH, HEIGHT), 1);
    const int columns = cells_for_pixels(frame_side_for(WIDTH, 1));

    EXPECT_EQ(
        frames_differing(
            frame_lines(WIDTH, HEIGHT, demo_shaded(frame_look_for(shown.look, columns))), expected),
        0)
        << "with --fps";
    const std::vector<std::string> quiet_lines =
        frame_lines(WIDTH, HEIGHT, demo_shaded(frame_look_for(quiet.look, columns)));
    EXPECT_EQ(frames_differing(leading_fields(quiet_lines, 2), leading_fields(expected, 2)), 0)
        << "view and z-buffer without --fps";
    EXPECT_EQ(frames_differing(quiet_lines, expected, false), FRAMES) << "the readout is not drawn";
}

}  // namespace
