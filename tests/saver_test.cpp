// The screensaver front end without a display: its command line, the frame
// code at the sizes a window can take (and changes between them), the
// shade of --background, and the cache of converted models, with the real
// converter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "loader/asc_loader.h"
#include "model_source.h"
#include "saver_options.h"
#include "support/model_fixtures.h"
#include "support/test_files.h"
#include "support/unit_test_support.h"
#include "util/cell_grid.h"
#include "util/program.h"

#ifndef SHIPRAIN_MODEL_EXE
// The build may define this as the converter's path; when it is left empty, both SaverModelCache
// tests find converter.empty() and skip before creating any cache.
#define SHIPRAIN_MODEL_EXE ""  // built without the converter: its tests skip
#endif

namespace {

// ---- the command line -------------------------------------------------------

struct OptionCase {
    const char* name;
    std::vector<const char*> words;  // after the program's name
    const char* screensaver_window;  // XSCREENSAVER_WINDOW, or null
    // The parse_saver_options result the row expects. The target and window_id columns are checked
    // only when this is RUN, so help, version and error rows just fill them with own_window and 0.
    ParseOutcome outcome;
    PresenterTarget::Kind target;
    // Compared only for given_window rows, where it must equal the id taken from --window-id or
    // XSCREENSAVER_WINDOW.
    unsigned long window_id;
};

// gtest finds this overload by argument-dependent lookup and uses it whenever it prints a
// parameter, so failures name the row instead of dumping its bytes.
void PrintTo(const OptionCase& row, std::ostream* out) {
    *out << row.name;
}

using Target = PresenterTarget::Kind;
// Short aliases keep most table rows on one line.
constexpr ParseOutcome RUN = ParseOutcome::run;
constexpr ParseOutcome BAD = ParseOutcome::usage_error;

// Each row runs the parser once. The table covers one and two dashes, --window-id in hex and
// decimal, and precedence: --window-id beats both --root and the environment. It also covers
// --help winning after other options, and bounds: 0x100000000 is one past 32 bits and 10000001 one
// past the longest delay.
const OptionCase OPTION_CASES[] = {
    {"nothing", {}, nullptr, RUN, Target::own_window, 0},
    {"root", {"--root"}, nullptr, RUN, Target::root_window, 0},
    {"root_one_dash", {"-root"}, nullptr, RUN, Target::root_window, 0},
    {"window_id_hex", {"--window-id", "0x2a00007"}, nullptr, RUN, Target::given_window, 0x2a00007},
    {"window_id_decimal", {"-window-id", "44040199"}, nullptr, RUN, Target::given_window, 44040199},
    // xscreensaver runs its hacks with --root and names its window in the
    // environment; without --root the variable means nothing.
    {"root_with_screensaver_window", {"--root"}, "0x400007", RUN, Target::given_window, 0x400007},
    {"screensaver_window_alone", {}, "0x400007", RUN, Target::own_window, 0},
    {"window_id_over_screensaver_window",
     {"--root", "--window-id", "0x500001"},
     "0x400007",
     RUN,
     Target::given_window,
     0x500001},
    {"window_id_then_root",
     {"--window-id", "77", "--root"},
     nullptr,
     RUN,
     Target::given_window,
     77},
    {"help", {"--delay", "5", "-help"}, nullptr, ParseOutcome::help, Target::own_window, 0},
    {"version", {"--version"}, nullptr, ParseOutcome::version, Target::own_window, 0},
    {"unknown_option", {"--bogus"}, nullptr, BAD, Target::own_window, 0},
    {"model_operand", {"model.obj"}, nullptr, RUN, Target::own_window, 0},
    {"two_models", {"--model", "a.obj", "model.obj"}, nullptr, BAD, Target::own_window, 0},
    {"triple_dash", {"---root"}, nullptr, BAD, Target::own_window, 0},
    {"delay_missing", {"--delay"}, nullptr, BAD, Target::own_window, 0},
    {"delay_negative", {"--delay", "-1"}, nullptr, BAD, Target::own_window, 0},
    {"delay_words", {"--delay", "fast"}, nullptr, BAD, Target::own_window, 0},
    {"delay_too_long", {"--delay", "10000001"}, nullptr, BAD, Target::own_window, 0},
    {"delay_trailing", {"--delay", "20000us"}, nullptr, BAD, Target::own_window, 0},
    {"background_too_high", {"--background", "256"}, nullptr, BAD, Target::own_window, 0},
    {"background_negative", {"--background", "-1"}, nullptr, BAD, Target::own_window, 0},
    {"window_id_zero", {"--window-id", "0"}, nullptr, BAD, Target::own_window, 0},
    {"window_id_bad_hex", {"--window-id", "0xzz"}, nullptr, BAD, Target::own_window, 0},
    {"window_id_too_big", {"--window-id", "0x100000000"}, nullptr, BAD, Target::own_window, 0},
    {"screensaver_window_bad", {"--root"}, "root", BAD, Target::own_window, 0},
    {"geometry_zero", {"--geometry", "0x10"}, nullptr, BAD, Target::own_window, 0},
    {"geometry_too_big", {"--geometry", "40000x10"}, nullptr, BAD, Target::own_window, 0},
    {"geometry_words", {"--geometry", "big"}, nullptr, BAD, Target::own_window, 0},
    {"model_empty", {"--model", ""}, nullptr, BAD, Target::own_window, 0},
};

// An empty fixture, needed only because TEST_P requires a TestWithParam type.
class SaverOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SaverOption, ParsesAsTheHacksDo) {
    const OptionCase& row = GetParam();
    // The words follow the program's name, as main receives argv.
    std::vector<const char*> argv = {SAVER_PROGRAM};
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    SaverOptions options;
    std::string error;
    // XSCREENSAVER_WINDOW comes in as an argument, not from the environment, so each row can set
    // it without touching the process's environment.
    const ParseOutcome outcome = parse_saver_options(static_cast<int>(argv.size()), argv.data(),
                                                     row.screensaver_window, options, error);
    // Streaming the error text shows why an unexpected usage_error was raised.
    EXPECT_EQ(outcome, row.outcome) << error;
    // A usage error must explain itself in exactly one line: non-empty, with no newline.
    if (outcome == BAD) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
    // Help and version stop before a target matters, so the target is compared only for RUN.
    if (outcome == RUN) {
        EXPECT_EQ(options.target.kind, row.target);
        if (row.target == Target::given_window) {
            EXPECT_EQ(options.target.window_id, row.window_id);
        }
    }
}

// The name generator gives each instance its row's name. gtest accepts only letters, digits and
// underscores there, which is why the names use underscores.
INSTANTIATE_TEST_SUITE_P(Table, SaverOption, ::testing::ValuesIn(OPTION_CASES),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SaverOptions, DefaultsAndValuesReachTheFrame) {
    const char* defaults[] = {SAVER_PROGRAM};
    SaverOptions options;
    std::string error;
    // ASSERT, because every later check reads the options this call fills.
    ASSERT_EQ(parse_saver_options(1, defaults, nullptr, options, error), RUN);
    EXPECT_EQ(options.pace.delay_microseconds, 20000);
    EXPECT_EQ(options.target.width, 1280);
    EXPECT_EQ(options.target.height, 720);
    EXPECT_FALSE(options.target.fullscreen);
    // An empty model is what model_to_read answers from the bundled ship, as the SaverModel test
    // below relies on.
    EXPECT_TRUE(options.look.model.empty());
    // The look the visibility and rain-quality measures chose: background
    // 112, three sparks a frame for every 80 columns, the scale from the
    // output's size.
    const FrameLook quiet = frame_look_for(options.look, 2 * DENSITY_COLUMNS);
    EXPECT_EQ(quiet.background_index, 112);
    EXPECT_EQ(quiet.sparks_per_frame, 6.0);
    EXPECT_FALSE(quiet.show_frame_rate);
    EXPECT_TRUE(quiet.rain_falls);
    // The scale grows with the output: 1 at 1280x720, 2 at 1920x1080.
    EXPECT_EQ(cell_scale_for(options.look, 1280, 720), 1);
    EXPECT_EQ(cell_scale_for(options.look, 1920, 1080), 2);

    // One- and two-dash spellings are mixed on purpose. "a b.obj" stays one word with its space,
    // and the geometry carries a position as well as a size.
    const char* given[] = {SAVER_PROGRAM, "-delay",  "0",       "--fps",     "-background",
                           "48",          "--model", "a b.obj", "-geometry", "300x200+10+20",
                           "--fullscreen"};
    SaverOptions chosen;
    // The 11 must match the number of words in given.
    ASSERT_EQ(parse_saver_options(11, given, nullptr, chosen, error), RUN) << error;
    EXPECT_EQ(chosen.pace.delay_microseconds, 0);
    EXPECT_EQ(chosen.look.model, "a b.obj");
    EXPECT_EQ(chosen.target.width, 300);
    EXPECT_EQ(chosen.target.height, 200);
    EXPECT_EQ(chosen.target.x, 10);
    EXPECT_EQ(chosen.target.y, 20);
    EXPECT_TRUE(chosen.target.fullscreen);
    // --background 48 reaches background_index, and --fps reaches show_frame_rate.
    const FrameLook look = frame_look_for(chosen.look, DENSITY_COLUMNS);
    EXPECT_EQ(look.background_index, 48);
    EXPECT_TRUE(look.show_frame_rate);
}

TEST(SaverOptions, VersionIsThreeLines) {
    EXPECT_EQ(lines_of(version_text(SAVER_PROGRAM)),
              (std::vector<std::string>{std::string("shiprain-saver ") + SHIPRAIN_VERSION,
                                        "Copyright (c) 2026 the shiprain developers",
                                        "Free software under the MIT licence; there is NO "
                                        "WARRANTY."}));
}

// ---- frames at any size ------------------------------------------------------

struct Size {
    int width, height;
};

// SetUp only looks up the bundled ship; each test calls create_demo itself, and TearDown undoes
// whatever was created.
class SaverFrames : public ::testing::Test {
  protected:
    void SetUp() override { model_ = bundled_ship_path(); }
    void TearDown() override {
        // A null back_buffer means create_demo never ran, for example after a failed ASSERT, so
        // there is nothing to destroy.
        if (demo_.back_buffer != nullptr)
            destroy_demo(demo_);
        // tick_count is shared by every test; holding it at 0 keeps this fixture's ticks from
        // carrying into the next test.
        tick_count.hold(0);
    }

    // A few frames a few ticks apart, as the saver composes them.
    void compose_some(int frames, const FrameLook& look) {
        for (int frame = 0; frame < frames; ++frame) {
            // Ticks advance before each compose, so the first frame already has a nonzero time.
            // FrameTime carries both the frame's length in seconds and the running tick count.
            ticks_ += TICKS_PER_FRAME;
            compose_frame(demo_, FrameTime{frame_seconds_for_ticks(TICKS_PER_FRAME), ticks_}, look);
        }
    }

    // The back buffer is sized in pixels. cell_view and rain_field are sized in cells,
    // cells_for_pixels of each side, and the two must always match each other.
    void expect_surfaces_of(const Size& size) {
        EXPECT_EQ(demo_.mode_width, size.width);
        EXPECT_EQ(demo_.back_buffer->w, size.width);
        EXPECT_EQ(demo_.back_buffer->h, size.height);
        EXPECT_EQ(demo_.cell_view->w, cells_for_pixels(size.width));
        EXPECT_EQ(demo_.cell_view->h, cells_for_pixels(size.height));
        EXPECT_EQ(demo_.rain_field->w, demo_.cell_view->w);
        EXPECT_EQ(demo_.rain_field->h, demo_.cell_view->h);
    }

    // At 1193181 ticks a second (11931810 make 10 s in the view tests), 23864 is the nearest whole
    // count to 20 ms, the default delay.
    static constexpr std::uint32_t TICKS_PER_FRAME = 23864;  // 20 ms
    std::string model_;
    Mesh mesh_;
    Demo demo_;
    std::int32_t ticks_ = 0;
};

// Window sizes down to no whole cell, and a window following a settings
// pane and a screen change: every surface follows, the model and its
// turn stay, and (under the sanitisers) nothing is read or written out of
// bounds on the way.
TEST_F(SaverFrames, FollowEverySizeAWindowTakes) {
    // The sizes shrink below one cell (1x1, 8x1, 1x8), grow to 7680x4320, and return to 1x1 after
    // growing, so every kind of resize is exercised.
    const Size sizes[] = {{1, 1}, {8, 8},       {7, 9}, {640, 480}, {9, 7},  {300, 200},
                          {1, 1}, {7680, 4320}, {8, 1}, {1, 8},     {33, 17}};
    // The demo is created at the first size, so the first resize_demo keeps the size unchanged.
    create_demo(demo_, sizes[0].width, sizes[0].height, mesh_, model_.c_str());
    ASSERT_GT(mesh_.face_count, 0);
    const FrameLook look;
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Read before the resize, so any reset of the view by resize_demo would show as a changed
        // angle.
        const float angle_before = demo_.view.angle_y;
        resize_demo(demo_, size.width, size.height);
        expect_surfaces_of(size);
        EXPECT_EQ(demo_.view.angle_y, angle_before) << "the model's turn goes on";
        EXPECT_EQ(demo_.mesh, &mesh_);
        compose_some(3, look);
    }
}

// At --background 0 the view is black wherever the model is not, and the
// rain draws no glyph there: every lit cell lies on the model.
TEST_F(SaverFrames, BlackBackgroundLeavesOnlyTheModelLit) {
    const Size size{320, 240};
    create_demo(demo_, size.width, size.height, mesh_, model_.c_str());
    FrameLook look;
    // With index 0 as the background, any nonzero pixel was written by the model or the rain.
    look.background_index = 0;
    // Turned off so the frame-rate display cannot light pixels during this check.
    look.show_frame_rate = false;
    int lit_cells = 0;
    // 20 rounds of 10 frames, checked after each round, gives the rain 200 frames to reach the
    // model.
    for (int round = 0; round < 20; ++round) {
        compose_some(10, look);
        for (int y = 0; y < demo_.cell_view->h; ++y) {
            for (int x = 0; x < demo_.cell_view->w; ++x) {
                // The depth buffer has one float per cell. A cell whose depth still equals
                // DEPTH_CLEAR_VALUE had no model drawn in it this frame.
                const bool on_model = reinterpret_cast<const float*>(
                                          demo_.depth_buffer->line[y])[x] != DEPTH_CLEAR_VALUE;
                bool any_pixel = false;
                // Scan the cell's CELL_SIZE x CELL_SIZE block of the back buffer for any nonzero
                // pixel.
                for (int row = 0; row < CELL_SIZE; ++row) {
                    for (int column = 0; column < CELL_SIZE; ++column)
                        any_pixel |= pixel_at(demo_.back_buffer, x * CELL_SIZE + column,
                                              y * CELL_SIZE + row) != 0;
                }
                if (!on_model) {
                    // ASSERT stops at the first stray glyph instead of reporting thousands of
                    // cells.
                    ASSERT_FALSE(any_pixel) << "a glyph off the model at cell " << x << ", " << y;
                }
                lit_cells += any_pixel;
            }
        }
    }
    EXPECT_GT(lit_cells, 0) << "the rain lit the model somewhere";
}

// ---- the model -----------------------------------------------------------------

TEST(SaverModel, FindsTheBundledShipAndTheConverterBesideTheProgram) {
    // The temporary folder stands in for an install prefix.
    const TempDir prefix;
    namespace fs = std::filesystem;
    fs::create_directories(prefix.path() + "/libexec/xscreensaver");
    fs::create_directories(prefix.path() + "/bin");
    fs::create_directories(prefix.path() + "/share/shiprain");
    // Both files are empty, so only their presence is checked, never their content.
    write_file(prefix.file("share/shiprain/shipB.asc"), "");
    write_file(prefix.file("bin/shiprain-model"), "");
    // One program sits two levels under the prefix and one sits one level under it; both must
    // reach the same share and bin folders.
    for (const char* program : {"libexec/xscreensaver/shiprain-saver", "bin/shiprain-saver"}) {
        SCOPED_TRACE(program);
        const ModelPlaces places = find_model_places(prefix.file(program));
        // Both sides are made canonical so that different spellings of the same path compare
        // equal.
        EXPECT_EQ(places.bundled_model,
                  fs::weakly_canonical(prefix.file("share/shiprain/shipB.asc")).string());
        EXPECT_EQ(fs::weakly_canonical(places.converter),
                  fs::weakly_canonical(prefix.file("bin/shiprain-model")));
    }
    // Two levels down, so the search stays inside the test's own folder.
    const TempDir elsewhere;
    fs::create_directories(elsewhere.file("a/b"));
    const ModelPlaces lost = find_model_places(elsewhere.file("a/b/shiprain-saver"));
    EXPECT_TRUE(lost.bundled_model.empty());
    EXPECT_EQ(lost.converter, "shiprain-model") << "found on the PATH";
    ModelFile model;
    std::string error;
    // With no model named and no bundled ship found, the call fails, and the message must say the
    // bundled ship is missing.
    EXPECT_FALSE(model_to_read("", lost, elsewhere.path(), model, error));
    EXPECT_NE(error.find("bundled ship"), std::string::npos) << error;
}

TEST(SaverModel, UnreadableModelsAreNamedWithTheReason) {
    const TempDir folder;
    std::filesystem::create_directory(folder.file("folder.asc"));
    // A FIFO must be reported as no regular file. Opening one for reading with no writer would
    // block.
    mkfifo(folder.file("pipe.obj").c_str(), 0600);
    // No bundled model; the converter is a bare name.
    const ModelPlaces places{"", "shiprain-model"};
    struct Row {
        std::string path;
        const char* reason;
    };
    // Each row is checked for two things: the message names the path, and it gives the reason
    // after it.
    const Row rows[] = {{folder.file("missing.asc"), "No such file or directory"},
                        {folder.file("missing.obj"), "No such file or directory"},
                        {folder.file("folder.asc"), "is a folder"},
                        {folder.file("pipe.obj"), "is no regular file"}};
    for (const Row& row : rows) {
        ModelFile model;
        std::string error;
        EXPECT_FALSE(model_to_read(row.path, places, folder.file("cache"), model, error));
        EXPECT_NE(error.find(row.path), std::string::npos) << error;
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    // Every row fails before any conversion, so the cache folder is never created.
    EXPECT_FALSE(std::filesystem::exists(folder.file("cache"))) << "nothing converted";
}

// The cache's entries: its files but the hidden stamp of its last sweep.
std::set<std::string> entries_in(const std::string& cache) {
    std::set<std::string> names = folder_contents(cache);
    // The sweep stamp is dropped so callers compare only model files.
    names.erase(".swept");
    return names;
}

// The real converter on an OBJ the test writes: converted on the first
// start, reused on the next, converted again once the source changed, and
// the copy of the old source gone.
TEST(SaverModelCache, ConvertsOnceAndAgainWhenTheSourceChanges) {
    const std::string converter = SHIPRAIN_MODEL_EXE;
    if (converter.empty())
        GTEST_SKIP() << "built without shiprain-model";
    const TempDir folder;
    const std::string source = folder.file("ball.obj");
    const std::string cache = folder.file("cache/shiprain");
    write_file(source, sphere_obj(6, 8));

    ModelFile first_model;
    std::string error;
    // An out-parameter: true only when this call ran the converter, false when it reused the
    // cached copy.
    bool converted = false;
    ASSERT_TRUE(cached_conversion(source, cache, converter, first_model, converted, error))
        << error;
    EXPECT_TRUE(converted);
    const std::string first = first_model.path;
    ASSERT_TRUE(std::filesystem::is_regular_file(first));
    // The converted copy lies directly in the cache folder, not in a subfolder.
    EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(cache));
    // Kept so the second call can be shown not to rewrite the copy.
    const auto first_time = std::filesystem::last_write_time(first);

    ModelFile again;
    ASSERT_TRUE(cached_conversion(source, cache, converter, again, converted, error)) << error;
    EXPECT_FALSE(converted) << "the second start reuses the copy";
    EXPECT_EQ(again.path, first);
    EXPECT_EQ(std::filesystem::last_write_time(again.path), first_time);

    // Another model in the same place, with a later time stamp.
    write_file(source, sphere_obj(8, 12));
    // Moving the time stamp 2 s ahead ensures the source reads as newer, even on a file system
    // with coarse time stamps.
    std::filesystem::last_write_time(
        source, std::filesystem::last_write_time(source) + std::chrono::seconds(2));
    ModelFile changed;
    ASSERT_TRUE(cached_conversion(source, cache, converter, changed, converted, error)) << error;
    EXPECT_TRUE(converted) << "a changed source is converted again";
    EXPECT_NE(changed.path, first);
    const std::string stem = std::filesystem::path(changed.path).stem().string();
    // Only the new stem's .asc and .sum remain; the old stem's files were removed when the source
    // was converted again.
    EXPECT_EQ(entries_in(cache), (std::set<std::string>{stem + ".asc", stem + ".sum"}))
        << "the copy of the old source is gone";
    Mesh mesh;
    load_model(mesh, changed.path.c_str());
    // The face count matches the 8 x 12 sphere, so the newer source is what was converted.
    EXPECT_EQ(mesh.face_count, sphere_faces(8, 12));
}

TEST(SaverModelCache, AModelTheConverterRefusesIsOneLineWithItsReason) {
    const std::string converter = SHIPRAIN_MODEL_EXE;
    if (converter.empty())
        GTEST_SKIP() << "built without shiprain-model";
    const TempDir folder;
    const std::string source = folder.file("noise.obj");
    write_file(source, "this is no model\n\x01\x02\n");
    ModelFile model;
    std::string error;
    // Starts true, so the check below shows that the call itself set it false.
    bool converted = true;
    EXPECT_FALSE(
        cached_conversion(source, folder.file("cache"), converter, model, converted, error));
    EXPECT_FALSE(converted);
    // rfind(prefix, 0) == 0 tests that the error starts with the prefix.
    EXPECT_EQ(error.rfind("cannot convert " + source + ": ", 0), 0U) << error;
    EXPECT_GT(error.size(), ("cannot convert " + source + ": ").size()) << "a reason follows";
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The converter's own "shiprain-model:" prefix must not appear, so the program is named only
    // once.
    EXPECT_EQ(error.find("shiprain-model:"), std::string::npos) << "said once: " << error;
    // Nothing but the reason, remembered for the next start.
    const std::set<std::string> left = entries_in(folder.file("cache"));
    ASSERT_EQ(left.size(), 1U);
    // The single entry left is the .failed record of the refusal.
    EXPECT_EQ(std::filesystem::path(*left.begin()).extension(), ".failed");
}

}  // namespace
