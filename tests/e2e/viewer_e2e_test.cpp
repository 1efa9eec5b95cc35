// shiprain-view as a user meets it: its window named for the desktop, its
// keys (pause, a frame on, turning by hand, contrast, saving the frame,
// fullscreen, quitting) judged from what the X server shows, and its
// endings. Each test has an Xvfb of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/test_files.h"

#ifndef SHIPRAIN_VIEW_EXE
#error "SHIPRAIN_VIEW_EXE must name the viewer"
#endif

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto WINDOW_LIMIT = 15s;
constexpr auto RAIN_LIMIT = 20s;
constexpr auto END_LIMIT = 3s;
constexpr auto CHANGE_LIMIT = 5s;
// The title the viewer gives its window for the bundled ship opened by name.
constexpr char SHIP_TITLE[] = "shipB.asc - shiprain-view";
// A note over the rain (what a key changed) sits in the bottom rows for a
// few seconds; pictures of the rain and the model are compared above it.
constexpr int NOTE_ROWS = 32;
// The green of the brightest glyph the rain can show where no model lies:
// a drop's head, twice the background's shade but below the model's
// dimmest glyph (136), and the trail at most the background's shade. For
// the default background 112 and for 48: index 136 and 96, green
// 255 * index / 176 (the green theme's full colour at index 176) in 6 bits,
// widened to 8 bits by repeating its top bits.
constexpr int RAIN_GREEN_AT_112 = 199;  // index 136, green 197, 49 of 63
constexpr int RAIN_GREEN_AT_48 = 138;   // index 96, green 139, 34 of 63
// Where only rain lies at 640 x 480: the model, turned any way, stays
// inside the middle 83 % of the width, the readout is off.
constexpr int RAIN_STRIP_WIDTH = 48;

std::vector<std::string> view_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {SHIPRAIN_VIEW_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool same_pixel(const Rgb& a, const Rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The two pictures are the same above their bottom `skipped_rows`.
bool same_above(const Screenshot& a, const Screenshot& b, int skipped_rows = NOTE_ROWS) {
    if (a.pixels.empty() || a.width != b.width || a.height != b.height)
        return false;
    const auto end = a.pixels.begin() + static_cast<long>(a.width) * (a.height - skipped_rows);
    return std::equal(a.pixels.begin(), end, b.pixels.begin(), same_pixel);
}

// The window once it has stopped changing above the note: two pictures
// 150 ms apart the same (the viewer shows 50 frames a second). Empty if
// it kept changing for CHANGE_LIMIT.
Screenshot settled_picture(const std::string& display, unsigned long window) {
    const auto deadline = std::chrono::steady_clock::now() + CHANGE_LIMIT;
    Screenshot before = take_screenshot(display, window);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(150ms);
        Screenshot now = take_screenshot(display, window);
        if (same_above(before, now))
            return now;
        before = std::move(now);
    }
    return {};
}

// The brightest green of the window's rectangle in one picture.
int brightest_green(const Screenshot& shot, int x, int y, int width, int height) {
    int brightest = 0;
    for (int row = y; row < y + height && row < shot.height; ++row) {
        for (int column = x; column < x + width && column < shot.width; ++column)
            brightest = std::max<int>(brightest, shot.at(column, row).g);
    }
    return brightest;
}

// A viewer of the bundled ship in a window of `width` x `height` on a
// server of its own.
class Viewer : public ::testing::Test {
  protected:
    void start(int width, int height, const std::vector<std::string>& more = {},
               const Environment& environment = {}, const std::string& screen = "1024x768x24") {
        server_ = std::make_unique<XServer>(screen);
        ASSERT_TRUE(server_->running());
        std::vector<std::string> arguments = more;
        arguments.insert(arguments.end(),
                         {"--geometry", std::to_string(width) + "x" + std::to_string(height),
                          bundled_ship_path()});
        viewer_ = std::make_unique<ChildProgram>(view_command(arguments), folder_.path(),
                                                 server_->display(), environment);
        window_ = wait_for_window_named(display(), SHIP_TITLE, width, height, WINDOW_LIMIT);
        ASSERT_NE(window_, 0UL) << viewer_->stderr_text();
    }

    // Rain over every part of the window, placed at the screen's top left.
    void wait_for_rain_all_over(int width, int height) {
        ASSERT_TRUE(wait_for_rain(display(), 0, 0, width, height, 4, 4, RAIN_LIMIT))
            << viewer_->stderr_text();
    }

    const std::string& display() const { return server_->display(); }
    void press(const std::string& key) { press_key(display(), window_, key); }
    Screenshot picture() const { return take_screenshot(display(), window_); }

    TempDir folder_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<ChildProgram> viewer_;
    unsigned long window_ = 0;
};

TEST_F(Viewer, WindowCarriesTheEntrysClassTheModelsNameTheIconAndThePid) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480));
    EXPECT_EQ(run_on_display(display(), "xprop -id " + std::to_string(window_) + " WM_CLASS"),
              "WM_CLASS(STRING) = \"shiprain-view\", \"shiprain-view\"\n");
    EXPECT_EQ(window_cardinals(display(), window_, "_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(viewer_->pid())});
    EXPECT_EQ(net_icon_mismatch(display(), window_), "");
    press("q");
    ASSERT_TRUE(viewer_->wait_for_exit(END_LIMIT));
    EXPECT_EQ(viewer_->exit_status(), 0) << viewer_->stderr_text();
    EXPECT_EQ(viewer_->stderr_text(), "");
}

// The image the window is drawn from is in shared memory, which no other
// local user may read or write.
TEST_F(Viewer, SharedImageIsTheOwnersAlone) {
    ASSERT_NO_FATAL_FAILURE(start(320, 240));
    ASSERT_NO_FATAL_FAILURE(wait_for_rain_all_over(320, 240));
    const std::vector<int> modes = shared_memory_modes_of(*viewer_);
    ASSERT_FALSE(modes.empty()) << "no shared image: the server lacks MIT-SHM";
    EXPECT_EQ(modes, std::vector<int>(modes.size(), 0600));
}

// Space holds the picture, model and rain: frame after frame the same. A
// frame on, an arrow key and a drag each change it once, and it holds
// again; Space again lets it run.
TEST_F(Viewer, PauseHoldsThePictureUntilAKeyMovesIt) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480));
    ASSERT_NO_FATAL_FAILURE(wait_for_rain_all_over(640, 480));
    const Screenshot running = picture();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(same_above(running, picture())) << "the rain falls while it runs";

    press("space");
    Screenshot held = settled_picture(display(), window_);
    ASSERT_FALSE(held.pixels.empty()) << "the picture did not stand still";
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(same_above(held, picture())) << "picture " << i << " after the pause";
    }

    struct Move {
        const char* name;
        std::string command;
    };
    const std::string window = std::to_string(window_);
    const Move moves[] = {
        {"a frame on", "key period"},
        {"an arrow key", "key Right"},
        {"a drag", "mousemove --window " + window + " 300 240 mousedown 1 mousemove --window " +
                       window + " 420 260 mouseup 1"},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        send_keys(display(), window_, move.command);
        ASSERT_TRUE(wait_for_window_change(display(), window_, held, CHANGE_LIMIT));
        const Screenshot moved = settled_picture(display(), window_);
        ASSERT_FALSE(moved.pixels.empty()) << "it did not hold again";
        EXPECT_FALSE(same_above(moved, held));
        held = moved;
    }

    press("space");
    ASSERT_TRUE(wait_for_window_change(display(), window_, held, CHANGE_LIMIT));
    const Screenshot going = picture();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(same_above(going, picture())) << "it runs again";
}

// ] and [ move the background's shade, and with it the brightest green the
// rain shows where no model lies: never above what the background 112
// gives at the start, above it after six presses of [ (160, whose trails
// at their brightest, 236/256 of it, pass the heads' 136), and no more
// than the background 48 gives after fourteen presses of ].
TEST_F(Viewer, ContrastKeysMoveTheBackgroundsBrightness) {
    ASSERT_NO_FATAL_FAILURE(start(640, 480));
    ASSERT_NO_FATAL_FAILURE(wait_for_rain_all_over(640, 480));
    const auto strip_green = [&] {
        return brightest_green(picture(), 0, 0, RAIN_STRIP_WIDTH, 480 - NOTE_ROWS);
    };
    int brightest = 0;
    for (int i = 0; i < 10; ++i) {
        brightest = std::max(brightest, strip_green());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(brightest, 0) << "no rain in the strip";
    EXPECT_LE(brightest, RAIN_GREEN_AT_112);

    send_keys(display(), window_,
              "key bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft");
    bool brighter = false;
    const auto deadline = std::chrono::steady_clock::now() + CHANGE_LIMIT;
    while (!brighter && std::chrono::steady_clock::now() < deadline)
        brighter = strip_green() > RAIN_GREEN_AT_112;
    EXPECT_TRUE(brighter) << "the rain did not get brighter than the background 112 allows";

    send_keys(display(), window_,
              "key bracketright bracketright bracketright bracketright bracketright "
              "bracketright bracketright bracketright bracketright bracketright "
              "bracketright bracketright bracketright bracketright");
    bool darker = false;
    const auto second_deadline = std::chrono::steady_clock::now() + CHANGE_LIMIT;
    while (!darker && std::chrono::steady_clock::now() < second_deadline)
        darker = strip_green() <= RAIN_GREEN_AT_48;
    ASSERT_TRUE(darker);
    for (int i = 0; i < 10; ++i) {
        EXPECT_LE(strip_green(), RAIN_GREEN_AT_48) << "picture " << i;
        std::this_thread::sleep_for(50ms);
    }
}

// s writes the frame as a PNG into the pictures folder xdg-user-dir names,
// says where on stdout, and the picture is the window's pixels: at scale 2
// (a 1283 x 963 window) every pixel of the frame a 2 x 2 block, the last
// column and row of the window black and not in the picture. Without that
// folder, the picture goes to the current folder.
TEST_F(Viewer, SaveWritesAPngEqualToTheWindow) {
    const std::string home = folder_.file("home");
    const std::string pictures = home + "/Pictures";
    fs::create_directories(pictures);
    fs::create_directories(home + "/.config");
    write_file(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    ASSERT_NO_FATAL_FAILURE(start(
        1283, 963, {}, {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}}, "1600x1200x24"));
    ASSERT_NO_FATAL_FAILURE(wait_for_rain_all_over(1282, 962));
    // The note the viewer starts with ("h: keys", three seconds) gone: the
    // window then shows the frame alone, as the saved picture does.
    std::this_thread::sleep_for(3500ms);
    press("space");
    const Screenshot window = settled_picture(display(), window_);
    ASSERT_FALSE(window.pixels.empty());
    for (int x = 0; x < window.width; ++x)
        EXPECT_TRUE(same_pixel(window.at(x, 962), Rgb{0, 0, 0})) << "bottom row at " << x;
    for (int y = 0; y < window.height; ++y)
        EXPECT_TRUE(same_pixel(window.at(1282, y), Rgb{0, 0, 0})) << "right column at " << y;

    // The saved picture's path, from the line the viewer prints.
    const auto saved_path = [&](std::size_t line) -> std::string {
        const auto deadline = std::chrono::steady_clock::now() + CHANGE_LIMIT;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> lines = lines_of(viewer_->stdout_text());
            if (lines.size() > line)
                return lines[line].rfind("saved ", 0) == 0 ? lines[line].substr(6) : lines[line];
            std::this_thread::sleep_for(20ms);
        }
        return "";
    };
    press("s");
    const std::string path = saved_path(0);
    ASSERT_FALSE(path.empty()) << viewer_->stderr_text();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(pictures));
    EXPECT_EQ(fs::path(path).extension(), ".png");
    const Screenshot saved = read_picture(path);
    ASSERT_EQ(saved.width, 1282);
    ASSERT_EQ(saved.height, 962);
    int differing = 0;
    for (int y = 0; y < saved.height; ++y) {
        for (int x = 0; x < saved.width; ++x)
            differing += !same_pixel(saved.at(x, y), window.at(x, y));
    }
    EXPECT_EQ(differing, 0) << "pixels of the PNG that the window does not show";

    fs::remove_all(pictures);
    press("s");
    const std::string second = saved_path(1);
    ASSERT_FALSE(second.empty()) << viewer_->stderr_text();
    EXPECT_EQ(fs::path(second).parent_path(), fs::path(folder_.path()));
    EXPECT_TRUE(fs::is_regular_file(second));
    EXPECT_EQ(viewer_->stderr_text(), "");
}

// f asks the window manager for fullscreen and back.
TEST_F(Viewer, FullscreenKeySwitchesThroughTheWindowManager) {
    server_ = std::make_unique<XServer>("1024x768x24");
    ASSERT_TRUE(server_->running());
    WindowManager manager(server_->display());
    ASSERT_TRUE(manager.running());
    viewer_ =
        std::make_unique<ChildProgram>(view_command({"--geometry", "640x480", bundled_ship_path()}),
                                       folder_.path(), server_->display());
    window_ = wait_for_window_named(display(), SHIP_TITLE, 640, 480, WINDOW_LIMIT);
    ASSERT_NE(window_, 0UL) << viewer_->stderr_text();
    press("f");
    EXPECT_NE(wait_for_window_named(display(), SHIP_TITLE, 1024, 768, WINDOW_LIMIT), 0UL);
    press("f");
    EXPECT_NE(wait_for_window_named(display(), SHIP_TITLE, 640, 480, WINDOW_LIMIT), 0UL);
    EXPECT_FALSE(viewer_->wait_for_exit(0ms)) << viewer_->stderr_text();
}

// Ended as the saver ends: a stop signal by the same signal, a lost
// display with one line and status 1.
TEST_F(Viewer, SignalAndLostDisplayEndItAsTheSaversEnd) {
    ASSERT_NO_FATAL_FAILURE(start(320, 240));
    viewer_->send_signal(SIGTERM);
    ASSERT_TRUE(viewer_->wait_for_exit(END_LIMIT));
    EXPECT_EQ(viewer_->exit_status(), -1000 - SIGTERM);
    EXPECT_EQ(viewer_->stderr_text(), "");

    ASSERT_NO_FATAL_FAILURE(start(320, 240));
    server_->stop();
    ASSERT_TRUE(viewer_->wait_for_exit(END_LIMIT));
    EXPECT_EQ(viewer_->exit_status(), 1);
    EXPECT_EQ(viewer_->stderr_text(), "shiprain-view: lost the connection to the display\n");
}

// Started with its standard output and error closed, as a desktop or a
// daemon may start it, the viewer runs on and answers its keys: its
// connection to the display takes neither number, so neither the loader's
// note on a model cut to the demo's limits nor the line 's' prints about
// the saved picture is written into the X protocol.
TEST(ViewerStreams, ClosedStandardStreamsLeaveTheDisplayAlone) {
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    const TempDir folder;
    const std::string model = folder.file("many.asc");
    write_file(model, model_with_a_loader_note());
    ChildProgram viewer({"/bin/sh", "-c", "exec \"$0\" \"$@\" >&- 2>&-", SHIPRAIN_VIEW_EXE,
                         "--geometry", "64x64", model},
                        folder.path(), xserver.display(), {{"HOME", folder.path()}});
    const unsigned long window =
        wait_for_window_named(xserver.display(), "many.asc - shiprain-view", 64, 64, WINDOW_LIMIT);
    ASSERT_NE(window, 0UL);
    EXPECT_TRUE(wait_for_rain(xserver.display(), 0, 0, 64, 64, 1, 1, RAIN_LIMIT));
    const Screenshot before = take_screenshot(xserver.display(), window);
    press_key(xserver.display(), window, "s");
    // The picture is saved, and the window still shows the rain falling.
    std::vector<std::string> pictures;
    const auto deadline = std::chrono::steady_clock::now() + CHANGE_LIMIT;
    while (pictures.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().extension() == ".png")
                pictures.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(pictures.size(), 1U);
    EXPECT_TRUE(wait_for_window_change(xserver.display(), window, before, CHANGE_LIMIT));
    EXPECT_FALSE(viewer.wait_for_exit(200ms)) << "ended with " << viewer.exit_status();
    press_key(xserver.display(), window, "q");
    ASSERT_TRUE(viewer.wait_for_exit(END_LIMIT));
    EXPECT_EQ(viewer.exit_status(), 0);
}

// A command line it does not understand: one line pointing to --help and
// status 2. A model it cannot read: one line naming it, status 1. No
// window either way.
TEST(ViewerRefuses, InOneLine) {
    struct Refusal {
        std::vector<std::string> arguments;
        int status;
        const char* first_line_start;
    };
    const Refusal refusals[] = {
        {{"a.obj", "b.obj"}, 2, "shiprain-view: one model at a time"},
        {{"--scale", "9"}, 2, "shiprain-view: option '--scale' takes"},
        {{"nowhere.asc"}, 1, "shiprain-view: nowhere.asc: No such file"},
    };
    XServer xserver;
    ASSERT_TRUE(xserver.running());
    for (const Refusal& row : refusals) {
        SCOPED_TRACE(row.arguments.back());
        const TempDir folder;
        ChildProgram viewer(view_command(row.arguments), folder.path(), xserver.display(),
                            {{"XDG_CACHE_HOME", folder.path()}});
        ASSERT_TRUE(viewer.wait_for_exit(10s));
        EXPECT_EQ(viewer.exit_status(), row.status);
        const std::vector<std::string> lines = lines_of(viewer.stderr_text());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind(row.first_line_start, 0), 0U) << lines[0];
        // One line either way; a usage error points to the help.
        EXPECT_EQ(lines.size(), 1U) << viewer.stderr_text();
        if (row.status == 2) {
            const std::string see = " (see shiprain-view --help)";
            EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), see.size())),
                      see);
        }
    }
}

}  // namespace
}  // namespace e2e
