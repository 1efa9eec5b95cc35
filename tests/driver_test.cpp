// The front ends' driver and controls without a display or a terminal: the
// frame fitted to an output, the held clock's moments, the pace, the loop
// run against an output of the test's own, and a table of keys and what
// each changes.
#include <gtest/gtest.h>

#include <allegro.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame_controls.h"
#include "frontend_driver.h"
#include "support/picture_hash.h"
#include "support/unit_test_support.h"
#include "util/random.h"

namespace {

using std::chrono::milliseconds;

// The tick of frame k at `rate` frames a second: k / rate seconds of
// TIMERS_PER_SECOND ticks, rounded toward minus infinity.
std::int64_t moment(std::int64_t k, std::int64_t rate) {
    const std::int64_t product = k * TIMERS_PER_SECOND;
    return product >= 0 ? product / rate : -((-product + rate - 1) / rate);
}

// ---- the frame fitted to the output -------------------------------------------

struct FitCase {
    const char* name;
    OutputSize output;
    int scale_option;
    FrameFit fit;
};

void PrintTo(const FitCase& row, std::ostream* out) {
    *out << row.name;
}

class FrameFitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(FrameFitting, TakesTheOutputsSideOverTheScale) {
    const FitCase& row = GetParam();
    LookOptions look;
    look.cell_scale = row.scale_option;
    const FrameFit fit = fit_frame(row.output, look);
    EXPECT_EQ(fit.width, row.fit.width);
    EXPECT_EQ(fit.height, row.fit.height);
    EXPECT_EQ(fit.scale, row.fit.scale);
}

const FitCase FIT_CASES[] = {
    {"window_of_the_demos_size", {640, 480, true}, AUTO_CELL_SCALE, {640, 480, 1}},
    // 1920 / 640 = 3, 1080 / 480 = 2: the smaller.
    {"full_hd_auto", {1920, 1080, true}, AUTO_CELL_SCALE, {960, 540, 2}},
    {"odd_sides_leave_a_black_edge", {1283, 963, true}, AUTO_CELL_SCALE, {641, 481, 2}},
    {"scale_asked", {100, 100, true}, 3, {33, 33, 3}},
    {"scale_larger_than_the_output", {5, 7, true}, 8, {1, 1, 5}},
    // A character cell is never enlarged, whatever its count.
    {"terminal_large", {200 * 8, 120 * 8, false}, AUTO_CELL_SCALE, {1600, 960, 1}},
    {"terminal_one_cell", {8, 8, false}, AUTO_CELL_SCALE, {8, 8, 1}},
};

INSTANTIATE_TEST_SUITE_P(Table, FrameFitting, ::testing::ValuesIn(FIT_CASES),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- moments and pace ------------------------------------------------------------

// Frame k at k / rate seconds of 1193181 ticks, rounded down, before the
// start too.
TEST(HeldMoments, AreWholeTicksRoundedDownInSixtyFourBits) {
    struct Row {
        long index, rate;
        std::int64_t ticks;
    };
    const Row rows[] = {
        {0, 25, 0},
        {1, 50, 23863},    // 23863.62
        {-1, 50, -23864},  // -23863.62, down
        {25, 25, 1193181},
        {3, 7, 511363},    // 3579543 / 7 = 511363.29
        {-3, 7, -511364},  // down, not toward zero
        {10000000, 1, 11931810000000},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ticks_for_frame(row.index, row.rate), row.ticks)
            << row.index << " at " << row.rate;
    }
    // The clock's 32 bits wrap as the clock does.
    EXPECT_EQ(clock_ticks(std::int64_t{1} << 32), 0);
    EXPECT_EQ(clock_ticks((std::int64_t{1} << 32) + 5), 5);
    EXPECT_EQ(clock_ticks(std::int64_t{1} << 31), INT32_MIN);
    EXPECT_EQ(clock_ticks(-1), -1);
}

TEST(Pace, ADelayAfterTheLastStartNoBurstAfterAnOverrunAndFromNowWhenPaused) {
    const DriverClock::time_point start{};
    const auto at = [&](int ms) { return start + milliseconds(ms); };
    EXPECT_EQ(next_frame_start(at(0), at(5), 20000, false), at(20));
    EXPECT_EQ(next_frame_start(at(0), at(50), 20000, false), at(50)) << "overran: at once";
    EXPECT_EQ(next_frame_start(at(0), at(50), 20000, true), at(70)) << "paused: from now";
    EXPECT_EQ(next_frame_start(at(0), at(3), 0, false), at(3)) << "unpaced";
}

// --rate sets the pace to match unless --delay is given, before or after.
TEST(PaceOptions, RateDelayAndFrames) {
    struct Row {
        std::vector<const char*> words;
        ParseOutcome outcome;
        long delay, rate, frames;
    };
    const Row rows[] = {
        {{}, ParseOutcome::run, DEFAULT_DELAY_MICROSECONDS, 0, 0},
        {{"--rate", "25"}, ParseOutcome::run, 40000, 25, 0},
        {{"--rate", "50", "--delay", "0"}, ParseOutcome::run, 0, 50, 0},
        {{"--delay", "0", "--rate", "50"}, ParseOutcome::run, 0, 50, 0},
        {{"--frames=200", "-rate", "240"}, ParseOutcome::run, 4166, 240, 200},
        {{"--rate", "0"}, ParseOutcome::usage_error, 0, 0, 0},
        {{"--rate", "241"}, ParseOutcome::usage_error, 0, 0, 0},
        {{"--frames", "0"}, ParseOutcome::usage_error, 0, 0, 0},
    };
    for (const Row& row : rows) {
        std::vector<const char*> argv = {"test"};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        Pace pace;
        OptionTable table;
        add_pace_options(table, pace);
        std::string error;
        const ParseOutcome outcome =
            parse_options(static_cast<int>(argv.size()), argv.data(), table, nullptr, error);
        EXPECT_EQ(outcome, row.outcome) << argv.size() << " words: " << error;
        if (outcome != ParseOutcome::run)
            continue;
        EXPECT_EQ(pace.delay_microseconds, row.delay);
        EXPECT_EQ(pace.rate, row.rate);
        EXPECT_EQ(pace.frames, row.frames);
    }
}

// ---- the loop ---------------------------------------------------------------------

// What the loop handed the output at one present.
struct Shown {
    long index;
    bool composed;
    float seconds;
    std::int32_t ticks;  // the clock as the frame was presented
    int width, height, scale;
    bool cells;
    std::uint64_t hash;  // of the picture, or of the cells' shades
};

// An output of the test's own: a size it changes when told, keys handed
// in at chosen waits, and a record of every present.
class ScriptedOutput : public FrameOutput {
  public:
    OutputSize size() const override { return size_; }
    bool takes_cells() const override { return cells_; }
    void present(const ComposedFrame& frame, FrameControls&) override {
        const BITMAP* picture =
            frame.glyph_codes != nullptr ? frame.demo.cell_view : frame.demo.back_buffer;
        shown.push_back({frame.index, frame.composed, frame.seconds, tick_count.load(),
                         frame.demo.mode_width, frame.demo.mode_height, frame.scale,
                         frame.glyph_codes != nullptr, picture_hash(picture)});
    }
    bool wait(DriverClock::time_point, bool wake_on_input, FrameControls& controls,
              LookOptions& look, long& delay) override {
        woken_by_input.push_back(wake_on_input);
        const auto keys = keys_at.find(waits_++);
        if (keys != keys_at.end()) {
            for (const char key : keys->second)
                apply_control(control_for_character(key), controls, look, delay);
        }
        const auto resize = sizes_at.find(waits_ - 1);
        if (resize != sizes_at.end())
            size_ = resize->second;
        return waits_ < wait_limit;
    }
    bool ends_after_last_frame() const override { return ends_; }
    int close() override {
        ++closed;
        return CLOSED_STATUS;
    }

    static constexpr int CLOSED_STATUS = 7;
    OutputSize size_{64, 48, true};
    bool cells_ = false;
    bool ends_ = false;
    int wait_limit = 1000;
    std::map<int, std::string> keys_at;  // the keys the wait of that number brings
    std::map<int, OutputSize> sizes_at;  // the size the output has after that wait
    std::vector<Shown> shown;
    std::vector<bool> woken_by_input;
    int closed = 0;

  private:
    int waits_ = 0;
};

class DriverLoop : public ::testing::Test {
  protected:
    void SetUp() override { look.model = std::string(SHIPRAIN_DATA_DIR) + "/shipB.asc"; }
    void TearDown() override { tick_count.hold(0); }

    int run() {
        seed_random(1);
        return drive_front_end(output, look, pace);
    }

    // The picture the frame core composes for frames 0 .. count - 1 at
    // rate frames a second, from the same start: independently of the
    // driver, the clock held by hand.
    std::uint64_t reference_picture(int width, int height, long rate, int count) {
        Mesh mesh;
        Demo demo;
        create_demo(demo, width, height, mesh, look.model.c_str());
        seed_random(1);
        const auto ticks = [rate](long k) { return static_cast<std::int32_t>(moment(k, rate)); };
        for (long k = 0; k < count; ++k) {
            tick_count.hold(ticks(k));
            const float seconds = frame_seconds_for_ticks(ticks_between(ticks(k - 1), ticks(k)));
            compose_frame(demo, FrameTime{seconds, ticks(k)}, frame_look_for(look, width / 8));
        }
        const std::uint64_t hash = picture_hash(demo.back_buffer);
        destroy_demo(demo);
        return hash;
    }

    ScriptedOutput output;
    LookOptions look;
    Pace pace;
};

// A recording's loop: frame k at exactly k / rate, each composed once and
// handed over, then the output completes.
TEST_F(DriverLoop, HeldMomentsComposeEachFrameOnceThenTheOutputEnds) {
    output.ends_ = true;
    pace.delay_microseconds = 0;
    pace.rate = 50;
    pace.frames = 12;
    EXPECT_EQ(run(), ScriptedOutput::CLOSED_STATUS);
    EXPECT_EQ(output.closed, 1);
    ASSERT_EQ(output.shown.size(), 12U);
    for (long k = 0; k < 12; ++k) {
        const Shown& frame = output.shown[k];
        EXPECT_EQ(frame.index, k);
        EXPECT_TRUE(frame.composed);
        EXPECT_EQ(frame.ticks, moment(k, 50)) << k;
        const auto step = static_cast<std::uint32_t>(moment(k, 50) - moment(k - 1, 50));
        EXPECT_EQ(frame.seconds, frame_seconds_for_ticks(step)) << k;
    }
    EXPECT_EQ(output.shown.back().hash, reference_picture(64, 48, 50, 12));
}

// Space holds the picture (nothing composed, the moment stays), '.' moves
// it on by exactly one moment, q ends; while held the wait wakes on keys.
TEST_F(DriverLoop, PauseHoldsTheMomentAndAStepMovesItByOne) {
    pace.rate = 25;
    output.keys_at = {{2, " "}, {5, "."}, {7, "q"}};
    EXPECT_EQ(run(), ScriptedOutput::CLOSED_STATUS);
    // Frames 0, 1, 2 run; paused after the third wait.
    ASSERT_EQ(output.shown.size(), 8U);
    const std::vector<long> indices = {0, 1, 2, 2, 2, 2, 3, 3};
    const std::vector<bool> composed = {true, true, true, false, false, false, true, false};
    for (std::size_t i = 0; i < output.shown.size(); ++i) {
        EXPECT_EQ(output.shown[i].index, indices[i]) << i;
        EXPECT_EQ(output.shown[i].composed, composed[i]) << i;
    }
    EXPECT_EQ(output.shown[5].hash, output.shown[2].hash) << "the held picture changed";
    EXPECT_EQ(output.shown[6].ticks, moment(3, 25));
    EXPECT_EQ(output.woken_by_input,
              (std::vector<bool>{false, false, false, true, true, true, true, true}));
}

// --frames N on a screen: N moments, then the last picture stays until
// the output ends the program.
TEST_F(DriverLoop, AfterTheLastFrameOnAScreenThePictureStays) {
    pace.rate = 50;
    pace.frames = 3;
    output.wait_limit = 6;
    EXPECT_EQ(run(), ScriptedOutput::CLOSED_STATUS);
    ASSERT_EQ(output.shown.size(), 6U);
    for (std::size_t i = 3; i < output.shown.size(); ++i) {
        EXPECT_FALSE(output.shown[i].composed) << i;
        EXPECT_EQ(output.shown[i].index, 2);
        EXPECT_EQ(output.shown[i].hash, output.shown[2].hash);
    }
    EXPECT_TRUE(output.woken_by_input.back());
}

// The frame follows the output's size and the scale its size gives; an
// output of cells gets the frame as cells at one pixel a glyph's cell.
TEST_F(DriverLoop, FitsEveryFrameToTheOutputsSizeNow) {
    output.sizes_at = {{0, {1920, 1080, true}}, {1, {1283, 963, true}}};
    output.wait_limit = 3;
    run();
    ASSERT_EQ(output.shown.size(), 3U);
    EXPECT_EQ(output.shown[0].width, 64);
    EXPECT_EQ(output.shown[0].scale, 1);
    EXPECT_EQ(output.shown[1].width, 960);
    EXPECT_EQ(output.shown[1].height, 540);
    EXPECT_EQ(output.shown[1].scale, 2);
    EXPECT_EQ(output.shown[2].width, 641);
    EXPECT_EQ(output.shown[2].height, 481);

    ScriptedOutput terminal;
    terminal.cells_ = true;
    terminal.size_ = {80 * 8, 24 * 8, false};
    terminal.sizes_at = {{0, {200 * 8, 120 * 8, false}}};
    terminal.wait_limit = 2;
    drive_front_end(terminal, look, pace);
    ASSERT_EQ(terminal.shown.size(), 2U);
    EXPECT_TRUE(terminal.shown[0].cells);
    EXPECT_EQ(terminal.shown[1].width, 1600);
    EXPECT_EQ(terminal.shown[1].scale, 1);
}

// ---- the controls ------------------------------------------------------------------

// One row: keys typed from a state, and what they leave.
struct ControlCase {
    const char* name;
    std::string keys;
    int background = 48;
    double density = 2.0;
    long delay = 20000;
    // What is left:
    int background_after = 48;
    double density_after = 2.0;
    long delay_after = 20000;
    bool paused = false;
    int steps = 0;
    std::string note;
    bool quit = false;
};

void PrintTo(const ControlCase& row, std::ostream* out) {
    *out << row.name;
}

ControlCase row(const char* name, const std::string& keys,
                const std::function<void(ControlCase&)>& expect) {
    ControlCase c;
    c.name = name;
    c.keys = keys;
    expect(c);
    return c;
}

class Controls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(Controls, EachKeyChangesItsPartWithinItsLimits) {
    const ControlCase& c = GetParam();
    FrameControls controls;
    LookOptions look;
    look.background_index = c.background;
    look.density = c.density;
    long delay = c.delay;
    for (const char key : c.keys)
        apply_control(control_for_character(key), controls, look, delay);
    EXPECT_EQ(look.background_index, c.background_after);
    EXPECT_DOUBLE_EQ(look.density, c.density_after);
    EXPECT_EQ(delay, c.delay_after);
    EXPECT_EQ(controls.paused, c.paused);
    EXPECT_EQ(controls.steps, c.steps);
    EXPECT_EQ(controls.note, c.note);
    EXPECT_EQ(controls.quit, c.quit);
}

const ControlCase CONTROL_CASES[] = {
    row("darker", "]", [](ControlCase& c) { c.background_after = 40, c.note = "background 40"; }),
    row("darker_to_black", "]]]]]]]",
        [](ControlCase& c) { c.background_after = 0, c.note = "background 0"; }),
    row("lighter_to_white", std::string(40, '['),
        [](ControlCase& c) { c.background_after = 255, c.note = "background 255"; }),
    row("denser", "+", [](ControlCase& c) { c.density_after = 2.5, c.note = "density 2.5"; }),
    row("denser_without_shift", "=",
        [](ControlCase& c) { c.density_after = 2.5, c.note = "density 2.5"; }),
    row("sparser", "-", [](ControlCase& c) { c.density_after = 1.6, c.note = "density 1.6"; }),
    row("densest", std::string(100, '+'),
        [](ControlCase& c) { c.density_after = 100, c.note = "density 100"; }),
    row("sparsest", std::string(100, '-'),
        [](ControlCase& c) { c.density_after = 0.01, c.note = "density 0.01"; }),
    row("faster", ">",
        [](ControlCase& c) { c.delay_after = 16000, c.note = "62.5 frames a second"; }),
    row("slower", "<",
        [](ControlCase& c) { c.delay_after = 25000, c.note = "40 frames a second"; }),
    row("fastest", std::string(100, '>'),
        [](ControlCase& c) { c.delay_after = 1000, c.note = "1000 frames a second"; }),
    row("slowest", "<",
        [](ControlCase& c) {
            c.delay = 9000000, c.delay_after = 10000000, c.note = "0.1 frames a second";
        }),
    row("unpaced_stays_unpaced", ">",
        [](ControlCase& c) { c.delay = 0, c.delay_after = 0, c.note = "no pause between frames"; }),
    row("slower_from_unpaced", "<",
        [](ControlCase& c) { c.delay = 0, c.delay_after = 1250, c.note = "800 frames a second"; }),
    row("pause", " ", [](ControlCase& c) { c.paused = true; }),
    row("step_pauses_first", ".", [](ControlCase& c) { c.paused = true; }),
    row("steps_while_paused", " ..", [](ControlCase& c) { c.paused = true, c.steps = 2; }),
    row("going_on_drops_the_steps", " .. ", [](ControlCase&) {}),
    row("quit", "q", [](ControlCase& c) { c.quit = true; }),
    row("unknown_key", "Z!9\x1b", [](ControlCase&) {}),
    row("zoom_in", "z", [](ControlCase& c) { c.note = "zoom 1.25"; }),
    row("zoom_in_and_out", "zzx", [](ControlCase& c) { c.note = "zoom 1.25"; }),
    row("next_colour", "c", [](ControlCase& c) { c.note = "colour amber"; }),
    row("next_glyphs", "g", [](ControlCase& c) { c.note = "glyphs katakana-mirrored"; }),
    row("reset", "r", [](ControlCase& c) { c.note = "view reset"; }),
};

INSTANTIATE_TEST_SUITE_P(Table, Controls, ::testing::ValuesIn(CONTROL_CASES),
                         [](const ::testing::TestParamInfo<ControlCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ControlsRequests, TurnsSaveFullscreenAndHelpAreLeftForTheOutput) {
    FrameControls controls;
    LookOptions look;
    long delay = 20000;
    for (const Control control : {Control::turn_left, Control::turn_left, Control::turn_down,
                                  Control::save, Control::fullscreen, Control::help})
        apply_control(control, controls, look, delay);
    EXPECT_EQ(controls.turn_y, -2 * ARROW_TURN_UNITS);
    EXPECT_EQ(controls.turn_x, ARROW_TURN_UNITS);
    EXPECT_TRUE(controls.save);
    EXPECT_TRUE(controls.fullscreen);
    EXPECT_TRUE(controls.help);
    apply_control(control_for_character('?'), controls, look, delay);
    EXPECT_FALSE(controls.help);
}

}  // namespace
