// End-to-end: the real demo in its own Xvfb, driven by keys, judged by
// screenshots and exit statuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "support/test_files.h"

namespace {

using namespace std::chrono_literals;
using e2e::Screenshot;

constexpr int WINDOW_WIDTH = e2e::PRESET_WIDTH;
constexpr int WINDOW_HEIGHT = e2e::PRESET_HEIGHT;
constexpr int CELL = 8;
constexpr int FIELD_WIDTH = WINDOW_WIDTH / CELL;
constexpr int FIELD_HEIGHT = WINDOW_HEIGHT / CELL;
// The window split this many times across and down, for where rain falls.
constexpr int RAIN_TILES = 4;

constexpr int BRIGHTEST_GREEN = 250;

const std::string DATA_DIR = SHIPRAIN_DATA_DIR;
const std::string PACKAGE_DIR = std::string(SHIPRAIN_SOURCE_DIR) + "/tools/package";

// The value of `key` in the desktop entry the package installs; empty when
// it has none.
std::string desktop_entry_value(const std::string& key) {
    std::istringstream lines(read_file(PACKAGE_DIR + "/shiprain.desktop.in"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

std::set<int> cells_where(const Screenshot& shot, int min_green) {
    std::set<int> cells;
    for (int y = 0; y < WINDOW_HEIGHT; ++y) {
        for (int x = 0; x < WINDOW_WIDTH; ++x) {
            if (shot.at(x, y).g >= min_green)
                cells.insert((y / CELL) * FIELD_WIDTH + x / CELL);
        }
    }
    return cells;
}

bool in_readout_corner(int cell) {
    return cell % FIELD_WIDTH < 12 && cell / FIELD_WIDTH < 2;
}

class Demo : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(xserver.running()) << "Xvfb did not start"; }

    // Starts the demo and waits until its mode dialog is on screen.
    void start_and_wait_for_dialog(const std::string& working_dir) {
        demo = std::make_unique<e2e::ChildProgram>(working_dir, xserver.display());
        window = e2e::wait_for_mode_dialog(xserver.display(), 20s);
        ASSERT_NE(window, 0u) << "the mode dialog never appeared; stderr: " << demo->stderr_text();
    }

    // Accepts the preset 640 x 480 mode and waits for the demo's window.
    void start_running(const std::string& working_dir = DATA_DIR) {
        ASSERT_NO_FATAL_FAILURE(start_and_wait_for_dialog(working_dir));
        std::string failure;
        window = e2e::accept_preset_mode(xserver.display(), window, failure);
        ASSERT_NE(window, 0u) << failure << "; stderr: " << demo->stderr_text();
    }

    Screenshot screenshot() {
        Screenshot shot = e2e::take_screenshot(xserver.display());
        EXPECT_GE(shot.width, WINDOW_WIDTH);
        EXPECT_GE(shot.height, WINDOW_HEIGHT);
        return shot;
    }

    e2e::XServer xserver;
    std::unique_ptr<e2e::ChildProgram> demo;
    unsigned long window = 0;
};

TEST(DemoWithoutDisplay, SaysSoAndExitsWithOne) {
    e2e::ChildProgram demo(DATA_DIR, "");
    ASSERT_TRUE(demo.wait_for_exit(10s));
    EXPECT_EQ(demo.exit_status(), 1);
    EXPECT_EQ(demo.stderr_text(),
              "shiprain: cannot start the Allegro library: no display (DISPLAY is not set)\n");
}

// A taskbar or dock matches a window to its desktop entry by the window's
// class, and shows the icon the window carries (WM_HINTS, and _NET_WM_ICON
// on current desktops): all are shiprain's from the first window on (the
// mode dialog's; the demo keeps that window).
TEST_F(Demo, WindowCarriesTheDesktopEntrysClassAndIcon) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_for_dialog(DATA_DIR));
    const std::string entry_class = desktop_entry_value("StartupWMClass");
    EXPECT_EQ(entry_class, "shiprain");
    EXPECT_EQ(
        e2e::run_on_display(xserver.display(), "xprop -id " + std::to_string(window) + " WM_CLASS"),
        "WM_CLASS(STRING) = \"" + entry_class + "\", \"" + entry_class + "\"\n");

    // The icon the package installs at the size the window carries, its
    // transparent parts on black, against what the server holds.
    const e2e::WindowIcon icon = e2e::window_icon(xserver.display(), window);
    const Screenshot& carried = icon.picture;
    ASSERT_GT(carried.width, 0) << "the window names no icon";
    const Screenshot drawn =
        e2e::read_picture(PACKAGE_DIR + "/icon/shiprain-" + std::to_string(carried.width) + ".png");
    const Screenshot opacity =
        e2e::read_opacity(PACKAGE_DIR + "/icon/shiprain-" + std::to_string(carried.width) + ".png");
    ASSERT_EQ(drawn.width, carried.width) << "no icon of the window's icon size is installed";
    ASSERT_EQ(drawn.height, carried.height);
    ASSERT_EQ(opacity.pixels.size(), drawn.pixels.size());
    // The window's icon has fewer colours and no half-transparent pixels: a
    // pixel may differ a little, and the soft edge of the rounded corners
    // (shown or not, in a colour of its own) is left out.
    constexpr int SAME_COLOUR_TOLERANCE = 24;
    constexpr int OPAQUE = 255;
    int shown = 0, different = 0;
    for (std::size_t i = 0; i < carried.pixels.size(); ++i) {
        shown += icon.shown[i];
        if (!icon.shown[i] || opacity.pixels[i].g != OPAQUE)
            continue;
        const e2e::Rgb& a = carried.pixels[i];
        const e2e::Rgb& b = drawn.pixels[i];
        different += std::abs(a.r - b.r) > SAME_COLOUR_TOLERANCE ||
                     std::abs(a.g - b.g) > SAME_COLOUR_TOLERANCE ||
                     std::abs(a.b - b.b) > SAME_COLOUR_TOLERANCE;
    }
    // The rounded corners are cut out; nearly all the rest is shown.
    const int all = carried.width * carried.height;
    EXPECT_GT(shown, all * 9 / 10);
    EXPECT_LT(shown, all);
    EXPECT_LE(different, all / 100) << different << " of " << shown << " shown pixels differ";

    // What current docks and taskbars read: the icon in full colour at
    // several sizes, and the process behind the window.
    EXPECT_EQ(e2e::net_icon_mismatch(xserver.display(), window), "");
    EXPECT_EQ(e2e::window_cardinals(xserver.display(), window, "_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(demo->pid())});

    e2e::press_key(xserver.display(), window, "Escape");
    ASSERT_TRUE(demo->wait_for_exit(5s));
    EXPECT_EQ(demo->exit_status(), 0) << demo->stderr_text();
}

TEST_F(Demo, CancellingTheDialogExitsZeroWithoutReadingTheModel) {
    // No model file here: reading it would end with status 254 instead.
    TempDir empty;
    ASSERT_NO_FATAL_FAILURE(start_and_wait_for_dialog(empty.path()));
    e2e::press_key(xserver.display(), window, "Escape");
    ASSERT_TRUE(demo->wait_for_exit(5s));
    EXPECT_EQ(demo->exit_status(), 0) << demo->stderr_text();
    EXPECT_EQ(demo->stderr_text().find("Impossible"), std::string::npos);
}

TEST_F(Demo, MissingModelFileEndsWithMinusTwo) {
    TempDir empty;
    ASSERT_NO_FATAL_FAILURE(start_and_wait_for_dialog(empty.path()));
    e2e::press_key(xserver.display(), window, "Return");
    ASSERT_TRUE(demo->wait_for_exit(10s));
    EXPECT_EQ(demo->exit_status(), 254);  // -2 as the shell sees it
    EXPECT_NE(demo->stderr_text().find(
                  "Impossible d'ouvrir le fichier en lecture: No such file or directory\n"),
              std::string::npos)
        << demo->stderr_text();
}

struct EscapeCase {
    const char* name;
    const char* xdotool_command;
};

void PrintTo(const EscapeCase& escape, std::ostream* out) {
    *out << escape.xdotool_command;
}

class EscapeKey : public Demo, public ::testing::WithParamInterface<EscapeCase> {};

// However Escape is pressed, the demo ends with status 0 soon after. The
// instant tap (press and release with no delay between them) is the one a
// test of the key state alone at the end of each frame would miss.
TEST_P(EscapeKey, EndsTheDemoWithinTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    auto pressed = std::chrono::steady_clock::now();
    e2e::send_keys(xserver.display(), window, GetParam().xdotool_command);
    ASSERT_TRUE(demo->wait_for_exit(2s + 200ms));  // the window is focused first
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s + 200ms);
    EXPECT_EQ(demo->exit_status(), 0) << demo->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Demo, EscapeKey,
                         ::testing::Values(EscapeCase{"typed", "key Escape"},
                                           EscapeCase{"instant_tap", "key --delay 0 Escape"},
                                           EscapeCase{"held_down", "keydown Escape"}),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                             return std::string(info.param.name);
                         });

// Killed outright, in the dialog or while it runs, the demo does nothing
// more; the window's image in shared memory must go all the same. (Struck
// once the picture is drawn: the library's mode set itself, some 30 ms,
// cannot be guarded against a SIGKILL.)
TEST_F(Demo, KilledOutrightLeavesNoSharedMemoryBehind) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_for_dialog(DATA_DIR));
    demo->send_signal(SIGKILL);
    ASSERT_TRUE(demo->wait_for_exit(2s));
    EXPECT_EQ(e2e::shared_memory_left_by(*demo, 1s), 0) << "killed in the dialog";

    ASSERT_NO_FATAL_FAILURE(start_running());
    demo->send_signal(SIGKILL);
    ASSERT_TRUE(demo->wait_for_exit(2s));
    EXPECT_EQ(e2e::shared_memory_left_by(*demo, 1s), 0) << "killed while running";
}

// The library's window image lives in shared memory, which the library
// makes readable and writable by every local user; ours is the owner's
// alone (0600), in the dialog and while the demo runs.
TEST_F(Demo, WindowImageIsTheOwnersAlone) {
    ASSERT_NO_FATAL_FAILURE(start_and_wait_for_dialog(DATA_DIR));
    const std::vector<int> in_dialog = e2e::shared_memory_modes_of(*demo);
    EXPECT_EQ(in_dialog, std::vector<int>(in_dialog.size(), 0600)) << "in the dialog";
    demo.reset();

    ASSERT_NO_FATAL_FAILURE(start_running());
    const std::vector<int> running = e2e::shared_memory_modes_of(*demo);
    ASSERT_FALSE(running.empty()) << "no shared image: the server lacks MIT-SHM";
    EXPECT_EQ(running, std::vector<int>(running.size(), 0600)) << "while running";
}

TEST_F(Demo, PictureIsGreenOnlyWithTheReadoutTopLeft) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    Screenshot shot = screenshot();
    ASSERT_FALSE(shot.pixels.empty());
    for (int y = 0; y < WINDOW_HEIGHT; ++y) {
        for (int x = 0; x < WINDOW_WIDTH; ++x) {
            ASSERT_EQ(shot.at(x, y).r, 0) << x << "," << y;
            ASSERT_EQ(shot.at(x, y).b, 0) << x << "," << y;
        }
    }
    // The readout: opaque text at (5, 5), brightest green on black, at least
    // one digit (8 x 8) and no other colour inside its first cell.
    int lit = 0;
    for (int y = 5; y < 13; ++y) {
        for (int x = 5; x < 13; ++x) {
            int g = shot.at(x, y).g;
            EXPECT_TRUE(g == 0 || g >= BRIGHTEST_GREEN) << x << "," << y << " green " << g;
            lit += g >= BRIGHTEST_GREEN;
        }
    }
    EXPECT_GT(lit, 4);
}

TEST_F(Demo, RainFallsOverTheWholeWindowOnTheCellGrid) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    Screenshot first = screenshot();
    std::this_thread::sleep_for(500ms);
    Screenshot second = screenshot();
    ASSERT_FALSE(first.pixels.empty());
    ASSERT_FALSE(second.pixels.empty());

    // Lit cells in every block of a 4 x 4 split of the window.
    std::set<int> lit = cells_where(first, 1);
    std::set<int> blocks;
    for (int cell : lit) {
        blocks.insert((cell / FIELD_WIDTH) * RAIN_TILES / FIELD_HEIGHT * RAIN_TILES +
                      (cell % FIELD_WIDTH) * RAIN_TILES / FIELD_WIDTH);
    }
    EXPECT_EQ(blocks.size(), static_cast<std::size_t>(RAIN_TILES * RAIN_TILES))
        << lit.size() << " lit cells";

    // One glyph per cell, in one colour: a cell holds black and at most one
    // shade of green. A glyph drawn off the 8-pixel grid would mix two.
    int mixed = 0, glyph_cells = 0;
    for (int cell : lit) {
        if (in_readout_corner(cell))
            continue;
        int x0 = cell % FIELD_WIDTH * CELL, y0 = cell / FIELD_WIDTH * CELL;
        std::set<int> shades;
        for (int y = y0; y < y0 + CELL; ++y) {
            for (int x = x0; x < x0 + CELL; ++x) {
                if (first.at(x, y).g != 0)
                    shades.insert(first.at(x, y).g);
            }
        }
        ++glyph_cells;
        mixed += shades.size() > 1;
    }
    // A screenshot may catch the window mid-copy, so allow a few.
    EXPECT_LT(mixed, glyph_cells / 50 + 3) << mixed << " of " << glyph_cells;

    EXPECT_NE(lit, cells_where(second, 1)) << "the rain did not move";
}

// That the ship turns is proven on composed frames (app_test's
// ComposedShip): on screen the rain alone changes every picture.
TEST_F(Demo, ShipShowsBrightNearTheCentre) {
    ASSERT_NO_FATAL_FAILURE(start_running());
    // Only the cells a bright drop crosses at that moment show the model, so
    // one picture shows a few dozen at best: gather a handful.
    std::set<int> bright = e2e::model_cells(xserver.display(), 5);
    ASSERT_GT(bright.size(), 20u) << "too few cells brighter than any background cell";
    // The model is centred on the camera's axis. Turning, the bundled ship
    // covers cells 13..67 across and 10..50 down, and its brighter (nearer)
    // half has its centroid within 18 cells of the middle across and 13 down:
    // nothing bright in the outer tenth, the centroid within a quarter.
    double cx = 0, cy = 0;
    for (int cell : bright) {
        const int x = cell % FIELD_WIDTH, y = cell / FIELD_WIDTH;
        EXPECT_TRUE(x >= FIELD_WIDTH / 10 && x < FIELD_WIDTH - FIELD_WIDTH / 10 &&
                    y >= FIELD_HEIGHT / 10 && y < FIELD_HEIGHT - FIELD_HEIGHT / 10)
            << "bright cell (" << x << ", " << y << ") far from the model";
        cx += x + 0.5;
        cy += y + 0.5;
    }
    cx /= bright.size();
    cy /= bright.size();
    EXPECT_NEAR(cx, FIELD_WIDTH / 2.0, FIELD_WIDTH / 4.0);
    EXPECT_NEAR(cy, FIELD_HEIGHT / 2.0, FIELD_HEIGHT / 4.0);
}

}  // namespace
